/*
 * Implements dictionaries, streams and the checked accessors of Object. A dictionary's entries
 * live in a vector that holds their order, while an optional hash index maps keys to positions in
 * it, so changes to the entries must keep both in step. Key lookups go through position, which
 * uses the index when there is one. The accessors turn a null from the plain getters into an error
 * naming the expected and the found kind.
 */
#include "mardo/object.hpp"

#include <array>

namespace tarnwick_mardo {

namespace {
// The index appears when the 13th entry is added, and removals do not drop it again.
constexpr std::size_t kIndexThreshold = 12;
// Indexed by both Kind and the variant's index, so the order must match the two declarations.
constexpr std::array<std::string_view, 10> kKindNames = {
    "Null",   "Boolean", "Integer",    "Real",   "Name",
    "String", "Array",   "Dictionary", "Stream", "Reference"};
}  // namespace

std::string_view kind_name(Object::Kind kind) { return kKindNames[static_cast<std::size_t>(kind)]; }
std::string_view Object::kind_name() const { return kKindNames[v.index()]; }

// Positions are the same in the copy, but the index is uniquely owned and has to be built anew.
Dictionary::Dictionary(const Dictionary& other) : entries_(other.entries_) {
  if (other.index_) rebuild_index();
}

Dictionary& Dictionary::operator=(const Dictionary& other) {
  // Without this check, self-assignment would reset the index and then find none to rebuild.
  if (this != &other) {
    entries_ = other.entries_;
    index_.reset();
    if (other.index_) rebuild_index();
  }
  return *this;
}

Dictionary::~Dictionary() = default;

// Order counts: equal entries in a different sequence compare unequal. The index is ignored.
bool operator==(const Dictionary& a, const Dictionary& b) { return a.entries_ == b.entries_; }

void Dictionary::rebuild_index() {
  index_ = std::make_unique<std::unordered_map<std::string, std::uint32_t>>();
  index_->reserve(entries_.size() * 2);
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    // For a repeated key emplace keeps the first position, the one a linear search would find.
    index_->emplace(entries_[i].first, static_cast<std::uint32_t>(i));
  }
}

std::ptrdiff_t Dictionary::position(std::string_view key) const {
  if (index_) {
    // Heterogeneous lookup needs C++20 transparent hashing; a temporary key is cheap here.
    auto it = index_->find(std::string(key));
    return it == index_->end() ? -1 : static_cast<std::ptrdiff_t>(it->second);
  }
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    if (entries_[i].first == key) return static_cast<std::ptrdiff_t>(i);
  }
  return -1;
}

const Object* Dictionary::find(std::string_view key) const {
  const auto p = position(key);
  return p < 0 ? nullptr : &entries_[static_cast<std::size_t>(p)].second;
}

// The pointer leads into entries_, so adding or removing entries can invalidate it.
Object* Dictionary::find(std::string_view key) {
  const auto p = position(key);
  return p < 0 ? nullptr : &entries_[static_cast<std::size_t>(p)].second;
}

Result<const Object*> Dictionary::get(std::string_view key) const {
  if (const Object* o = find(key)) return o;
  return std::unexpected(Error::dict_key(lossy_utf8(key)));
}

Result<Object*> Dictionary::get_mut(std::string_view key) {
  if (Object* o = find(key)) return o;
  return std::unexpected(Error::dict_key(lossy_utf8(key)));
}

void Dictionary::set(std::string_view key, Object value) {
  const auto p = position(key);
  if (p >= 0) {
    // Replacing a value keeps the entry's place in the order and needs no index update.
    entries_[static_cast<std::size_t>(p)].second = std::move(value);
    return;
  }
  entries_.emplace_back(std::string(key), std::move(value));
  if (index_) {
    index_->emplace(entries_.back().first, static_cast<std::uint32_t>(entries_.size() - 1));
  } else if (entries_.size() > kIndexThreshold) {
    rebuild_index();
  }
}

std::optional<Object> Dictionary::remove(std::string_view key) {
  const auto p = position(key);
  if (p < 0) return std::nullopt;
  const auto i = static_cast<std::size_t>(p);
  Object value = std::move(entries_[i].second);
  // Must come before the slot is overwritten, as the key is read from it.
  if (index_) index_->erase(entries_[i].first);
  if (i + 1 != entries_.size()) {
    // The last entry fills the gap: removing B from A, B, C, D leaves A, D, C, and D's index
    // position changes from 3 to 1. This avoids shifting entries but alters their order.
    entries_[i] = std::move(entries_.back());
    if (index_) (*index_)[entries_[i].first] = static_cast<std::uint32_t>(i);
  }
  entries_.pop_back();
  return value;
}

// Without a /Type that is a name, the mere presence of /Linearized decides, whatever its value. If
// that is missing too, the error names Linearized, not Type.
Result<std::string_view> Dictionary::get_type() const {
  if (const Object* t = find("Type")) {
    if (const Name* n = t->name()) return std::string_view(n->bytes);
  }
  MARDO_TRY(linearized, get("Linearized"));
  (void)linearized;
  return std::string_view("Linearized");
}

bool Dictionary::has_type(std::string_view type) const {
  const Object* t = find("Type");
  if (!t) return false;
  const Name* n = t->name();
  return n && n->bytes == type;
}

Stream Stream::make(Dictionary dict, Bytes content) {
  Stream s{std::move(dict), std::move(content), true};
  s.dict.set("Length", static_cast<std::int64_t>(s.content.size()));
  return s;
}

// Leaves /Filter and /DecodeParms alone, so the caller must make them agree with the new bytes.
void Stream::set_content(Bytes bytes) {
  content = std::move(bytes);
  dict.set("Length", static_cast<std::int64_t>(content.size()));
}

// The view borrows from this object and must not outlive its string.
Result<std::string_view> Object::as_str() const {
  if (const String* s = str()) return std::string_view(s->bytes);
  return std::unexpected(Error::object_type("String", kind_name()));
}

Result<std::string_view> Object::as_name() const {
  if (const Name* n = name()) return std::string_view(n->bytes);
  return std::unexpected(Error::object_type("Name", kind_name()));
}

// A Real is refused even when its value is whole; number() accepts both.
Result<std::int64_t> Object::as_i64() const {
  if (const auto* i = integer()) return *i;
  return std::unexpected(Error::object_type("Integer", kind_name()));
}

Result<const Array*> Object::as_array() const {
  if (const Array* a = array()) return a;
  return std::unexpected(Error::object_type("Array", kind_name()));
}

// A stream does not count as a dictionary here, whereas type_name accepts either.
Result<const Dictionary*> Object::as_dict() const {
  if (const Dictionary* d = dict()) return d;
  return std::unexpected(Error::object_type("Dictionary", kind_name()));
}

Result<const Stream*> Object::as_stream() const {
  if (const Stream* s = stream()) return s;
  return std::unexpected(Error::object_type("Stream", kind_name()));
}

Result<ObjectId> Object::as_reference() const {
  if (const ObjectId* r = reference()) return *r;
  return std::unexpected(Error::object_type("Reference", kind_name()));
}

Result<std::string_view> Object::type_name() const {
  if (const Dictionary* d = dict()) return d->get_type();
  if (const Stream* s = stream()) return s->dict.get_type();
  return std::unexpected(Error::object_type("Dictionary or Stream", kind_name()));
}

}  // namespace tarnwick_mardo
