#include "pdf-syntax/xref/xref.hpp"

#include <algorithm>
#include <atomic>
#include <limits>
#include <shared_mutex>

#include "pdf-syntax/object/object.hpp"
#include "pdf-syntax/xref/repair.hpp"

namespace pdf_syntax {

struct XRef::Repr {
  std::vector<uint8_t> password;
  std::unique_ptr<Data> data;
  mutable std::shared_mutex lock;
  XRefMap map;
  bool repaired = false;
  size_t repairs = 0;
  // Set once the document's pages are walked: from then on a lookup the
  // table fails is answered from `scanned`, and every entry that reads stays
  // the table's, so what a page shows never hangs on which page was read
  // first.
  std::atomic<bool> settled = false;
  std::unique_ptr<XRefMap> scanned;
  std::unordered_set<ObjectIdentifier, ObjectIdentifierHash> scanned_in_data;
  Metadata metadata;
  std::shared_ptr<const Decryptor> decryptor;
  std::optional<ObjectIdentifier> pages_root;
  std::optional<ObjectIdentifier> catalog;
  ReadLimits limits;
};

ReaderContext ReaderContext::create(const XRef& xref, bool in_content_stream) {
  ReaderContext c;
  c.data_ = std::make_shared<ReaderContextData>();
  c.data_->xref = &xref;
  c.data_->in_content_stream = in_content_stream;
  c.data_->limits = xref.limits();
  return c;
}

const XRef& ReaderContext::xref() const { return data_ ? *data_->xref : XRef::dummy(); }

void resolve_typed(ObjectIdentifier id, const ReaderContext& ctx, void* out, TypedRead read) {
  ctx.xref().read_typed(id, ctx, out, read);
}

void XRef::read_typed(ObjectIdentifier id, const ReaderContext& ctx, void* out,
                      TypedRead read) const {
  if (!repr_) return;
  auto entry = lookup_nowait(id);
  if (!entry) {
    // The number listed under another generation whose header names `id`:
    // the header's, as the editable load and other readers read it. Any
    // other header there leaves the reference unlisted: null, no repair.
    if (auto listed = other_generation(id); listed && listed->kind == MapEntry::Kind::InUse)
      read_entry(id, *listed, ctx, out, read);
    return;
  }
  if (read_entry(id, *entry, ctx, out, read)) return;
  if (repr_->settled) {
    if (auto found = scanned_entry(id); found && *found != *entry)
      if (read_entry(id, *found, ctx, out, read)) return;
  } else if (!is_repaired()) {
    TW_WARN("pdf_syntax::xref", "broken xref, attempting to repair");
    if (repair()) read_typed(id, ctx, out, read);
    return;
  }
  TW_ERROR("pdf_syntax::xref",
           "attempt was made at repairing xref, but object {} still couldn't be read",
           debug_string(id));
}

bool XRef::read_entry(ObjectIdentifier id, const MapEntry& entry, const ReaderContext& ctx,
                      void* out, TypedRead read) const {
  ReaderContext copy = ctx;
  copy.set_current_object_id(id);
  copy.set_in_content_stream(false);
  if (entry.kind == MapEntry::Kind::Compressed) {
    // A member that fails is not the table's fault: no repair.
    if (static_cast<int64_t>(entry.stream) == id.obj_number && id.gen_number == 0) {
      TW_WARN("pdf_syntax::xref", "cycle detected in object stream");
      return true;
    }
    auto member = compressed_member(id, entry, copy);
    if (!member) return true;
    Reader r(member->data, member->position);
    if (r.at_end()) return true;
    r.skip_white_spaces_and_comments();
    read(out, r, member->ctx, std::nullopt);
    return true;
  }
  copy.set_decryption_suppressed(false);
  // Read as the catalog: its /Perms names signature values.
  if (decryptor() && root_id() == id) copy.set_road(signature::Road::Catalog);
  Bytes file = file_bytes();
  Reader r(file, entry.offset);
  if (entry.offset > file.size()) return false;
  // An offset at the line break before the header (one counted twice by its
  // writer) still names that header, as other readers and the editable model
  // read it.
  r.skip_white_spaces_and_comments();
  switch (read(out, r, copy, id)) {
    case TypedReadOutcome::Read:
      return true;
    case TypedReadOutcome::WrongId:
      return false;
    case TypedReadOutcome::Failed:
      r.offset = entry.offset;
      r.depth = 0;
      return IndirectObject<Object>::skip(r, false);
  }
  return false;
}

void XRef::settle() const {
  if (repr_) repr_->settled = true;
}

std::optional<MapEntry> XRef::scanned_entry(ObjectIdentifier id) const {
  const auto find = [&]() -> std::optional<MapEntry> {
    // A header inside another object's stream data is no object of the file.
    if (repr_->scanned_in_data.contains(id)) return std::nullopt;
    auto it = repr_->scanned->find(id);
    if (it == repr_->scanned->end()) return std::nullopt;
    return it->second;
  };
  {
    std::shared_lock lk(repr_->lock, std::try_to_lock);
    if (!lk.owns_lock()) return std::nullopt;
    if (repr_->scanned) return find();
    // Repaired at open: the map is the scan already.
    if (repr_->repaired) return std::nullopt;
  }
  std::unique_lock lk(repr_->lock, std::try_to_lock);
  if (!lk.owns_lock()) return std::nullopt;
  if (!repr_->scanned) {
    if (repr_->repaired) return std::nullopt;
    TW_WARN("pdf_syntax::xref", "broken xref, attempting to repair");
    auto scan = scan_file();
    repr_->scanned_in_data.insert(scan.in_stream_data.begin(), scan.in_stream_data.end());
    // A state of its own: the map stays the table's, so the table is not
    // repaired (is_repaired), and no repair may replace it now (repair).
    repr_->scanned = std::make_unique<XRefMap>(std::move(scan.map));
    ++repr_->repairs;
  }
  return find();
}

const XRef& XRef::dummy() {
  static const XRef empty;
  return empty;
}

size_t XRef::len() const {
  if (!repr_) return 0;
  std::shared_lock lk(repr_->lock);
  return repr_->map.size();
}

int32_t XRef::highest_number(int32_t at_most) const {
  if (!repr_) return 0;
  std::shared_lock lk(repr_->lock);
  int32_t highest = 0;
  for (const auto& [id, e] : repr_->map)
    if (id.obj_number <= at_most) highest = std::max(highest, id.obj_number);
  return highest;
}

bool XRef::is_repaired() const {
  if (!repr_) return false;
  std::shared_lock lk(repr_->lock);
  return repr_->repaired;
}

std::optional<ObjectIdentifier> XRef::root_id() const {
  if (!repr_) return std::nullopt;
  return repr_->catalog;
}
std::optional<ObjectIdentifier> XRef::pages_root_id() const {
  if (!repr_) return std::nullopt;
  return repr_->pages_root;
}
const Metadata* XRef::metadata() const { return repr_ ? &repr_->metadata : nullptr; }
const Decryptor* XRef::decryptor() const { return repr_ ? repr_->decryptor.get() : nullptr; }
ReadLimits XRef::limits() const { return repr_ ? repr_->limits : ReadLimits{}; }
const Data* XRef::data() const { return repr_ ? repr_->data.get() : nullptr; }
Bytes XRef::file_bytes() const { return repr_ ? repr_->data->bytes().as_ref() : Bytes{}; }
Bytes XRef::password() const { return repr_ ? Bytes(repr_->password) : Bytes{}; }

std::optional<MapEntry> XRef::entry(ObjectIdentifier id) const {
  if (!repr_) return std::nullopt;
  std::shared_lock lk(repr_->lock);
  auto it = repr_->map.find(id);
  if (it == repr_->map.end()) return std::nullopt;
  return it->second;
}

bool XRef::is_deleted(ObjectIdentifier id) const {
  if (!repr_) return false;
  std::shared_lock lk(repr_->lock);
  return repr_->map.is_free(id.obj_number);
}

std::optional<MapEntry> XRef::lookup_nowait(ObjectIdentifier id) const {
  std::shared_lock lk(repr_->lock, std::try_to_lock);
  if (!lk.owns_lock()) return std::nullopt;
  if (repr_->map.empty()) return std::nullopt;
  auto it = repr_->map.find(id);
  if (it == repr_->map.end()) return std::nullopt;
  return it->second;
}

std::optional<MapEntry> XRef::other_generation(ObjectIdentifier id) const {
  std::shared_lock lk(repr_->lock, std::try_to_lock);
  if (!lk.owns_lock()) return std::nullopt;
  const int32_t listed = repr_->map.listed_generation(id.obj_number);
  if (listed == id.gen_number) return std::nullopt;
  auto it = repr_->map.find(ObjectIdentifier{id.obj_number, listed});
  if (it == repr_->map.end()) return std::nullopt;
  return it->second;
}

RepairResult XRef::scan_file() const {
  return fallback_xref_map_inner(repr_->data->bytes(), ReaderContext::detached(false), true,
                                 repr_->password);
}

bool XRef::repair() const {
  if (!repr_) return false;
  std::unique_lock lk(repr_->lock, std::try_to_lock);
  // Callers check the flag and hold no lock; when either does not hold, no
  // repair is made rather than stopping the process.
  // A table read beside a scan already stays the table.
  if (!lk.owns_lock() || repr_->repaired || repr_->scanned) return false;
  auto scan = scan_file();
  scan.map.take_freed(repr_->map);
  repr_->map = std::move(scan.map);
  repr_->repaired = true;
  ++repr_->repairs;
  return true;
}

size_t XRef::repair_count() const {
  if (!repr_) return 0;
  std::shared_lock lk(repr_->lock);
  return repr_->repairs;
}

namespace {

Metadata read_metadata(const Dict& info) {
  Metadata m;
  if (auto s = info.get<String>("CreationDate"))
    m.creation_date = DateTime::from_bytes(s->as_bytes());
  if (auto s = info.get<String>("ModDate"))
    m.modification_date = DateTime::from_bytes(s->as_bytes());
  m.title = string_bytes(info, "Title");
  m.author = string_bytes(info, "Author");
  m.subject = string_bytes(info, "Subject");
  m.keywords = string_bytes(info, "Keywords");
  m.creator = string_bytes(info, "Creator");
  m.producer = string_bytes(info, "Producer");
  return m;
}

// The first string of a dictionary's /ID array; empty when there is none.
std::vector<uint8_t> first_id(const Dict& holder) {
  std::vector<uint8_t> id;
  if (auto ids = holder.get<Array>("ID")) {
    auto it = ids->flex_iter();
    if (auto s = it.next<String>()) id.assign(s->as_bytes().begin(), s->as_bytes().end());
  }
  return id;
}

// The decryptor of a repaired file whose trailer was lost, from the security
// handler's dictionary the scan found. Without the /ID a revision that mixes
// it into the key cannot be opened: the objects then stay as stored rather
// than the file being refused, as its pages may still be counted and shown.
std::expected<std::shared_ptr<const Decryptor>, XRefError> scanned_decryptor(
    const XRef& x, const TrailerSource& trailer, Bytes password) {
  ReaderContext ctx = ReaderContext::create(x, false);
  auto encrypt = x.get_with<Dict>(*trailer.encrypt, ctx);
  if (!encrypt) return nullptr;
  std::vector<uint8_t> id;
  if (!trailer.id_holder.empty()) {
    Reader r(trailer.id_holder);
    if (auto holder = Dict::read_inner(r, ctx, "<<", ">>")) id = first_id(*holder);
  }
  auto dec = crypto_get(*encrypt, id, password);
  if (dec) return std::move(*dec);
  if (!id.empty()) return std::unexpected(XRefError::decrypt(dec.error()));
  TW_WARN("pdf_syntax::xref", "encryption dictionary {} found without the file's /ID: {}",
          debug_string(*trailer.encrypt), to_string(dec.error()));
  return nullptr;
}

}  // namespace

std::expected<std::shared_ptr<XRef>, XRefError> XRef::create(PdfData data, XRefMap map,
                                                             TrailerSource trailer, bool repaired,
                                                             Bytes password, ReadLimits limits) {
  auto x = std::make_shared<XRef>();
  auto repr = std::make_shared<Repr>();
  repr->password.assign(password.begin(), password.end());
  repr->data = std::make_unique<Data>(std::move(data));
  repr->map = std::move(map);
  repr->repaired = repaired;
  repr->limits = limits;
  x->repr_ = repr;
  Repr& rec = *repr;

  std::optional<Dict> catalog;
  ObjectIdentifier catalog_id;
  // A file cut short or damaged may have lost its catalog or tree root; the
  // repaired table stands without them and the pages are found by a scan.
  const auto broken = [&]() -> std::expected<std::shared_ptr<XRef>, XRefError> {
    if (repaired) return x;
    return std::unexpected(XRefError::broken());
  };
  if (trailer.kind != TrailerSource::Kind::Dictionary && trailer.encrypt) {
    if (auto e = scanned_decryptor(*x, trailer, password); !e)
      return std::unexpected(e.error());
    else
      rec.decryptor = std::move(*e);
  }
  if (trailer.kind == TrailerSource::Kind::None) {
    return broken();
  } else if (trailer.kind == TrailerSource::Kind::Catalog) {
    catalog_id = trailer.catalog;
    catalog = x->get<Dict>(catalog_id);
    if (!catalog) return broken();
  } else {
    {
      ReaderContext ctx = ReaderContext::create(*x, false);
      Reader r(trailer.dictionary);
      auto first = Dict::read_inner(r, ctx, "<<", ">>");
      if (!first) return std::unexpected(XRefError::broken());
      if (auto encrypt = first->get<Dict>("Encrypt")) {
        auto dec = crypto_get(*encrypt, first_id(*first), password);
        if (!dec) return std::unexpected(XRefError::decrypt(dec.error()));
        rec.decryptor = std::move(*dec);
      }
    }
    ReaderContext ctx = ReaderContext::create(*x, false);
    Reader r(trailer.dictionary);
    auto dict = Dict::read_inner(r, ctx, "<<", ">>");
    if (!dict) return std::unexpected(XRefError::broken());
    if (auto info = dict->get<Dict>("Info")) rec.metadata = read_metadata(*info);
    auto root = dict->get_ref("Root");
    if (!root) return broken();
    catalog_id = root->id();
    catalog = x->get_with<Dict>(catalog_id, ctx);
    if (!catalog) return broken();
  }
  rec.catalog = catalog_id;
  auto pages = catalog->get_ref("Pages");
  if (!pages) return broken();
  rec.pages_root = pages->id();
  return x;
}

XRef::ObjectsIter XRef::objects() const {
  ObjectsIter it;
  it.xref_ = this;
  if (!repr_) return it;
  struct Keyed {
    ObjectIdentifier id;
    uint64_t primary;
    uint32_t secondary;
  };
  std::vector<Keyed> list;
  {
    std::shared_lock lk(repr_->lock);
    list.reserve(repr_->map.size());
    for (const auto& [id, e] : repr_->map) {
      if (e.kind == MapEntry::Kind::InUse) {
        list.push_back({id, e.offset, 0});
        continue;
      }
      auto s = repr_->map.find(ObjectIdentifier{static_cast<int32_t>(e.stream), 0});
      if (s != repr_->map.end() && s->second.kind == MapEntry::Kind::InUse)
        list.push_back({id, s->second.offset, e.index});
      else
        list.push_back({id, std::numeric_limits<uint64_t>::max(), 0});
    }
  }
  std::stable_sort(list.begin(), list.end(), [](const Keyed& a, const Keyed& b) {
    return a.primary != b.primary ? a.primary < b.primary : a.secondary < b.secondary;
  });
  it.ids_.reserve(list.size());
  for (const auto& k : list) it.ids_.push_back(k.id);
  return it;
}

std::optional<Object> XRef::ObjectsIter::next() {
  while (pos_ < ids_.size()) {
    ObjectIdentifier id = ids_[pos_++];
    if (auto o = xref_->get_with<Object>(id, ReaderContext::create(*xref_, false))) return o;
  }
  return std::nullopt;
}

}  // namespace pdf_syntax
