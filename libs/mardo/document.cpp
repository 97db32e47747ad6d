#include "mardo/document.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <set>

namespace tarnwick_mardo {

namespace {
// Kid entries a walk looks at beyond one per object, for trees that list a
// node or page more than once; the read-only model bounds its walk alike.
constexpr std::size_t kRepeatedKids = 300'000;

// What `value` names after one lookup, as the reader reads a value given by
// reference; none where no object has the number.
const Object* named_once(const Document& doc, const Object& value) {
  const ObjectId* id = value.reference();
  if (!id) return &value;
  auto it = doc.objects.find(*id);
  return it == doc.objects.end() ? nullptr : &it->second;
}

// A number as the reader reads one where `value` stands: the reader reads
// the object a reference names in place, so a reference there gives its
// object number.
std::optional<double> number_in_place(const Document& doc, const Object& value) {
  const Object* v = named_once(doc, value);
  if (!v) return std::nullopt;
  if (const ObjectId* id = v->reference()) return static_cast<double>(id->number);
  return v->number();
}
}  // namespace

std::optional<std::int32_t> rotate_taken(const Document& doc, const Dictionary& dict) {
  const Object* value = dict.find("Rotate");
  const auto n = value ? number_in_place(doc, *value) : std::nullopt;
  if (!n || !(std::trunc(*n) >= std::numeric_limits<std::int32_t>::min() &&
              std::trunc(*n) <= std::numeric_limits<std::int32_t>::max()))
    return std::nullopt;
  return static_cast<std::int32_t>(std::trunc(*n));
}

bool reader_takes(const Document& doc, const Dictionary& dict, std::string_view key) {
  const Object* value = dict.find(key);
  if (!value) return false;
  if (key == "Resources") return true;
  if (key == "Rotate") return rotate_taken(doc, dict).has_value();
  const Object* named = named_once(doc, *value);
  const Array* box = named ? named->array() : nullptr;
  if (!box || box->size() < 4) return false;
  return std::all_of(box->begin(), box->begin() + 4,
                     [&](const Object& o) { return number_in_place(doc, o).has_value(); });
}

Bytes Document::default_binary_mark() { return Bytes{0xBB, 0xAD, 0xC0, 0xDE}; }

Result<std::pair<std::optional<ObjectId>, const Object*>> Document::dereference(
    const Object& object) const {
  const Object* current = &object;
  std::optional<ObjectId> id;
  int lookups = 0;
  while (const ObjectId* r = current->reference()) {
    if (lookups == kMaxDereference)
      return std::unexpected(Error::simple(ErrorKind::ReferenceLimit));
    ++lookups;
    auto it = objects.find(*r);
    if (it == objects.end()) return std::unexpected(Error::with_id(ErrorKind::ObjectNotFound, *r));
    id = *r;
    current = &it->second;
  }
  return std::pair{id, current};
}

Result<const Object*> Document::get_object(ObjectId id) const {
  MARDO_TRY(found, dereference(Object(id)));
  return found.second;
}

Result<Object*> Document::get_object_mut(ObjectId id) {
  MARDO_TRY(found, get_object(id));
  return const_cast<Object*>(found);
}

Result<const Dictionary*> Document::get_dictionary(ObjectId id) const {
  MARDO_TRY(o, get_object(id));
  return o->as_dict();
}

Result<Dictionary*> Document::get_dictionary_mut(ObjectId id) {
  MARDO_TRY(d, get_dictionary(id));
  return const_cast<Dictionary*>(d);
}

Result<const Object*> get_deref(const Dictionary& dict, std::string_view key, const Document& doc) {
  MARDO_TRY(value, dict.get(key));
  MARDO_TRY(found, doc.dereference(*value));
  return found.second;
}

Result<const Dictionary*> Document::catalog() const {
  MARDO_TRY(root, trailer.get("Root"));
  MARDO_TRY(id, root->as_reference());
  return get_dictionary(id);
}

PageTreeIter::PageTreeIter(const Document& doc) : doc_(&doc) {
  path_.reserve(32);
  auto catalog = doc.catalog();
  if (!catalog) return;
  catalog_ = *doc.trailer.find("Root")->reference();
  const Object* pages = (*catalog)->find("Pages");
  if (!pages || !pages->reference()) return;
  if (const Array* k = kids(doc, *pages->reference()))
    path_.push_back(List{*pages->reference(), *k, 0});
  budget_ = doc.objects.size() + kRepeatedKids;
}

const Array* PageTreeIter::kids(const Document& doc, ObjectId node) {
  auto dict = doc.get_dictionary(node);
  if (!dict) return nullptr;
  auto value = get_deref(**dict, "Kids", doc);
  return value ? (*value)->array() : nullptr;
}

PageTreeKid PageTreeKid::of(const Document& doc, ObjectId id) {
  auto dict = doc.get_dictionary(id);
  if (!dict) return {};
  auto type = (*dict)->get_type();
  const Array* kids = type && *type == "Page" ? nullptr : PageTreeIter::kids(doc, id);
  if ((type && *type == "Pages") || kids) return {Kind::Node, kids};
  return {Kind::Page, nullptr};
}

std::vector<ObjectId> PageTreeIter::ancestors() const {
  std::vector<ObjectId> out;
  out.reserve(path_.size());
  for (const List& l : path_) out.push_back(l.node);
  return out;
}

bool PageTreeIter::on_path(ObjectId id) const {
  return std::any_of(path_.begin(), path_.end(), [&](const List& l) { return l.node == id; });
}

std::optional<ObjectId> PageTreeIter::next() {
  while (!path_.empty()) {
    List& list = path_.back();
    if (list.next >= list.items.size()) {
      path_.pop_back();
      continue;
    }
    if (budget_ == 0) {
      path_.clear();
      cut_short_ = true;
      return std::nullopt;
    }
    --budget_;
    const ObjectId* id = list.items[list.next++].reference();
    if (!id || *id == catalog_ || on_path(*id)) continue;
    const PageTreeKid kid = PageTreeKid::of(*doc_, *id);
    if (kid.kind == PageTreeKid::Kind::Page) return *id;
    // A node without /Kids holds nothing.
    if (!kid.kids) continue;
    if (path_.size() <= kMaxPageTreeDepth)
      path_.push_back(List{*id, *kid.kids, 0});
    else
      cut_short_ = true;
  }
  return std::nullopt;
}

std::optional<ObjectId> Document::page_tree_root() const {
  auto found = catalog();
  if (!found) return std::nullopt;
  const Object* pages = (*found)->find("Pages");
  if (!pages || !pages->reference() || !PageTreeIter::kids(*this, *pages->reference()))
    return std::nullopt;
  return *pages->reference();
}

std::map<std::uint32_t, ObjectId> Document::get_pages() const {
  std::map<std::uint32_t, ObjectId> pages;
  PageTreeIter it(*this);
  std::uint32_t n = 0;
  while (auto id = it.next()) pages.emplace(++n, *id);
  return pages;
}

bool Document::page_tree_cut_short() const {
  PageTreeIter it(*this);
  while (it.next()) {
  }
  return it.cut_short();
}

std::vector<ObjectId> Document::get_page_contents(ObjectId page) const {
  auto dict = get_dictionary(page);
  if (!dict) return {};
  const Object* contents = (*dict)->find("Contents");
  if (!contents) return {};
  std::vector<ObjectId> out;
  // Arrays nest at any depth; one held in an object is entered once, so a
  // /Contents that reaches itself again ends.
  std::set<ObjectId> entered;
  std::vector<const Object*> pending{contents};  // last first
  while (!pending.empty()) {
    const Object* o = pending.back();
    pending.pop_back();
    const Array* array = o->array();
    if (const ObjectId* r = o->reference()) {
      // The id the chain of references ends at, so that two pages naming one
      // stream through different references are seen to share it.
      auto found = dereference(*o);
      if (!found) {
        out.push_back(*r);
        continue;
      }
      const ObjectId at = found->first.value_or(*r);
      if (!found->second->array()) {
        out.push_back(at);
        continue;
      }
      if (!entered.insert(at).second) continue;
      array = found->second->array();
    }
    if (!array) continue;
    for (auto it = array->rbegin(); it != array->rend(); ++it) pending.push_back(&*it);
  }
  return out;
}

Bytes Document::get_page_content(ObjectId page) const {
  Bytes out;
  bool first = true;
  for (const ObjectId id : get_page_contents(page)) {
    auto object = get_object(id);
    if (!object) continue;
    const Stream* s = (*object)->stream();
    if (!s) continue;
    // A line feed between streams keeps an operator at the end of one stream
    // from running into an operand at the start of the next.
    if (!first) out.push_back('\n');
    first = false;
    const Bytes data = s->decoded_or_stored();
    out.insert(out.end(), data.begin(), data.end());
  }
  return out;
}

ObjectId Document::add_object(Object object) {
  // Numbers above kMaxObjectNumber are taken here and renumbered on save;
  // only past the last one is a gap below taken.
  std::uint32_t number = max_id + 1;
  if (max_id == std::numeric_limits<std::uint32_t>::max()) {
    number = 1;
    for (const auto& [id, held] : objects) {
      if (id.number > number) break;
      number = id.number + 1;
    }
  } else {
    ++max_id;
  }
  const ObjectId id{number, 0};
  objects.insert_or_assign(id, std::move(object));
  return id;
}

namespace {
// Rewrites the references within `object` through `numbers`; one to no
// object reads as null and is written so.
void renumber_references(Object& object, const std::map<ObjectId, ObjectId>& numbers) {
  rewrite_references(object, [&](ObjectId r) {
    const auto it = numbers.find(r);
    return it == numbers.end() ? Object() : Object(it->second);
  });
}
}  // namespace

Result<void> Document::renumber_densely() {
  // One number stays free for an encryption dictionary a save may add.
  if (objects.size() >= kMaxObjectNumber)
    return std::unexpected(Error::too_many_objects(objects.size(), kMaxObjectNumber - 1));
  std::map<ObjectId, ObjectId> numbers;
  std::uint32_t n = 0;
  for (const auto& [id, object] : objects)
    numbers.emplace_hint(numbers.end(), id, ObjectId{++n, 0});
  std::map<ObjectId, Object> renumbered;
  for (auto& [id, object] : objects) {
    renumber_references(object, numbers);
    renumbered.emplace_hint(renumbered.end(), numbers.find(id)->second, std::move(object));
  }
  objects = std::move(renumbered);
  for (auto& [key, value] : trailer) renumber_references(value, numbers);
  if (encryption_state) encryption_state->dictionary_id.reset();
  max_id = n;
  return {};
}

}  // namespace tarnwick_mardo
