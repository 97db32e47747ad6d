// The cross-reference table of one document: the object map behind a
// reader/writer lock, the trailer-level data and the typed retrieval.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <unordered_map>
#include <variant>
#include <vector>

#include "pdf-syntax/crypto/object_decryption.hpp"
#include "pdf-syntax/data.hpp"
#include "pdf-syntax/object/date.hpp"
#include "pdf-syntax/object/indirect.hpp"
#include "pdf-syntax/reader.hpp"
#include "pdf-syntax/xref/map.hpp"

namespace pdf_syntax {

class Object;
struct RepairResult;

// Document information from the trailer's /Info dictionary, bytes as stored.
struct Metadata {
  std::optional<std::vector<uint8_t>> title, author, subject, keywords, creator, producer;
  std::optional<DateTime> creation_date, modification_date;
};

struct TrailerSource {
  // None: a repaired file with neither; its pages are found by a scan.
  enum class Kind : uint8_t { Dictionary, Catalog, None };
  Kind kind = Kind::Dictionary;
  Bytes dictionary;          // "<<" .. ">>" within the document bytes
  ObjectIdentifier catalog;  // Catalog kind only
  // Catalog and None kinds: a security handler's dictionary found by a scan,
  // and a dictionary in the document bytes holding its /ID (may be empty).
  std::optional<ObjectIdentifier> encrypt;
  Bytes id_holder;
  static TrailerSource from_dictionary(Bytes b) { return {Kind::Dictionary, b, {}, {}, {}}; }
  static TrailerSource from_catalog(ObjectIdentifier id) { return {Kind::Catalog, {}, id, {}, {}}; }
  static TrailerSource none() { return {Kind::None, {}, {}, {}, {}}; }
};

// Largest object map accepted; a section that would pass it fails as TooLarge.
inline constexpr size_t kMaxXRefEntries = 500000;

// Deepest section of a cross-reference chain read: the newest is at depth 0,
// and the sections a section names by /Prev and /XRefStm one deeper. A chain
// that goes deeper (a loop included) cannot be read, and the file is
// scanned instead. The editable model reads chains by the same bound.
inline constexpr size_t kMaxXRefChainDepth = 64;

struct XRefError {
  // TooLarge: the sections named more than kMaxXRefEntries objects (entries
  // holds the count reached when reading stopped).
  enum class Kind : uint8_t { Decryption, Broken, TooLarge };
  Kind kind = Kind::Broken;
  DecryptionError decryption = DecryptionError::MissingIDEntry;
  size_t entries = 0;
  static XRefError broken() { return {}; }
  static XRefError decrypt(DecryptionError e) { return {Kind::Decryption, e, 0}; }
  static XRefError too_large(size_t n) {
    return {Kind::TooLarge, DecryptionError::MissingIDEntry, n};
  }
};

// Whether an object header follows the file's last "startxref": its newest
// update was cut before its own keyword, and the older one names none of the
// newer objects, so the sections are not read but the file is scanned.
bool last_update_cut(Bytes file);

// Reads the cross-reference chain named by the last "startxref" and builds
// the table from it; no repair.
std::expected<std::shared_ptr<XRef>, XRefError> root_xref(PdfData data, Bytes password,
                                                          ReadLimits limits);
// Rebuilds the table by scanning the whole file; nothing when that fails.
std::optional<std::shared_ptr<XRef>> fallback(PdfData data, Bytes password, ReadLimits limits);

// Where a member of an object stream stands: the stream's decoded bytes (kept by
// the document's cache), the member's position, and the context to read it with.
struct CompressedMember {
  Bytes data;
  size_t position = 0;
  ReaderContext ctx;
};

class XRef {
 public:
  // The empty table: no contents, every lookup yields nothing.
  XRef() = default;
  static const XRef& dummy();

