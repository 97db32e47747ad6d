#include "mardo/document.hpp"

#include <set>

namespace tarnwick_mardo {

namespace {
constexpr std::size_t kMaxPendingLists = 256;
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
  stack_.reserve(32);
  auto catalog = doc.catalog();
  if (!catalog) return;
  const Object* pages = (*catalog)->find("Pages");
  if (!pages || !pages->reference()) return;
  if (auto k = kids(doc, *pages->reference())) kids_ = List{std::move(*k), 0};
  budget_ = doc.objects.size();
}

std::optional<std::vector<Object>> PageTreeIter::kids(const Document& doc, ObjectId node) {
  auto dict = doc.get_dictionary(node);
  if (!dict) return std::nullopt;
  auto value = get_deref(**dict, "Kids", doc);
  if (!value) return std::nullopt;
  const Array* a = (*value)->array();
  if (!a) return std::nullopt;
  return *a;
}

std::optional<ObjectId> PageTreeIter::next() {
  while (true) {
    if (!kids_ || kids_->next >= kids_->items.size()) {
      if (stack_.empty()) {
        kids_.reset();
        return std::nullopt;
      }
      kids_ = std::move(stack_.back());
      stack_.pop_back();
      continue;
    }
    if (budget_ == 0) {
      kids_.reset();
      stack_.clear();
      return std::nullopt;
    }
    --budget_;
    const Object& kid = kids_->items[kids_->next++];
    const ObjectId* id = kid.reference();
    if (!id) continue;
    auto dict = doc_->get_dictionary(*id);
    if (!dict) continue;
    auto type = (*dict)->get_type();
    if (!type) continue;
    if (*type == "Pages") {
      if (stack_.size() >= kMaxPendingLists) continue;
      if (kids_->next < kids_->items.size()) stack_.push_back(std::move(*kids_));
      auto k = kids(*doc_, *id);
      kids_.reset();
      if (k) kids_ = List{std::move(*k), 0};
      continue;
    }
    if (*type == "Page") return *id;
  }
}

std::map<std::uint32_t, ObjectId> Document::get_pages() const {
  std::map<std::uint32_t, ObjectId> pages;
  PageTreeIter it(*this);
  std::uint32_t n = 0;
  while (auto id = it.next()) pages.emplace(++n, *id);
  return pages;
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
  ++max_id;
  const ObjectId id{max_id, 0};
  objects.insert_or_assign(id, std::move(object));
  return id;
}

}  // namespace tarnwick_mardo
