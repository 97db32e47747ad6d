// The editable load of a file whose cross-reference data the strict road
// cannot read, or reads to a document short of its catalog or of objects it
// lists and refers to: the objects are taken from where the read-only model's
// repair scan finds them, so that every document the module opens can be
// edited.
#include <algorithm>
#include <cstring>
#include <limits>
#include <set>
#include <span>
#include <vector>

#include "mardo/read_side.hpp"
#include "mardo/reader.hpp"
#include "pdf-syntax/object/array.hpp"
#include "pdf-syntax/object/dict.hpp"
#include "pdf-syntax/object/string.hpp"
#include "pdf-syntax/pdf.hpp"
#include "pdf-syntax/xref/repair.hpp"
#include "support/log.hpp"

namespace tarnwick_mardo {

namespace {

constexpr const char* kTarget = "tarnwick_mardo::reader";

// Failures that another reading of the cross-reference data cannot mend.
bool repairable(const Error& e) {
  switch (e.kind) {
    case ErrorKind::DocumentTooLarge:
    case ErrorKind::InvalidPassword:
    case ErrorKind::Decryption:
    case ErrorKind::UnsupportedSecurityHandler:
    case ErrorKind::OverlappingData:
      return false;
    default:
      return true;
  }
}

std::optional<ObjectId> object_id(pdf_syntax::ObjectIdentifier id) {
  if (id.obj_number <= 0 || id.gen_number < 0 || id.gen_number > 0xFFFF) return std::nullopt;
  return ObjectId{static_cast<std::uint32_t>(id.obj_number),
                  static_cast<std::uint16_t>(id.gen_number)};
}

// The entries that matter, as the read-only model reads a dictionary this
// model's stricter grammar refuses.
Dictionary essential_entries(std::span<const std::uint8_t> bytes) {
  Dictionary trailer;
  pdf_syntax::Reader r(bytes);
  auto dict =
      pdf_syntax::Dict::read_inner(r, pdf_syntax::ReaderContext::detached(false), "<<", ">>");
  if (!dict) return trailer;
  for (const char* key : {"Root", "Info", "Encrypt"}) {
    if (auto ref = dict->get_ref(key)) {
      if (auto id = object_id(ref->id())) trailer.set(key, *id);
    }
  }
  if (auto ids = dict->get<pdf_syntax::Array>("ID")) {
    Array out;
    auto it = ids->flex_iter();
    while (auto s = it.next<pdf_syntax::String>()) {
      const auto b = s->as_bytes();
      out.push_back(Object::string(std::string(b.begin(), b.end()), StringForm::Hexadecimal));
    }
    if (!out.empty()) trailer.set("ID", std::move(out));
  }
  return trailer;
}

// The trailer as the scan chose it, less what described the section it was
// read from (a cross-reference stream's keys, the links to other sections).
// A catalog found under an id this model cannot number is left unnamed: the
// load names it under a new number (take_reader_catalog).
Dictionary scanned_trailer(const pdf_syntax::TrailerSource& source) {
  if (source.kind == pdf_syntax::TrailerSource::Kind::Catalog) {
    Dictionary trailer;
    if (auto root = object_id(source.catalog)) trailer.set("Root", *root);
    return trailer;
  }
  parser::Cursor c{source.dictionary, 0};
  c.skip_stray_words = true;
  auto dict = parser::dictionary(c);
  if (!dict) dict = essential_entries(source.dictionary);
  if (dict->has_type("XRef")) dict->remove("Type");
  for (const char* key : {"Prev", "XRefStm", "W", "Index", "Filter", "DecodeParms", "Length", "DL"})
    dict->remove(key);
  return std::move(*dict);
}

// Puts the values `o` holds directly (a dictionary's or a stream
// dictionary's values, an array's elements) on `todo`.
void push_inner(const Object& o, std::vector<const Object*>& todo) {
  if (const Dictionary* d = o.stream() ? &o.stream()->dict : o.dict()) {
    for (const auto& [key, value] : *d) todo.push_back(&value);
  } else if (const Array* a = o.array()) {
    for (const Object& e : *a) todo.push_back(&e);
  }
}

// References reachable from the trailer that name no loaded object. One that
// names an object found only inside another stream's data counts as naming
// none.
std::set<ObjectId> unresolved(const Document& doc, const std::set<ObjectId>& in_stream_data = {}) {
  std::set<ObjectId> missing;
  std::set<ObjectId> seen;
  std::vector<const Object*> todo;
  for (const auto& [key, value] : doc.trailer) todo.push_back(&value);
  while (!todo.empty()) {
    const Object* o = todo.back();
    todo.pop_back();
    if (const ObjectId* r = o->reference()) {
      if (!seen.insert(*r).second) continue;
      auto it = doc.objects.find(*r);
      if (it == doc.objects.end() || in_stream_data.contains(*r)) {
        missing.insert(*r);
        continue;
      }
      o = &it->second;
    }
    push_inner(*o, todo);
  }
  return missing;
}

// Whether the cross-reference data lists `id` as an object of the file. A
// reference to a number it does not list (or lists as free) names an object
// the file lacks: that reads as null, and no scan of the file should find it
// elsewhere.
bool listed(const Document& doc, ObjectId id) {
  const XrefEntry* e = doc.reference_table.get(id.number);
  return e && (e->kind == XrefEntry::Kind::Compressed ||
               (e->kind == XrefEntry::Kind::InUse && e->generation == id.generation));
}

// Whether a table's offset `listed` and a header the scan found at `found`
// are one place: a table may point at the white space before a header.
bool same_place(std::span<const std::uint8_t> bytes, std::uint64_t listed, std::uint64_t found) {
  if (listed > found || found > bytes.size()) return false;
  return std::all_of(bytes.begin() + static_cast<std::ptrdiff_t>(listed),
                     bytes.begin() + static_cast<std::ptrdiff_t>(found), parser::is_white);
}

// Whether `repaired` holds every object and page of `strict`: a scan misled
// by stream data that looks like objects may lose some, or take for one of
// them a header it found inside another object's stream data, and then the
// table that was read is the better account of the file. So is it, where
// the read-only model reads through that table, when the scan takes another
// header of a number than the one the table's entry placed (a later one no
// table lists): that model reads the table's.
bool holds_all_of(const Document& repaired, const Document& strict, const Reader& strict_reader,
                  const std::set<ObjectId>& in_stream_data) {
  for (const auto& [id, object] : strict.objects) {
    // By number: the scan takes the last generation the file holds.
    auto at = repaired.objects.lower_bound(ObjectId{id.number, 0});
    if (at == repaired.objects.end() || at->first.number != id.number ||
        in_stream_data.contains(at->first))
      return false;
    const XrefEntry* was = strict.reference_table.get(id.number);
    if (!was || was->kind != XrefEntry::Kind::InUse ||
        strict_reader.read_elsewhere.contains(id.number))
      continue;
    const XrefEntry* now = repaired.reference_table.get(id.number);
    if (!now || now->kind != XrefEntry::Kind::InUse ||
        !same_place(strict_reader.buffer, was->offset, now->offset))
      return false;
  }
  return repaired.get_pages().size() >= strict.get_pages().size();
}

// The strict load stands, but objects its table lists and it could not read
// are taken where the scan found them (outside stream data), as the
// read-only model reads them once its table fails: the rest of the strict
// load stays as the table gave it.
void take_lost_objects(Document& strict, const Document& repaired,
                       const std::set<ObjectId>& in_stream_data) {
  const auto missing = unresolved(strict);
  std::vector<ObjectId> todo(missing.begin(), missing.end());
  while (!todo.empty()) {
    const ObjectId id = todo.back();
    todo.pop_back();
    if (strict.objects.contains(id) || !listed(strict, id) || in_stream_data.contains(id)) continue;
    auto found = repaired.objects.find(id);
    if (found == repaired.objects.end()) continue;
    TW_WARN(kTarget, "object {} {} taken where a scan of the file finds it", id.number,
            id.generation);
    const Object& taken = strict.objects.insert_or_assign(id, found->second).first->second;
    // What the object taken refers to may be lost too.
    std::vector<const Object*> inside{&taken};
    while (!inside.empty()) {
      const Object* o = inside.back();
      inside.pop_back();
      if (const ObjectId* r = o->reference()) {
        if (!strict.objects.contains(*r)) todo.push_back(*r);
      } else {
        push_inner(*o, inside);
      }
    }
  }
}

// Every reference the trailer, the objects `admit` takes and `also` make,
// wherever they stand, reachable or not.
template <class Admit>
std::set<ObjectId> references_in(const Document& doc, Admit admit,
                                 std::span<const Object* const> also = {}) {
  std::set<ObjectId> out;
  std::vector<const Object*> todo(also.begin(), also.end());
  for (const auto& [key, value] : doc.trailer) todo.push_back(&value);
  for (const auto& [id, object] : doc.objects)
    if (admit(id, object)) todo.push_back(&object);
  while (!todo.empty()) {
    const Object* o = todo.back();
    todo.pop_back();
    if (const ObjectId* r = o->reference())
      out.insert(*r);
    else
      push_inner(*o, todo);
  }
  return out;
}

// The objects a reference reaches, from the trailer and from every object
// not at a freed number, keep their freed numbers; what only an object at a
// freed number nothing names refers to goes with it.
void drop_unnamed(Document& doc, const std::set<std::uint32_t>& freed) {
  if (freed.empty()) return;
  const auto named =
      references_in(doc, [&](ObjectId id, const Object&) { return !freed.contains(id.number); });
  std::vector<ObjectId> todo;
  for (const ObjectId& r : named)
    if (freed.contains(r.number)) todo.push_back(r);
  std::set<ObjectId> kept;
  while (!todo.empty()) {
    const ObjectId id = todo.back();
    todo.pop_back();
    auto it = doc.objects.find(id);
    if (it == doc.objects.end() || !kept.insert(id).second) continue;
    std::vector<const Object*> inside{&it->second};
    while (!inside.empty()) {
      const Object* o = inside.back();
      inside.pop_back();
      if (const ObjectId* r = o->reference()) {
        if (freed.contains(r->number)) todo.push_back(*r);
      } else {
        push_inner(*o, inside);
      }
    }
  }
  std::erase_if(doc.objects, [&](const auto& o) {
    return freed.contains(o.first.number) && !kept.contains(o.first);
  });
}

// The file's own structure streams, which a save leaves out.
bool structural(const Object& o) {
  const auto type = o.type_name();
  return type && (*type == "XRef" || *type == "ObjStm" || *type == "Linearized");
}

// The numbers references name, but for those of structure streams.
// Sorted, each number once: gathered in one vector, as a long file's
// references run to hundreds of thousands.
class NumberSet {
 public:
  explicit NumberSet(std::vector<std::uint32_t> numbers) : numbers_(std::move(numbers)) {
    std::sort(numbers_.begin(), numbers_.end());
    numbers_.erase(std::unique(numbers_.begin(), numbers_.end()), numbers_.end());
  }
  bool contains(std::uint32_t n) const {
    return std::binary_search(numbers_.begin(), numbers_.end(), n);
  }
  void erase(std::uint32_t n) {
    const auto at = std::lower_bound(numbers_.begin(), numbers_.end(), n);
    if (at != numbers_.end() && *at == n) numbers_.erase(at);
  }
  // The highest number at or below `most`, if any.
  std::optional<std::uint32_t> highest_up_to(std::uint32_t most) const {
    const auto past = std::upper_bound(numbers_.begin(), numbers_.end(), most);
    if (past == numbers_.begin()) return std::nullopt;
    return *std::prev(past);
  }