  // Builds the table; the result has a stable address that contexts refer to.
  // A repaired table stands without a readable catalog or page-tree root.
  static std::expected<std::shared_ptr<XRef>, XRefError> create(PdfData data, XRefMap map,
                                                                TrailerSource trailer,
                                                                bool repaired, Bytes password,
                                                                ReadLimits limits);

  bool is_dummy() const { return !repr_; }
  size_t len() const;
  // The highest object number the table lists, of those up to `at_most`; 0
  // for none.
  int32_t highest_number(int32_t at_most) const;
  bool is_repaired() const;
  // Catalog and page-tree root; none for the empty table.
  std::optional<ObjectIdentifier> root_id() const;
  std::optional<ObjectIdentifier> pages_root_id() const;
  // Document information; null for the empty table.
  const Metadata* metadata() const;
  const Decryptor* decryptor() const;
  ReadLimits limits() const;
  const Data* data() const;
  Bytes file_bytes() const;
  Bytes password() const;
  std::optional<MapEntry> entry(ObjectIdentifier id) const;  // waits for the lock
  // Whether the newest entry for the object's number is free: an update
  // deleted it, whatever older sections hold.
  bool is_deleted(ObjectIdentifier id) const;

  // Typed retrieval under the caller's context; never an error, only nothing.
  template <class T>
  std::optional<T> get_with(ObjectIdentifier id, const ReaderContext& ctx) const;
  template <class T>
  std::optional<T> get(ObjectIdentifier id) const {
    if (!repr_) return std::nullopt;
    return get_with<T>(id, ReaderContext::create(*this, false));
  }

  // Every object in file order, read lazily.
  class ObjectsIter {
   public:
    std::optional<Object> next();
    size_t remaining() const { return ids_.size() - pos_; }

   private:
    friend class XRef;
    const XRef* xref_ = nullptr;
    std::vector<ObjectIdentifier> ids_;
    size_t pos_ = 0;
  };
  ObjectsIter objects() const;
  // The identifiers of every entry, in the order objects() reads them.
  std::vector<ObjectIdentifier> object_ids() const { return objects().ids_; }

  // Rebuilds the map by scanning, at most once per table; false when no
  // repair was made (repaired already, or the map is in use).
  bool repair() const;
  // Repairs made since the table was built (0 or 1).
  size_t repair_count() const;
  // Called once the document's pages are walked: a later lookup the table
  // fails is answered from a scan kept beside the table, not by a rebuilt
  // map, so objects that read keep reading as before.
  void settle() const;

  // Opens the object stream of compressed entry `id` (decoded once per document)
  // and locates the member; nothing on any failure. `ctx` is the lookup's copy.
  std::optional<CompressedMember> compressed_member(ObjectIdentifier id, const MapEntry& entry,
                                                    const ReaderContext& ctx) const;

 private:
  struct Repr;
  std::optional<MapEntry> lookup_nowait(ObjectIdentifier id) const;
  // The newest entry for `id`'s number where it lists another generation.
  std::optional<MapEntry> other_generation(ObjectIdentifier id) const;
  // Reads `id` at `entry`; false when the entry leads to the wrong place.
  bool read_entry(ObjectIdentifier id, const MapEntry& entry, const ReaderContext& ctx, void* out,
                  TypedRead read) const;
  // The repair scan of the whole file (the caller holds the lock).
  RepairResult scan_file() const;
  // The entry a scan of the file finds for `id`, the scan made at most once.
  std::optional<MapEntry> scanned_entry(ObjectIdentifier id) const;
  // The body of get_with; `read` fills `out` with the typed value.
  void read_typed(ObjectIdentifier id, const ReaderContext& ctx, void* out, TypedRead read) const;
  friend void resolve_typed(ObjectIdentifier, const ReaderContext&, void*, TypedRead);
  std::shared_ptr<Repr> repr_;
};

template <class T>
std::optional<T> XRef::get_with(ObjectIdentifier id, const ReaderContext& ctx) const {
  std::optional<T> out;
  read_typed(id, ctx, &out, &read_typed_into<T>);
  return out;
}

}  // namespace pdf_syntax
