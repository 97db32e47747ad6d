#include "mardo/read_side.hpp"

#include <algorithm>
#include <chrono>
#include <limits>
#include <map>
#include <set>
#include <unordered_set>

#include "mardo/document.hpp"
#include "mardo/encryption/state.hpp"
#include "mardo/reader.hpp"
#include "pdf-syntax/object/object.hpp"
#include "support/log.hpp"

namespace tarnwick_mardo {

namespace ps = pdf_syntax;

const ReadSide::Opened& ReadSide::open(std::string_view password) {
  if (!opened_ || password_ != password) {
    opened_.emplace(read_side(bytes_, password));
    password_ = password;
  }
  return *opened_;
}

bool ReadSide::keeps_table(std::string_view password) {
  const Opened& pdf = open(password);
  return pdf && !pdf->xref().is_repaired();
}

std::optional<ObjectId> page_object(const ps::Page& page, const ps::XRef& xref) {
  const ps::Dict& dict = page.page_dict();
  auto id = dict.ctx().current_object_id();
  if (!id || id->obj_number <= 0 || id->gen_number < 0 || id->gen_number > 0xFFFF)
    return std::nullopt;
  // The same bytes: an object stream's members may be read from another
  // copy of its decoded data.
  auto again = xref.get<ps::Dict>(*id);
  const auto a = dict.data(), b = again ? again->data() : ps::Bytes{};
  if (!again || !std::equal(a.begin(), a.end(), b.begin(), b.end())) return std::nullopt;
  return ObjectId{static_cast<std::uint32_t>(id->obj_number),
                  static_cast<std::uint16_t>(id->gen_number)};
}

ObjectId held_as(const Document& doc, ObjectId id) {
  const auto m = doc.moved_generations.find(id);
  return m == doc.moved_generations.end() ? id : m->second;
}

std::vector<std::optional<ObjectId>> shown_page_objects(const ps::Pdf& pdf, const Document& doc) {
  const ps::CachedPages& pages = pdf.pages();
  std::vector<std::optional<ObjectId>> out;
  out.reserve(pages.len());
  for (std::size_t i = 0; i < pages.len(); ++i) {
    auto id = page_object(pages.get(i), pdf.xref());
    out.push_back(id ? std::optional(held_as(doc, *id)) : std::nullopt);
  }
  return out;
}

bool holds_shown_pages(const ps::Pdf& pdf, const Document& doc) {
  const auto found = shown_page_objects(pdf, doc);
  const auto held = doc.get_pages();
  return std::equal(
      found.begin(), found.end(), held.begin(), held.end(),
      [](const std::optional<ObjectId>& a, const auto& b) { return a && *a == b.second; });
}

namespace {

constexpr const char* kTarget = "tarnwick_mardo::reader";

std::optional<ObjectId> held_id(ps::ObjectIdentifier id) {
  if (id.obj_number <= 0 || id.gen_number < 0 || id.gen_number > 0xFFFF) return std::nullopt;
  return ObjectId{static_cast<std::uint32_t>(id.obj_number),
                  static_cast<std::uint16_t>(id.gen_number)};
}

ps::ObjectIdentifier read_id(ObjectId id) {
  return {static_cast<std::int32_t>(id.number), static_cast<std::int32_t>(id.generation)};
}

// Where the read side reads what `doc` holds as `id`: the catalog it reads
// under a number no table can list (a header "0 0 obj") stands for the
// trailer's /Root.
ps::ObjectIdentifier read_at(const Document& doc, const ps::Pdf& pdf, ObjectId id) {
  const auto root = pdf.xref().root_id();
  const Object* named = doc.trailer.find("Root");
  if (root && !held_id(*root) && named && named->reference() &&
      *named->reference() == held_as(doc, id))
    return *root;
  return read_id(id);
}

// The read side's identifier of what `doc` holds as `id`: a generation kept
// under a new number is read under its own.
ps::ObjectIdentifier read_id_of_held(const Document& doc, ObjectId id) {
  for (const auto& [from, to] : doc.moved_generations)
    if (to == id) return read_id(from);
  return read_id(id);
}

std::string text(ps::Bytes b) { return std::string(b.begin(), b.end()); }

// A reference the read side reads to nothing that this model cannot number
// (a generation past 65535) is null, as this model's parser reads it.
bool null_reference(const ps::Pdf& pdf, ps::ObjectIdentifier id) {
  if (held_id(id)) return false;
  auto o = pdf.xref().get<ps::Object>(id);
  return !o || o->is_null();
}

// Whether `ours` holds what `theirs` reads, each reference compared as a
// reference; the read side's references go on `refs`, which the walk visits.
class Comparison {
 public:
  // `settled`: the object compared is a node of the page tree, whose /Kids
  // and /Count the load holds to the read side's pages.
  Comparison(const Document& doc, const ps::Pdf& pdf, std::vector<ps::ObjectIdentifier>& refs,
             bool settled = false)
      : doc_(doc), pdf_(pdf), refs_(refs), settled_(settled) {}