 private:
  std::vector<std::uint32_t> numbers_;
};

NumberSet referred_numbers(const Document& doc, std::span<const Object* const> also = {}) {
  std::vector<std::uint32_t> numbers;
  std::vector<const Object*> todo(also.begin(), also.end());
  for (const auto& [key, value] : doc.trailer) todo.push_back(&value);
  for (const auto& [id, object] : doc.objects)
    if (!structural(object)) todo.push_back(&object);
  while (!todo.empty()) {
    const Object* o = todo.back();
    todo.pop_back();
    if (const ObjectId* r = o->reference())
      numbers.push_back(r->number);
    else
      push_inner(*o, todo);
  }
  return NumberSet(std::move(numbers));
}

// A number the cross-reference data lists and an object or the trailer
// refers to, but whose object the load does not hold (it could not be read,
// or was read as an object stream), keeps a null object: that is what the
// reference reads as. Saved without it the number would go unlisted, and
// readers take an unlisted number for a file cut short (a blank page for a
// lost kid, a scan for the pages of a lost tree) where a listed one that fails
// is a broken object; a reload would show other pages, or its repair would
// take a header found in stream data for the lost object. The number /Encrypt
// names is kept for its dictionary.
std::vector<ObjectId> hold_unreadable_numbers(Document& doc) {
  NumberSet referred = referred_numbers(doc);
  if (const Object* e = doc.trailer.find("Encrypt"); e && e->reference())
    referred.erase(e->reference()->number);
  if (doc.encryption_state && doc.encryption_state->dictionary_id)
    referred.erase(doc.encryption_state->dictionary_id->number);
  std::vector<ObjectId> held;
  // A structure object something else names (a catalog's /Outlines naming
  // the cross-reference stream, a font naming an object stream that took its
  // number) is that object on the read side, and is saved as one; an object
  // stream nothing names is dissolved into its members.
  for (auto it = doc.objects.begin(); it != doc.objects.end();) {
    const auto& [id, object] = *it;
    if (structural(object) && referred.contains(id.number)) {
      TW_WARN(kTarget, "object {} {} is a structure object other objects name: kept", id.number,
              id.generation);
      doc.named_structure.insert(id);
    } else if (object.stream() && object.stream()->dict.has_type("ObjStm")) {
      it = doc.objects.erase(it);
      continue;
    }
    ++it;
  }
  for (const auto& [number, entry] : doc.reference_table.entries) {
    if (number == 0 || number == std::numeric_limits<std::uint32_t>::max() ||
        !referred.contains(number))
      continue;
    std::uint16_t generation = 0;
    if (entry.kind == XrefEntry::Kind::InUse)
      generation = entry.generation;
    else if (entry.kind != XrefEntry::Kind::Compressed)
      continue;
    auto at = doc.objects.lower_bound(ObjectId{number, 0});
    if (at != doc.objects.end() && at->first.number == number) continue;
    TW_WARN(kTarget, "object {} {} could not be read: kept as null", number, generation);
    doc.objects.emplace_hint(at, ObjectId{number, generation}, Object());
    held.push_back(ObjectId{number, generation});
  }
  return held;
}

// Objects held as null that the read-only model reads, and that the walk
// from the trailer did not take: saved, they would be lost, so the load is
// refused. The structure streams that this model reads as containers are no
// loss.
Result<void> refuse_lost_objects(const Document& doc, const std::vector<ObjectId>& held,
                                 const ReadSide::Opened& pdf) {
  if (held.empty() || !pdf) return {};
  std::set<std::uint32_t> containers;
  for (const auto& [number, entry] : doc.reference_table.entries)
    if (entry.kind == XrefEntry::Kind::Compressed) containers.insert(entry.stream_id());
  for (const ObjectId& id : held) {
    if (id.number > std::uint32_t{INT32_MAX} || containers.contains(id.number)) continue;
    if (auto now = doc.objects.find(id); now != doc.objects.end() && !now->second.is_null())
      continue;
    const pdf_syntax::ObjectIdentifier at{static_cast<std::int32_t>(id.number), id.generation};
    auto read = pdf->xref().get<pdf_syntax::Object>(at);
    if (!read || read->is_null()) continue;
    if (const pdf_syntax::Stream* s = read->as_stream()) {
      auto type = s->dict().get<pdf_syntax::Name>("Type");
      if (type && (*type == "ObjStm" || *type == "XRef")) continue;
    }
    return std::unexpected(Error::with_id(ErrorKind::ObjectUnreadable, id));
  }
  return {};
}

// An encryption the read-only model does not take (its dictionary unreadable
// there, so that model reads the file as it stands or refuses it): saved
// under it, the file would not open there, so the load is refused.
Result<void> refuse_unread_encryption(const Document& doc, const ReadSide::Opened& pdf) {
  if (!doc.encryption_state) return {};
  if (pdf ? pdf->xref().decryptor() != nullptr
          : pdf.error().kind != pdf_syntax::LoadPdfError::Kind::Decryption)
    return {};
  const auto id = doc.encryption_state->dictionary_id.value_or(ObjectId{0, 0});
  return std::unexpected(Error::with_id(ErrorKind::ObjectUnreadable, id));
}

// Whether the catalog names a page-tree root that is no dictionary of the
// document: not there, or some other object.
bool root_lost(const Document& doc) {
  const auto catalog = doc.catalog();
  const Object* pages = catalog ? (*catalog)->find("Pages") : nullptr;
  if (!pages || !pages->reference()) return false;
  const auto root = doc.get_object(*pages->reference());
  return !root || !(*root)->as_dict();
}

}  // namespace

std::uint32_t Reader::keep_numbers_taken(Document& doc, const pdf_syntax::Pdf* pdf,
                                         std::span<const Object* const> also) {
  std::uint32_t floor = doc.objects.empty() ? 0 : doc.objects.rbegin()->first.number;
  if (pdf)
    floor = std::max(floor, static_cast<std::uint32_t>(pdf->xref().highest_number(
                                static_cast<std::int32_t>(kMaxObjectNumber))));
  if (auto named = referred_numbers(doc, also).highest_up_to(kMaxObjectNumber))
    floor = std::max(floor, *named);
  doc.max_id = std::max(doc.max_id, floor);
  // 2^32 - 1 leaves no room for a Size, and past it add_object wraps round.
  const std::uint32_t last = std::numeric_limits<std::uint32_t>::max() - 1;
  return doc.max_id < last ? last - doc.max_id : 0;
}

Result<Document> Reader::read_repaired() {
  // An empty file's buffer may have no address, which memmem must not be given.
  if (const void* at =
          buffer.empty() ? nullptr : ::memmem(buffer.data(), buffer.size(), "%PDF-", 5)) {
    const auto from = buffer.subspan(
        static_cast<std::size_t>(static_cast<const std::uint8_t*>(at) - buffer.data()));
    if (auto version = framing::header(from)) document.version = *version;
    read_binary_mark(from);
  }

  // The scan decrypts object streams with the password that opens the file:
  // the empty one where it does, as the load authenticates.
  const auto scan_with = [&](std::string_view pw) {
    return pdf_syntax::fallback_xref_map_inner(
        pdf_syntax::PdfData(nullptr, buffer), pdf_syntax::ReaderContext::detached(false), true,
        std::span(reinterpret_cast<const std::uint8_t*>(pw.data()), pw.size()));
  };
  auto scan = scan_with("");
  if (scan.sealed && password && !password->empty()) scan = scan_with(*password);
  for (const auto& id : scan.in_stream_data)
    if (auto valid = object_id(id)) in_stream_data.insert(*valid);
  // Without a trailer or catalog the objects still load: the pages the
  // reader finds among them get a new catalog (take_reader_pages).
  Dictionary trailer = scan.trailer ? scanned_trailer(*scan.trailer) : Dictionary{};
  // A trailer lost with the file's end: the encryption the scan found.
  if (scan.encrypt && !trailer.has("Encrypt")) {
    if (auto id = object_id(*scan.encrypt)) trailer.set("Encrypt", *id);
    const Dictionary holder = essential_entries(scan.id_holder);
    if (const Object* ids = holder.find("ID")) trailer.set("ID", *ids);
  }

  // The scan may hold several generations of one number: the last in the file
  // stands, as in an incremental update. A number placed by a header wins
  // over the same number found in an object stream.
  Xref xref;
  xref.kind = XrefKind::Table;
  std::map<std::uint32_t, std::uint64_t> placed;  // number -> offset of the entry kept
  for (const auto& [id, entry] : scan.map) {
    const auto valid = object_id(id);
    if (!valid) continue;
    const std::uint32_t number = valid->number;
    if (entry.kind == pdf_syntax::MapEntry::Kind::InUse) {
      if (entry.offset > buffer.size()) continue;
      scanned_headers.emplace(*valid, entry.offset);
      auto it = placed.find(number);
      if (it != placed.end() && it->second > entry.offset) continue;
      placed[number] = entry.offset;
      xref.insert(number,
                  XrefEntry::in_use(static_cast<std::uint32_t>(entry.offset), valid->generation));
    } else if (!placed.contains(number) && entry.index <= 0xFFFF) {
      xref.insert(number,
                  XrefEntry::compressed(entry.stream, static_cast<std::uint16_t>(entry.index)));
    }
  }
  if (xref.entries.empty() || xref.entries.rbegin()->first == 0xFFFFFFFFu)
    return std::unexpected(Error::parse_error(ParseErrorKind::InvalidXref));
  xref.size = xref.entries.rbegin()->first + 1;
  TW_WARN(kTarget, "cross-reference data unreadable: {} objects taken from a scan of the file",
          xref.entries.size());

  document.max_id = xref.size - 1;
  document.trailer = std::move(trailer);
  document.reference_table = std::move(xref);
  if (document.trailer.has("Encrypt")) return load_encrypted();
  if (auto r = load_objects_raw(); !r) return std::unexpected(std::move(r.error()));
  settle_header_numbers();
  return std::move(document);
}

void Reader::drop_unnamed_freed() { drop_unnamed(document, document.reference_table.freed); }

// The read-only model resolves each reference by number and generation, so of
// several generations the scan found for one number, the one references name
// is the object they read: it replaces the newest where only it is named.
// Where several are named, each is a page's object or part of one there: the
// newest named keeps the number, and each other one named takes a new number
// above every number held or named, with the references to it rewritten. A
// reference counts wherever it stands, not only in what the trailer reaches:
// the read side's page scan shows pages no tree lists.
void Reader::keep_named_generations() {
  const auto& headers = scanned_headers;
  std::optional<std::set<ObjectId>> named;  // walked once, when first needed
  std::optional<signature::Roads> roads;
  std::map<ObjectId, ObjectId> moved;  // a generation -> the number it takes
  std::uint64_t next = 0;              // the next new number, once needed
  for (auto it = headers.begin(); it != headers.end();) {
    const std::uint32_t number = it->first.number;
    const auto group_end = headers.upper_bound(ObjectId{number, 0xFFFF});
    const XrefEntry* kept = document.reference_table.get(number);
    if (std::next(it) == group_end || !kept || kept->kind != XrefEntry::Kind::InUse) {
      it = group_end;
      continue;
    }
    if (!named)
      named = references_in(
          document, [&](ObjectId id, const Object&) { return !in_stream_data.contains(id); });
    ObjectId current{number, kept->generation};
    // Newest first: the newest one named keeps the number.
    for (auto g = std::make_reverse_iterator(group_end); g != std::make_reverse_iterator(it); ++g) {
      const auto& [id, offset] = *g;
      if (id == current || !named->contains(id) || in_stream_data.contains(id)) continue;
      parser::LookupContext seen;
      auto parsed = parser::indirect_object(buffer, offset, id, this, seen);
      if (!parsed) continue;
      // Its strings and streams were encrypted under its own number and
      // generation, whatever number it takes here.
      if (encryption_state) {
        if (!roads) roads = signature::roads(document.objects, document.trailer);
        (void)encryption::decrypt_object(*encryption_state, id, parsed->second, roads->at(id),
                                         &document.objects);
      }
      if (!named->contains(current)) {
        TW_WARN(kTarget, "object {} {} kept over generation {}: references name it", number,
                id.generation, current.generation);
        document.objects.erase(current);
        document.objects.insert_or_assign(id, std::move(parsed->second));
        document.reference_table.insert(
            number, XrefEntry::in_use(static_cast<std::uint32_t>(offset), id.generation));
        current = id;
        continue;
      }
      if (next == 0) {
        next = std::max<std::uint64_t>(document.max_id, named->rbegin()->number);
        if (!document.objects.empty())
          next = std::max<std::uint64_t>(next, document.objects.rbegin()->first.number);
        ++next;
      }
      if (next > kMaxObjectNumber) {
        TW_WARN(kTarget, "object {} {} dropped: no number is left for it", number, id.generation);
        continue;
      }
      const ObjectId fresh{static_cast<std::uint32_t>(next++), 0};
      TW_WARN(kTarget, "object {} {} kept as object {}: generation {} holds its number", number,
              id.generation, fresh.number, current.generation);
      document.objects.insert_or_assign(fresh, std::move(parsed->second));
      moved.emplace(id, fresh);
    }
    it = group_end;
  }
  if (moved.empty()) return;
  const auto rewrite = [&](ObjectId r) {
    const auto m = moved.find(r);
    return Object(m == moved.end() ? r : m->second);
  };
  for (auto& [id, object] : document.objects) rewrite_references(object, rewrite);
  for (auto& [key, value] : document.trailer) rewrite_references(value, rewrite);
  document.moved_generations = std::move(moved);
}

Result<Document> Reader::load(std::span<const std::uint8_t> bytes,
                              std::optional<std::string> password) {
  ReadSide side(bytes);
  return load(bytes, std::move(password), side);
}

Result<Document> Reader::load(std::span<const std::uint8_t> bytes,
                              std::optional<std::string> password, ReadSide& side) {
  Loaded loaded = load_objects(bytes, std::move(password), &side);
  Result<Document>& doc = loaded.document;
  if (!doc) return std::move(doc);
  // The read-only model is asked with the password the load opened with: a
  // file whose empty password opens it opens so whatever password was given.
  const std::string& pw = loaded.password;
  const auto held = hold_unreadable_numbers(*doc);
  const ReadSide::Opened& pdf = side.open(pw);
  if (auto r = refuse_unread_encryption(*doc, pdf); !r)
    return std::unexpected(std::move(r.error()));
  // Whatever road the load took, the root is the catalog the read-only model
  // reads, and what the trailer and every page it shows reach is what it
  // reads: its reading of an object read otherwise is taken.
  if (pdf) {
    if (auto r = take_reader_catalog(*doc, *pdf); !r) return std::unexpected(std::move(r.error()));
    if (auto r = take_reader_objects(*doc, *pdf); !r) return std::unexpected(std::move(r.error()));
  }
  if (auto r = refuse_lost_objects(*doc, held, pdf); !r)
    return std::unexpected(std::move(r.error()));
  // Neither the tree and catalog the pages may need nor the next object added
  // (an edit's, the encryption dictionary a save adds) may take a number the
  // file lists or names, the readings taken included.
  keep_numbers_taken(*doc, pdf ? &*pdf : nullptr);
  if (auto r = take_reader_pages(*doc, side, pw); !r) return std::unexpected(std::move(r.error()));
  // A repaired document whose pages gave it no catalog either: when the
  // strict road failed, its failure says more.
  if (loaded.repaired && !doc->catalog()) {
    if (loaded.strict_error) return std::unexpected(std::move(*loaded.strict_error));
    return std::unexpected(Error::parse_error(ParseErrorKind::InvalidTrailer));
  }
  // Without a tree an edit would find no page, and a save would drop every
  // page as unused.
  keep_walked_kids(*doc);
  if (!doc->page_tree_root()) return std::unexpected(Error::simple(ErrorKind::PageTreeUnreadable));
  return std::move(doc);
}

// The roads of a load, each with the tests that hold it (reader_test.cpp
// unless named):
// - strict: the file's own cross-reference data, nothing repaired; it stands
//   where it gives a catalog and no listed object it lacks, or where the
//   read-only model keeps reading through that table. LoadsAndReportsFraming,
//   PrevChain, HybridFileMergesItsStreamFirst; LoadObjectsChoosesTheRoad's
//   rows "header of a listed number at another's entry", "references to
//   objects the file lacks", "reference to an object the table does not list";
//   ObjectsInsideStreamDataResolveNoReference, RepairNeverLosesWhatTheTableHolds.
//   A lookup its table fails (a stream's indirect /Length) takes what the
//   read-only model's scan finds: ReaderObjectsAreTaken's row "length named
//   by an entry that leads nowhere". A chain of sections deeper than that
//   model reads takes the repaired road: PrevChain.
// - repaired: the objects where the read-only model's scan finds them, when
//   the strict road fails or that model reads through its own repair.
//   RepairRoad; LoadObjectsChoosesTheRoad's rows "entry at the white space
//   before its header" and "listed objects that do not load".
// - lost objects taken: the strict document stands, and an object its table
//   lists but it could not read is taken where the scan finds it.
//   LoadObjectsChoosesTheRoad's row "table's object is a header inside stream
//   data to the scan".
// - named generations: of two generations the scan finds for one number, the
//   one references name (keep_named_generations), in a plain or an encrypted
//   file. RepairKeepsTheGenerationReferencesName; test_editable_pages.py's
//   two_generations_named rows.
// Whatever the road, load() then names the read-only model's catalog as the
// root (take_reader_catalog) and holds the document to that model's reading
// of what the trailer and every page it shows reach, a generation of a number
// another generation holds kept under a new number (take_reader_objects):
// ReaderObjectsAreTaken, WalkReachesWhatTheReaderShows,
// RootIsTheCatalogTheReaderReads; test_editable_pages.py's damaged
// dictionaries (its stale_reference, root_names and catalog_unlisted rows).
Reader::Loaded Reader::load_objects(std::span<const std::uint8_t> bytes,
                                    std::optional<std::string> password, ReadSide* asked) {
  ReadSide own(bytes);
  ReadSide& side = asked ? *asked : own;
  const std::optional<std::string> given = password;
  Reader strict(bytes, password);
  auto doc = strict.read();
  const auto opened = [](const Reader& r) { return r.password.value_or(""); };
  // A strict document stands with the read-only model still reading through
  // the table, which answers a lookup its table fails (a stream's indirect
  // /Length whose entry leads nowhere) from where its scan finds the object.
  // The strict road is read again with those answers, and the objects so
  // found join the document.
  const auto answered = [&] {
    const auto lost = strict.failed_lookups();
    if (lost.empty()) return;
    const ReadSide::Opened& pdf = side.open(opened(strict));
    if (!pdf) return;
    Reader again(bytes, given);
    for (const ObjectId& id : lost)
      if (auto o = reader_reading(*pdf, id)) again.answers.insert_or_assign(id, std::move(*o));
    if (again.answers.empty()) return;
    auto reread = again.read();
    if (!reread) return;
    for (const auto& [id, o] : again.answers) {
      if (reread->objects.contains(id)) continue;
      TW_WARN(kTarget, "object {} {} taken where a scan of the file finds it", id.number,
              id.generation);
      reread->objects.emplace(id, o);
    }
    doc = std::move(reread);
  };
  std::set<ObjectId> missing;
  if (doc) {
    missing = unresolved(*doc);
    // Only an object the table lists and the load lacks says the table may be
    // wrong about where it stands; or an entry that gave no object of its
    // number, or a page-tree root the table does not give, where the
    // read-only model repairs once it looks them up.
    if (doc->catalog() &&
        std::none_of(missing.begin(), missing.end(),
                     [&](ObjectId id) { return listed(*doc, id); }) &&
        (!(strict.entry_failed || root_lost(*doc)) || side.keeps_table(opened(strict)))) {
      answered();
      return {std::move(doc), false, std::nullopt, opened(strict)};
    }
  } else if (!repairable(doc.error())) {
    return {std::move(doc), false, std::nullopt, opened(strict)};
  }
  std::optional<Error> strict_error;
  if (!doc) strict_error = doc.error();
  Reader repair(bytes, std::move(password));
  auto repaired = repair.read_repaired();
  // A repaired document without a catalog may yet get one from its pages.
  const bool rooted = repaired && repaired->catalog();
  const bool table_read = doc && repaired && side.keeps_table(opened(strict));
  // The repaired document replaces a strict failure whenever it loads; once
  // it has a catalog, a strict load of a file the read-only model reads
  // through its own repair; else a strict one that has no catalog or more
  // references to nothing, and whose objects and pages it all holds.
  if (repaired &&
      (!doc || (rooted && !table_read) ||
       ((!doc->catalog() || unresolved(*repaired, repair.in_stream_data).size() < missing.size()) &&
        rooted && holds_all_of(*repaired, *doc, strict, repair.in_stream_data))))
    return {std::move(repaired), true, std::move(strict_error), opened(repair)};
  // A password the repaired file refuses says more than the unreadable table.
  if (!doc && !repaired && !repairable(repaired.error()))
    return {std::move(repaired), true, std::nullopt, opened(repair)};
  if (table_read) {
    answered();
    take_lost_objects(*doc, *repaired, repair.in_stream_data);
  }
  return {std::move(doc), false, std::nullopt, opened(strict)};
}

}  // namespace tarnwick_mardo
