// The editable document: every indirect object in memory, with the trailer
// and the cross-reference data it was read with.
#pragma once

#include <cstdint>
#include <cstdio>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "mardo/encryption/state.hpp"
#include "mardo/object.hpp"
#include "mardo/xref.hpp"
#include "pdf-syntax/page/tree_depth.hpp"

namespace pdf_syntax {
class Pdf;
}

namespace tarnwick_mardo {

class ByteSink;

// References are followed through at most this many lookups.
inline constexpr int kMaxDereference = 128;
// The highest object number a save writes: the long-standing limit of
// readers on indirect objects, below the 2^31 - 1 of the format's integers.
inline constexpr std::uint32_t kMaxObjectNumber = 8'388'607;
// Nodes below the root a page walk enters, as deep as the read-only model's.
inline constexpr std::size_t kMaxPageTreeDepth = pdf_syntax::kDefaultPageTreeDepth;

class Document;

// What the page tree makes of the object a kid names, the one rule of every
// walk of the tree: /Type /Pages, or a /Kids array without /Type /Page,
// makes a node (`kids` its array, none when it has no usable one); any other
// dictionary is a page; anything else (a stream included) is no kid.
struct PageTreeKid {
  enum class Kind { None, Page, Node };
  Kind kind = Kind::None;
  const Array* kids = nullptr;
  static PageTreeKid of(const Document& doc, ObjectId id);
};

// Depth-first walk over the page tree yielding page ids, read as the
// read-only model reads it (PageTreeKid); a kid that is the catalog or a
// node on the path to it is passed over.
class PageTreeIter {
 public:
  PageTreeIter(const Document& doc);
  std::optional<ObjectId> next();
  // Whether the walk so far left a node unentered, deeper than it goes, or
  // ended on its budget with kids left.
  bool cut_short() const { return cut_short_; }
  // The nodes the walk passed to reach the page `next` gave last, the root
  // first: the ones that lend it what it inherits, whatever its /Parent says.
  std::vector<ObjectId> ancestors() const;
  // The node's /Kids array, held in it or in the object it names.
  static const Array* kids(const Document& doc, ObjectId node);

 private:
  struct List {
    ObjectId node;
    std::vector<Object> items;
    std::size_t next = 0;
  };
  bool on_path(ObjectId id) const;
  const Document* doc_;
  std::vector<List> path_;  // the nodes being walked, the root first
  std::optional<ObjectId> catalog_;
  std::size_t budget_ = 0;
  bool cut_short_ = false;
};

// Whether the read-only model takes `dict`'s own `key`, an inheritable page
// entry; one it does not take counts as missing there, and the page shows
// what it inherits. A box is an array whose first four elements are
// numbers, /Rotate a number whose truncation fits 32 bits, and /Resources
// is taken whenever present. A reference is followed once, and what it
// names read in place, as the reader reads it: a reference found there is
// no array, but reads as a number, its object number.
bool reader_takes(const Document& doc, const Dictionary& dict, std::string_view key);
// The own /Rotate of `dict` as the read-only model takes it: the number's
// truncation; none where it takes none.
std::optional<std::int32_t> rotate_taken(const Document& doc, const Dictionary& dict);

class Document {
 public:
  static Bytes default_binary_mark();  // BB AD C0 DE

  std::string version = "1.4";
  Bytes binary_mark = default_binary_mark();
  Dictionary trailer;
  Xref reference_table;
  std::map<ObjectId, Object> objects;
  std::uint32_t max_id = 0;
  // Structure objects of the file (a cross-reference or object stream, a
  // linearization dictionary) that its other objects name: saved as the
  // objects they are, where the file's own structure is left out.
  std::set<ObjectId> named_structure;
  // Generations of a number another generation holds, each kept under a new
  // number: the read side's identifier -> this document's.
  std::map<ObjectId, ObjectId> moved_generations;
  // The state a document decrypted on load was decrypted with.
  std::optional<encryption::EncryptionState> encryption_state;

  // Loading (reader.cpp).
  static Result<Document> load_mem(std::span<const std::uint8_t> bytes);
  static Result<Document> load_mem_with_password(std::span<const std::uint8_t> bytes,
                                                 std::string_view password);
  // As load_mem_with_password (load_mem without `password`), for bytes the
  // caller holds open in the read-only model as `shown`, with
  // `shown_password`: the load holds the document to that open, where it
  // would ask one like it, rather than open the bytes once more.
  static Result<Document> load_mem_beside(std::span<const std::uint8_t> bytes,
                                          std::optional<std::string> password,
                                          const pdf_syntax::Pdf& shown,
                                          std::string_view shown_password);
  static Result<Document> load_internal(std::FILE* file, std::optional<std::size_t> capacity,
                                        std::optional<std::string> password);

  // Access.
  Result<const Object*> get_object(ObjectId id) const;
  Result<Object*> get_object_mut(ObjectId id);
  Result<std::pair<std::optional<ObjectId>, const Object*>> dereference(const Object& object) const;
  Result<const Dictionary*> get_dictionary(ObjectId id) const;
  Result<Dictionary*> get_dictionary_mut(ObjectId id);
  Result<const Dictionary*> catalog() const;
  PageTreeIter page_iter() const { return PageTreeIter(*this); }
  // The catalog's /Pages reference, when it names a node with /Kids.
  std::optional<ObjectId> page_tree_root() const;
  std::map<std::uint32_t, ObjectId> get_pages() const;
  // Whether the tree holds kids the page walk does not reach (PageTreeIter::cut_short).
  bool page_tree_cut_short() const;
  // The ids /Contents names, in order: a reference, or the references of an
  // array it is or refers to, nested arrays flattened. A reference that does
  // not lead to an array gives its id, also when it does not resolve.
  std::vector<ObjectId> get_page_contents(ObjectId page) const;
  // Those streams' data, each decoded or else as stored, one line feed between.
  Bytes get_page_content(ObjectId page) const;
  ObjectId add_object(Object object);
  // Numbers the objects 1, 2, ... in their order, references with them; a
  // reference to no object becomes null. TooManyObjects when they are more
  // than a file can number.
  Result<void> renumber_densely();

  // Security (encryption/state.cpp): the trailer's /Encrypt dictionary, direct or referred to.
  Result<const Dictionary*> get_encrypted() const;
  // Encrypts every object in place and adds the /Encrypt dictionary. A document
  // without a file identifier gets a random one first: readers warn about, or
  // fail on, an encrypted file without.
  Result<void> encrypt(const encryption::EncryptionState& state);
  // Encrypts in place with AES-256 (revision 6, crypt filter StdCF, every
  // permission) for the passwords; the owner password defaults to the user's.
  struct EncryptFailure {
    bool setup = false;  // the state for the passwords could not be made
    Error error;
  };
  std::expected<void, EncryptFailure> encrypt_with_passwords(std::string_view user,
                                                             std::optional<std::string_view> owner);

  // Saving (writer.cpp). A document holding a number above kMaxObjectNumber
  // is written renumbered densely, itself unchanged.
  Result<void> save(const std::string& path);
  Result<void> save_internal(ByteSink& sink);
  // Whether saving writes a copy numbered densely.
  bool saves_renumbered() const;
  Result<Bytes> save_to_bytes();
  // The objects under the numbers they hold, whatever those are.
  Result<void> write_as_numbered(ByteSink& sink);
  Result<Bytes> save_to_bytes_as_numbered();
};

// `Dictionary::get` followed by `Document::dereference`.
Result<const Object*> get_deref(const Dictionary& dict, std::string_view key, const Document& doc);

}  // namespace tarnwick_mardo