  bool same(const ps::MaybeRef<ps::Object>& theirs, const Object& ours, int depth) {
    if (const ps::ObjRef* r = theirs.as_ref()) {
      refs_.push_back(r->id());
      if (null_reference(pdf_, r->id())) return ours.is_null();
      const ObjectId* o = ours.reference();
      const auto id = held_id(r->id());
      return o && id && held_as(doc_, *id) == *o;
    }
    return same(*theirs.as_direct(), ours, depth);
  }

  bool same(const ps::Object& theirs, const Object& ours, int depth) {
    if (depth > kMaxWalkedNesting) return false;
    using K = ps::Object::Kind;
    switch (theirs.kind()) {
      case K::Null:
        return ours.is_null();
      case K::Boolean:
        return ours.boolean() && *ours.boolean() == *theirs.as_bool();
      case K::Number: {
        const ps::Number& n = *theirs.as_number();
        if (n.is_integer()) return ours.integer() && *ours.integer() == n.as_i64();
        return ours.real() && *ours.real() == n.as_held_f32();
      }
      case K::String:
        return ours.str() && ours.str()->bytes == theirs.as_string()->text();
      case K::Name:
        return ours.name() && ours.name()->bytes == theirs.as_name()->bytes_text();
      // Another kind here is still walked, for the references it holds.
      case K::Dict: {
        const bool equal = same_dict(*theirs.as_dict(), ours.dict() ? *ours.dict() : kNoDict, depth,
                                     false, settled_ && depth == 0);
        return ours.dict() && equal;
      }
      case K::Array: {
        const bool equal =
            same_array(*theirs.as_array(), ours.array() ? *ours.array() : kNoArray, depth);
        return ours.array() && equal;
      }
      case K::Stream: {
        const Stream* s = ours.stream();
        const bool equal =
            same_dict(theirs.as_stream()->dict(), s ? s->dict : kNoDict, depth, true, false);
        if (!s || !equal) return false;
        const ps::RawData raw = theirs.as_stream()->raw_data();
        const ps::Bytes data = raw.bytes();
        return std::equal(data.begin(), data.end(), s->content.begin(), s->content.end());
      }
    }
    return false;
  }

 private:
  // A stream's /Length is its data's, which each model sets its own way. A
  // node of the page tree has /Kids and /Count held to the read side's page
  // walk, which reads kids its own way (reader_pages.cpp, reader_tree.cpp);
  // in any other dictionary (a field tree, a name tree, a node no page walk
  // reaches) they are compared like any key.
  bool same_dict(const ps::Dict& theirs, const Dictionary& ours, int depth, bool stream,
                 bool node) {
    const auto own_key = [&](std::string_view key) {
      return !(stream && key == "Length") && !(node && (key == "Kids" || key == "Count"));
    };
    std::size_t keys = 0;
    bool equal = true;
    auto it = theirs.entries();
    while (auto entry = it.next()) {
      const std::string_view key = entry->first.bytes_text();
      const Object* value = ours.find(key);
      // Every reference is still gathered: the walk visits what the read
      // side reaches, however its objects differ.
      if (!own_key(key)) {
        same(entry->second, value ? *value : kNothing, depth + 1);
        continue;
      }
      ++keys;
      if (!same(entry->second, value ? *value : kNothing, depth + 1) || !value) equal = false;
    }
    std::size_t own = 0;
    for (const auto& [key, value] : ours) own += own_key(key) ? 1 : 0;
    return equal && keys == own;
  }

