// One load of a whole file into a Document.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "mardo/copy_budget.hpp"
#include "mardo/document.hpp"
#include "mardo/object_stream.hpp"
#include "mardo/parser/parser.hpp"
#include "support/once_cell.hpp"

namespace pdf_syntax {
class Pdf;
}

namespace tarnwick_mardo {

class ReadSide;

// Inputs longer than this are refused.
inline constexpr std::size_t kMaxDocumentSize = 268'435'456;

class Reader final : public parser::ObjectLookup {
 public:
  Reader(std::span<const std::uint8_t> buffer, std::optional<std::string> password)
      : buffer(buffer),
        size_limit(kMaxDocumentSize),
        password(std::move(password)),
        stream_copies(buffer.size()) {}

  std::span<const std::uint8_t> buffer;
  Document document;
  std::optional<std::size_t> size_limit;
  // The password given; once an encrypted file opens, the one that opened it
  // (the empty one when that does, whatever was given).
  std::optional<std::string> password;
  // Encrypted files only.
  std::optional<encryption::EncryptionState> encryption_state;
  std::map<ObjectId, std::size_t> object_offsets;  // header offsets in `buffer`
  // Objects the repair scan found only inside another object's stream data.
  std::set<ObjectId> in_stream_data;
  // Numbers whose object was read at another number's entry, its header
  // naming a number the table's own entry gave no object.
  std::set<std::uint32_t> read_elsewhere;
  // The header of the object at the entry of the trailer's /Root, where it
  // names a number no table can list ("0 0 obj"): the read-only model reads
  // that object as the catalog, and so does this load.
  std::optional<ObjectId> root_read_as;
  void note_header(std::uint32_t entry_number, ObjectId header);
  // Some entry of the table gave no object of its number (none parsed there,
  // or one under another number), or points at white space before one:
  // where the read-only model looks that entry up, it repairs.
  bool entry_failed = false;
  bool before_header(std::uint64_t offset) const;
  // Objects the load looked up (a stream's indirect /Length) whose entry gave
  // none of them, and the answers a lookup then takes: what the read-only
  // model reads of them, from where its scan finds them.
  std::vector<ObjectId> failed_lookups() const;
  std::map<ObjectId, Object> answers;
  // The stream data the load copies out of the file, which a sound file
  // gives each stream once.
  CopyBudget stream_copies;
  Error streams_overlap() const;

  // A whole load: the strict road, and when the file's cross-reference data
  // cannot be read, or leads to no catalog or to objects it lists but that
  // do not load, the road through the read-only model's repair scan. A load
  // that holds as null an object the read-only model reads is refused
  // (ObjectUnreadable).
  static Result<Document> load(std::span<const std::uint8_t> bytes,
                               std::optional<std::string> password);
  // The same, the read-only model's questions asked of `side`.
  static Result<Document> load(std::span<const std::uint8_t> bytes,
                               std::optional<std::string> password, ReadSide& side);
  struct Loaded {
    Result<Document> document;
    bool repaired = false;              // the repair road gave it
    std::optional<Error> strict_error;  // the strict road's failure, when it failed
    std::string password;               // the password the document was read with
  };
  // The document of the road that gives the better one. `side` answers the
  // questions asked of the read-only model; without one, the call opens its own.
  static Loaded load_objects(std::span<const std::uint8_t> bytes,
                             std::optional<std::string> password, ReadSide* side = nullptr);
  // A new object never takes a number the file lists or a reference names:
  // the read-only model reads the file's own object under a listed number,
  // and null under a named one the file lacks, where the saved file would
  // read the new object. Raises `doc.max_id` over every number `doc` holds,
  // and over every number up to kMaxObjectNumber that `pdf` lists (where it
  // opens the file) or that the trailer, an object or `also` names (past it
  // a save renumbers). A load calls it before each step that makes objects,
  // as what it takes from the read side may list and name more; its last
  // call also holds for what edits add later. Gives how many numbers are
  // left above.
  static std::uint32_t keep_numbers_taken(Document& doc, const pdf_syntax::Pdf* pdf,
                                          std::span<const Object* const> also = {});
  // Where the page tree gives other pages than the read-only model finds in
  // the bytes `side` reads, puts that model's page objects under a new tree
  // (reader_pages.cpp); PageMismatch when it cannot.
  static Result<void> take_reader_pages(Document& doc, ReadSide& side, std::string_view password);
  // Leaves in each /Kids only the kids the page walk takes, and sets each
  // node's /Count to the pages under it (reader_tree.cpp).
  static void keep_walked_kids(Document& doc);
  // The strict road: the file's own cross-reference data, nothing repaired.
  Result<Document> read();
  // The objects where a scan of the whole file finds them (reader_repair.cpp).
  Result<Document> read_repaired();
  // Takes the binary mark of the line after the header `from` starts with.
  void read_binary_mark(std::span<const std::uint8_t> from);
  static Result<std::int64_t> get_xref_start(std::span<const std::uint8_t> buffer);
  Result<Object> get_object(ObjectId id, parser::LookupContext& lookup) const override;
  // The parsed object stream `number`, parsed once per reader whichever
  // threads ask; `depth` is the nesting of the lookup that asks.
  Result<const ObjectStream*> object_stream(std::uint32_t number, int depth) const;
  // Parses every in-use object on the worker pool into `document.objects`;
  // OverlappingData where the stream data or object stream members it would
  // copy pass their budgets.
  Result<void> load_objects_raw();
  // Keeps the named generations, then only objects a saved table can list,
  // and max_id above all of them.
  void settle_header_numbers();
  // Of the objects at numbers a newer section frees, drops those nothing
  // names (the free-number rule, Xref::freed).
  void drop_unnamed_freed();
  // Every generation's header the repair scan found, with its offset.
  std::map<ObjectId, std::uint64_t> scanned_headers;
  // Of a repaired file's generations of one number (scanned_headers), swaps
  // in the one references name; in an encrypted file each is decrypted under
  // its own number and generation.
  void keep_named_generations();

  // The sequential, decrypting load of an encrypted file.
  Result<Document> load_encrypted();
  Result<void> parse_encryption_dictionary();
  // The password that opened the file; nothing when none was given and the empty one fails.
  Result<std::optional<std::string>> authenticate_and_setup_encryption();

 private:
  mutable std::mutex failed_lookups_mutex_;
  mutable std::vector<ObjectId> failed_lookups_;
  mutable std::mutex object_streams_mutex_;
  mutable std::map<std::uint32_t, std::unique_ptr<support::OnceCell<Result<ObjectStream>>>>
      object_streams_;
};

}  // namespace tarnwick_mardo