  bool same_array(const ps::Array& theirs, const Array& ours, int depth) {
    std::size_t i = 0;
    bool equal = true;
    auto it = theirs.raw_iter();
    while (auto element = it.next()) {
      if (!same(*element, i < ours.size() ? ours[i] : kNothing, depth + 1) || i >= ours.size())
        equal = false;
      ++i;
    }
    return equal && i == ours.size();
  }

  static inline const Object kNothing;
  static inline const Dictionary kNoDict;
  static inline const Array kNoArray;
  const Document& doc_;
  const ps::Pdf& pdf_;
  std::vector<ps::ObjectIdentifier>& refs_;
  bool settled_;
};

// The read side's value in this model, references kept; nothing where this
// model cannot hold it.
std::optional<Object> convert(const ps::Pdf& pdf, const ps::Object& o, int depth);

std::optional<Object> convert(const ps::Pdf& pdf, const ps::MaybeRef<ps::Object>& o, int depth) {
  if (const ps::ObjRef* r = o.as_ref()) {
    if (auto id = held_id(r->id())) return Object(*id);
    if (null_reference(pdf, r->id())) return Object();
    return std::nullopt;
  }
  return convert(pdf, *o.as_direct(), depth);
}

std::optional<Dictionary> convert_dict(const ps::Pdf& pdf, const ps::Dict& d, int depth,
                                       bool stream) {
  Dictionary out;
  auto it = d.entries();
  while (auto entry = it.next()) {
    if (stream && entry->first.bytes_text() == "Length") continue;
    auto value = convert(pdf, entry->second, depth + 1);
    if (!value) return std::nullopt;
    out.set(entry->first.bytes_text(), std::move(*value));
  }
  return out;
}

std::optional<Object> convert(const ps::Pdf& pdf, const ps::Object& o, int depth) {
  if (depth > kMaxWalkedNesting) return std::nullopt;
  using K = ps::Object::Kind;
  switch (o.kind()) {
    case K::Null:
      return Object();
    case K::Boolean:
      return Object(*o.as_bool());
    case K::Number: {
      const ps::Number& n = *o.as_number();
      if (n.is_integer()) return Object(n.as_i64());
      return Object(n.as_held_f32());
    }
    case K::String:
      return Object::string(text(o.as_string()->as_bytes()));
    case K::Name:
      return Object(Name{std::string(o.as_name()->bytes_text())});
    case K::Dict: {
      auto d = convert_dict(pdf, *o.as_dict(), depth, false);
      if (!d) return std::nullopt;
      return Object(std::move(*d));
    }
    case K::Array: {
      Array out;
      auto it = o.as_array()->raw_iter();
      while (auto element = it.next()) {
        auto value = convert(pdf, *element, depth + 1);
        if (!value) return std::nullopt;
        out.push_back(std::move(*value));
      }
      return Object(std::move(out));
    }
    case K::Stream: {
      auto d = convert_dict(pdf, o.as_stream()->dict(), depth, true);
      if (!d) return std::nullopt;
      const ps::RawData raw = o.as_stream()->raw_data();
      const ps::Bytes data = raw.bytes();
      return Object(Stream::make(std::move(*d), Bytes(data.begin(), data.end())));
    }
  }
  return std::nullopt;
}

// The read side's object `id`; nothing where it reads none, or null. Read
// as reached by `road`: read on its own, a signature value /Perms or its
// field names would have its /Contents decrypted.
std::optional<ps::Object> reader_object(const ps::Pdf& pdf, ps::ObjectIdentifier id,
                                        signature::Road road) {
  std::optional<ps::Object> o;
  if (road != signature::Road::None) {
    auto ctx = ps::ReaderContext::create(pdf.xref(), false);
    ctx.set_road(road);
    o = ps::resolve_id<ps::Object>(id, ctx);
  } else {
    o = pdf.xref().get<ps::Object>(id);
  }
  if (!o || o->is_null()) return std::nullopt;
  return o;
}

// The roads to the objects of `doc`, where the read side decrypts: nowhere
// else does it tell them apart.
signature::Roads read_roads(const Document& doc, const ps::Pdf& pdf) {
  if (!pdf.xref().decryptor()) return {};
  return signature::roads(doc.objects, doc.trailer);
}

}  // namespace

std::optional<Object> reader_reading(const ps::Pdf& pdf, ObjectId id, signature::Road road) {
  auto theirs = reader_object(pdf, read_id(id), road);
  return theirs ? convert(pdf, *theirs, 0) : std::nullopt;
}

namespace {

// The reading a walk takes for `id`: null where the read side reads none;
// nothing where this model cannot hold what it reads.
std::optional<Object> reading_taken(const Document& doc, const ps::Pdf& pdf, ObjectId id,
                                    signature::Road road) {
  auto theirs = reader_object(pdf, read_at(doc, pdf, id), road);
  return theirs ? convert(pdf, *theirs, 0) : std::optional(Object());
}

}  // namespace

bool reads_as(const Document& doc, const ps::Pdf& pdf, ObjectId id, const Object& ours) {
  const auto road = read_roads(doc, pdf).at(held_as(doc, id));
  auto theirs = reader_object(pdf, read_at(doc, pdf, id), road);
  if (!theirs) return false;
  std::vector<ps::ObjectIdentifier> refs;
  return Comparison(doc, pdf, refs).same(*theirs, ours, 0);
}

namespace {

// One object of the walk: whether the read side reads it otherwise than
// `doc` holds it; the references its reading holds go on `refs`.
struct Visit {
  bool unholdable = false;  // read, but under an id this model cannot number
  bool differs = false;
};

// The nodes of `doc`'s page tree, as deep as its page walk goes, where that
// tree gives the pages the read side shows: the nodes whose /Kids and /Count
// a load holds to those pages (reader_pages.cpp, reader_tree.cpp). A tree
// that gives other pages is replaced, and its nodes keep what they hold.
// `settled`: holds_shown_pages, which the caller has at hand.
std::set<ObjectId> page_tree_nodes(const Document& doc, bool settled) {
  std::set<ObjectId> nodes;
  if (!settled) return nodes;
  const auto root = doc.page_tree_root();
  if (!root) return nodes;
  const ObjectId* catalog = doc.trailer.find("Root")->reference();
  std::vector<ObjectId> level{*root}, next;
  nodes.insert(*root);
  for (std::size_t depth = 0; depth < kMaxPageTreeDepth && !level.empty(); ++depth) {
    next.clear();
    for (const ObjectId& node : level) {
      const PageTreeKid here = PageTreeKid::of(doc, node);
      if (!here.kids) continue;
      for (const Object& kid : *here.kids) {
        const ObjectId* id = kid.reference();
        if (!id || (catalog && *id == *catalog) || nodes.contains(*id)) continue;
        if (PageTreeKid::of(doc, *id).kind != PageTreeKid::Kind::Node) continue;
        nodes.insert(*id);
        next.push_back(*id);
      }
    }
    std::swap(level, next);
  }
  return nodes;
}

Visit visit(const Document& doc, const ps::Pdf& pdf, ps::ObjectIdentifier id,
            const signature::Roads& roads, const std::set<ObjectId>& tree,
            std::vector<ps::ObjectIdentifier>& refs) {
  Visit v;
  const auto own = held_id(id);
  const auto theirs = reader_object(pdf, own ? read_at(doc, pdf, *own) : id,
                                    own ? roads.at(held_as(doc, *own)) : signature::Road::None);
  if (!theirs) {
    // What the read side reads as nothing (null, or an object it cannot
    // read) a writing call writes as nothing, whatever this model holds.
    if (own) {
      const auto ours = doc.objects.find(held_as(doc, *own));
      v.differs = ours != doc.objects.end() && !ours->second.is_null();
    }
    return v;
  }
  if (!own) {
    v.unholdable = true;
    return v;
  }
  const ObjectId at = held_as(doc, *own);
  const auto ours = doc.objects.find(at);
  static const Object kAbsent;
  const Object& held = ours == doc.objects.end() ? kAbsent : ours->second;
  // Compared in full, so that every reference the read side reaches is
  // walked; an object this model holds as a bare reference is compared too.
  v.differs = !Comparison(doc, pdf, refs, tree.contains(at)).same(*theirs, held, 0);
  return v;
}

// Breadth first, on the calling thread: the read side's lookups contend for
// its table and shared contexts, so worker threads read no faster, and each
// level handed to the pool costs their wake-up and spin.
// `roads` and `settled` are read_roads and holds_shown_pages of
// `doc`, which a load has at hand.
Result<std::vector<ObjectId>> walk(const Document& doc, const ps::Pdf& pdf,
                                   const signature::Roads& roads, bool settled,
                                   const WalkBounds& bounds) {
  const auto deadline = std::chrono::steady_clock::now() + bounds.time;
  const auto late = [&] { return std::chrono::steady_clock::now() >= deadline; };
  const auto too_long = [&] {
    return std::unexpected(Error::walk_seconds(static_cast<std::uint64_t>(bounds.time.count())));
  };
  std::vector<ps::ObjectIdentifier> level;
  for (const char* key : {"Info", "Root"})
    if (const Object* o = doc.trailer.find(key); o && o->reference())
      level.push_back(read_id_of_held(doc, *o->reference()));
  // The catalog the read side found, where the trailer does not name it; one
  // read under a number no table can list stands under the trailer's /Root.
  if (auto root = pdf.xref().root_id(); root && held_id(*root)) level.push_back(*root);
  // Every page the read side shows, found by its tree or by its scan of the
  // file's objects: what a writing call writes of a page is its reading.
  const ps::CachedPages& pages = pdf.pages();
  for (std::size_t i = 0; i < pages.len(); ++i) {
    if (late()) return too_long();
    if (auto id = page_object(pages.get(i), pdf.xref())) level.push_back(read_id(*id));
  }
  std::unordered_set<ps::ObjectIdentifier, ps::ObjectIdentifierHash> seen(level.begin(),
                                                                          level.end());
  level.assign(seen.begin(), seen.end());
  std::sort(level.begin(), level.end(), [](const auto& a, const auto& b) {
    return std::pair(a.obj_number, a.gen_number) < std::pair(b.obj_number, b.gen_number);
  });
  std::vector<ObjectId> differing;
  const auto tree = page_tree_nodes(doc, settled);
  std::vector<ps::ObjectIdentifier> next, refs;
  while (!level.empty()) {
    if (late()) return too_long();
    next.clear();
    for (const ps::ObjectIdentifier id : level) {
      refs.clear();
      const Visit v = visit(doc, pdf, id, roads, tree, refs);
      if (v.unholdable) return std::unexpected(Error::unlistable(id.obj_number, id.gen_number));
      if (v.differs) differing.push_back(*held_id(id));
      for (const auto& r : refs) {
        if (!seen.insert(r).second) continue;
        if (seen.size() > bounds.objects)
          return std::unexpected(Error::walk_objects(bounds.objects));
        next.push_back(r);
      }
    }
    std::swap(level, next);
  }
  return differing;
}

}  // namespace

Result<std::vector<ObjectId>> objects_read_otherwise(const Document& doc, const ps::Pdf& pdf,
                                                     const WalkBounds& bounds) {
  return walk(doc, pdf, read_roads(doc, pdf), holds_shown_pages(pdf, doc), bounds);
}

Result<void> take_reader_catalog(Document& doc, const ps::Pdf& pdf) {
  const auto root = pdf.xref().root_id();
  if (!root) return {};
  const Object* named = doc.trailer.find("Root");
  const ObjectId* given = named ? named->reference() : nullptr;
  if (const auto id = held_id(*root)) {
    const ObjectId catalog = held_as(doc, *id);
    if (given && *given == catalog) return {};
    TW_WARN(kTarget, "the catalog is object {} {}, where the trailer's /Root names another",
            catalog.number, catalog.generation);
    doc.trailer.set("Root", Object(catalog));
    return {};
  }
  // Read under a number or generation no table lists ("0 0 obj"): it stands
  // under the number /Root names where this document holds it there already
  // (the strict road's header of another number), else under a new one. The
  // walk reads that number as the catalog (read_at) and takes its reading.
  if (given) {
    auto held = doc.objects.find(*given);
    if (held != doc.objects.end() && reads_as(doc, pdf, *given, held->second)) return {};
  }
  if (Reader::keep_numbers_taken(doc, &pdf) == 0)
    return std::unexpected(Error::unlistable(root->obj_number, root->gen_number));
  const ObjectId fresh = doc.add_object(Object());
  TW_WARN(kTarget, "the catalog, read as {} {} obj, taken as object {}", root->obj_number,
          root->gen_number, fresh.number);
  doc.trailer.set("Root", Object(fresh));
  return {};
}

namespace {

// Whether any reading was taken; `settled` is holds_shown_pages of `doc`.
Result<bool> take_differing(Document& doc, const ps::Pdf& pdf, bool settled) {
  const auto found = read_roads(doc, pdf);
  MARDO_TRY(differing, walk(doc, pdf, found, settled, WalkBounds{}));
  // Generations of a number this document holds under another generation
  // (a stale reference to a number an update re-used): each is kept under a
  // new number, as the repair road keeps them, and every reference to it is
  // rewritten once all are taken.
  const auto refuse = [](ObjectId id) {
    return std::unexpected(Error::with_id(ErrorKind::ObjectUnreadable, id));
  };
  std::vector<std::pair<ObjectId, Object>> displaced;
  for (const ObjectId& id : differing) {
    if (id.number == 0) return refuse(id);
    const ObjectId own = held_as(doc, id);
    auto taken = reading_taken(doc, pdf, id, found.at(own));
    if (!taken) return refuse(id);
    TW_WARN(kTarget, "object {} {} is read otherwise by the read-only model: its reading taken",
            id.number, id.generation);
    auto at = doc.objects.lower_bound(ObjectId{own.number, 0});
    bool other = false;
    for (; at != doc.objects.end() && at->first.number == own.number; ++at)
      other = other || at->first != own;
    if (other && !taken->is_null())
      displaced.emplace_back(id, std::move(*taken));
    else
      doc.objects.insert_or_assign(own, std::move(*taken));
  }
  std::map<ObjectId, ObjectId> moved;
  if (!displaced.empty()) {
    std::vector<const Object*> naming;
    for (const auto& [id, reading] : displaced) naming.push_back(&reading);
    if (Reader::keep_numbers_taken(doc, &pdf, naming) < displaced.size())
      return refuse(displaced.front().first);
  }
  for (auto& [id, reading] : displaced) {
    const ObjectId own = doc.add_object(std::move(reading));
    TW_WARN(kTarget, "object {} {} kept as object {}: another generation holds its number",
            id.number, id.generation, own.number);
    moved.emplace(id, own);
  }
  // The readings taken name the read side's identifiers; every object and the
  // trailer name the moved generations' new numbers.
  for (const auto& [from, to] : moved) doc.moved_generations.insert_or_assign(from, to);
  std::set<ObjectId> taken_ids;
  for (const ObjectId& id : differing) taken_ids.insert(held_as(doc, id));
  const auto rewrite = [&](ObjectId r) { return Object(held_as(doc, r)); };
  const auto rewrite_moved = [&](ObjectId r) {
    const auto m = moved.find(r);
    return Object(m == moved.end() ? r : m->second);
  };
  for (const ObjectId& id : taken_ids) rewrite_references(doc.objects.at(id), rewrite);
  if (moved.empty()) return !differing.empty();
  for (auto& [id, object] : doc.objects)
    if (!taken_ids.contains(id)) rewrite_references(object, rewrite_moved);
  for (auto& [key, value] : doc.trailer) rewrite_references(value, rewrite_moved);
  return true;
}

}  // namespace

Result<void> take_reader_objects(Document& doc, const ps::Pdf& pdf) {
  const bool settled = holds_shown_pages(pdf, doc);
  MARDO_TRY(taken, take_differing(doc, pdf, settled));
  // A reading taken that gives other pages (a node's kids, a page read as a
  // node) unsettles the tree the walk left uncompared: the load replaces it,
  // so its nodes are walked again, compared in full.
  if (taken && settled && !holds_shown_pages(pdf, doc)) {
    if (auto again = take_differing(doc, pdf, false); !again)
      return std::unexpected(std::move(again.error()));
  }
  return {};
}

}  // namespace tarnwick_mardo
