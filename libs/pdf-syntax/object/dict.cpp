#include "pdf-syntax/object/dict.hpp"

#include <algorithm>
#include <array>
#include <initializer_list>
#include <memory>
#include <random>

#include "pdf-syntax/object/array.hpp"
#include "pdf-syntax/object/object.hpp"
#include "pdf-syntax/xref/xref.hpp"
#include "support/siphash.hpp"

namespace pdf_syntax {

// The entries sit in the same heap block as the record, right after the
// shared pointer's control block: a dictionary read costs one allocation.
class EntrySlots {
 public:
  using Entry = std::pair<Name, size_t>;  // key, value offset within data
  EntrySlots() = default;
  explicit EntrySlots(Entry* room) : data_(room) {}
  EntrySlots(const EntrySlots&) = delete;
  EntrySlots& operator=(const EntrySlots&) = delete;
  ~EntrySlots() { std::destroy(begin(), end()); }

  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  Entry& operator[](size_t i) { return data_[i]; }
  const Entry& operator[](size_t i) const { return data_[i]; }
  Entry* begin() { return data_; }
  Entry* end() { return data_ + size_; }
  const Entry* begin() const { return data_; }
  const Entry* end() const { return data_ + size_; }
  // Within the capacity the record was made with (one slot per key read).
  void emplace_back(Name key, size_t offset) {
    std::construct_at(data_ + size_, std::move(key), offset);
    ++size_;
  }

 private:
  Entry* data_ = nullptr;
  size_t size_ = 0;
};

struct Dict::Repr {
  ReaderContext ctx;
  Bytes data;
  EntrySlots entries;
  std::vector<uint32_t> index;  // open addressing over entries (large maps)
  uint64_t seed = 0;

  Repr() = default;
  // `*room` is read here, after the allocator has set it.
  explicit Repr(EntrySlots::Entry* const* room) : entries(*room) {}
};

namespace {

// Small maps are searched linearly; larger ones get a hash index.
constexpr size_t kLinearMax = 12;

// Allocates the shared record's block with room for `slots` entries after it
// and tells where that room starts.
template <class T>
struct TailAllocator {
  using value_type = T;
  size_t slots = 0;
  EntrySlots::Entry** room = nullptr;

  TailAllocator(size_t n, EntrySlots::Entry** out) : slots(n), room(out) {}
  template <class U>
  TailAllocator(const TailAllocator<U>& o) : slots(o.slots), room(o.room) {}

  static size_t head(size_t n) {
    constexpr size_t a = alignof(EntrySlots::Entry);
    return (n * sizeof(T) + a - 1) / a * a;
  }
  T* allocate(size_t n) {
    auto* p = static_cast<uint8_t*>(::operator new(head(n) + slots * sizeof(EntrySlots::Entry)));
    *room = reinterpret_cast<EntrySlots::Entry*>(p + head(n));
    return reinterpret_cast<T*>(p);
  }
  void deallocate(T* p, size_t) { ::operator delete(p); }
  template <class U>
  bool operator==(const TailAllocator<U>& o) const {
    return slots == o.slots;
  }
};

std::shared_ptr<Dict::Repr> make_repr(size_t slots) {
  if (slots == 0) return std::make_shared<Dict::Repr>();
  EntrySlots::Entry* room = nullptr;
  return std::allocate_shared<Dict::Repr>(TailAllocator<Dict::Repr>(slots, &room), &room);
}

uint64_t thread_seed() {
  thread_local uint64_t state = [] {
    std::random_device rd;
    return (uint64_t(rd()) << 32) ^ rd() ^ 0x9E3779B97F4A7C15ULL;
  }();
  state += 0x9E3779B97F4A7C15ULL;
  uint64_t z = state;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
  return z ^ (z >> 31);
}

// Keyed per map, so that crafted keys cannot force collisions.
uint64_t hash_bytes(std::string_view s, uint64_t seed) {
  support::SipHasher13 h(seed, 0);
  h.write(s);
  return h.finish64();
}

class MapBuilder {
 public:
  explicit MapBuilder(Dict::Repr& r) : r_(r) {}

  void insert(Name key, size_t offset) {
    std::string_view k = key.bytes_text();
    if (r_.index.empty()) {
      for (auto& e : r_.entries)
        if (e.first.bytes_text() == k) {
          e.second = offset;
          return;
        }
      r_.entries.emplace_back(std::move(key), offset);
      if (r_.entries.size() > kLinearMax) rebuild(64);
      return;
    }
    size_t mask = r_.index.size() - 1;
    size_t pos = hash_bytes(k, r_.seed) & mask;
    while (r_.index[pos] != 0) {
      auto& e = r_.entries[r_.index[pos] - 1];
      if (e.first.bytes_text() == k) {
        e.second = offset;
        return;
      }
      pos = (pos + 1) & mask;
    }
    r_.entries.emplace_back(std::move(key), offset);
    r_.index[pos] = static_cast<uint32_t>(r_.entries.size());
    if (r_.entries.size() * 2 > r_.index.size()) rebuild(r_.index.size() * 2);
  }

 private:
  void rebuild(size_t cap) {
    if (!r_.seed) r_.seed = thread_seed() | 1;
    r_.index.assign(cap, 0);
    size_t mask = cap - 1;
    for (size_t i = 0; i < r_.entries.size(); ++i) {
      size_t pos = hash_bytes(r_.entries[i].first.bytes_text(), r_.seed) & mask;
      while (r_.index[pos] != 0) pos = (pos + 1) & mask;
      r_.index[pos] = static_cast<uint32_t>(i + 1);
    }
  }
  Dict::Repr& r_;
};

// Skips one dictionary value at the cursor; outside content streams a
// reference is tried first so that its generation and R are not taken as keys.
bool skip_value(Reader& r, bool in_content_stream) {
  size_t v = r.offset;
  if (!in_content_stream) {
    if (ObjRef::skip(r, false)) return true;
    r.offset = v;
  }
  if (skip_any_object(r, in_content_stream)) return true;
  r.offset = v;
  return false;
}

}  // namespace

Dict::Dict() {
  // Every stream has an empty parameter dictionary a filter: they share one
  // context (copied on write like any other) rather than allocate one each.
  static const ReaderContext kEmptyContext = ReaderContext::create(XRef::dummy(), false);
  auto r = std::make_shared<Repr>();
  r->ctx = kEmptyContext;
  repr_ = std::move(r);
}

std::optional<Dict> Dict::read(Reader& r, const ReaderContext& ctx) {
  return read_inner(r, ctx, "<<", ">>");
}

std::optional<Dict> Dict::read_inner(Reader& r, const ReaderContext& ctx, std::string_view open,
                                     std::string_view close) {
  const size_t s = r.offset;
  if (s > r.data.size()) return std::nullopt;
  if (!open.empty()) {
    if (!r.starts_with(open)) return std::nullopt;
    r.advance(open.size());
  }
  // Keys are found first and decoded once the record is sized for them; a
  // dictionary that does not read allocates nothing.
  struct Found {
    size_t key_start, key_end, value;
  };
  constexpr size_t kOnStack = 16;
  std::array<Found, kOnStack> on_stack;
  std::vector<Found> more;
  size_t count = 0;
  const bool in_cs = ctx.in_content_stream();
  for (;;) {
    r.skip_white_spaces_and_comments();
    if (r.forward_tag(close)) break;
    const size_t k = r.offset;
    if (!skip_name_like(r, true)) {
      r.offset = k;
      if (open.empty()) return std::nullopt;
      if (!Object::read(r, ctx)) {
        r.offset = k;
        return std::nullopt;
      }
      continue;
    }
    const size_t key_end = r.offset;
    r.skip_white_spaces_and_comments();
    const Found f{k + 1, key_end, r.offset - s};
    // A key whose value is a bare word (a number run into a stray byte, say),
    // which no reader takes a value from, is dropped, as other readers drop it.
    if (!skip_value(r, in_cs)) {
      if (in_cs || !skip_bare_word(r)) return std::nullopt;
      continue;
    }
    if (count < kOnStack) {
      on_stack[count] = f;
    } else {
      if (more.empty()) more.assign(on_stack.begin(), on_stack.end());
      more.push_back(f);
    }
    ++count;
  }
  auto repr = make_repr(count);
  MapBuilder map(*repr);
  const Found* found = count <= kOnStack ? on_stack.data() : more.data();
  for (size_t i = 0; i < count; ++i)
    map.insert(Name::create(r.range(found[i].key_start, found[i].key_end)), found[i].value);
  repr->ctx = ctx;
  repr->data = r.range(s, r.offset);
  return Dict(std::shared_ptr<const Repr>(std::move(repr)));
}

bool Dict::skip(Reader& r, bool in_content_stream) {
  if (!r.starts_with("<<")) return false;
  r.advance(2);
  for (;;) {
    r.skip_white_spaces_and_comments();
    if (r.forward_tag(">>")) return true;
    const size_t k = r.offset;
    if (!skip_name_like(r, true)) {
      r.offset = k;
      if (!skip_any_object(r, in_content_stream)) {
        r.offset = k;
        return false;
      }
      continue;
    }
    r.skip_white_spaces_and_comments();
    if (!skip_value(r, in_content_stream) && (in_content_stream || !skip_bare_word(r)))
      return false;
  }
}

size_t Dict::len() const { return repr_->entries.size(); }
Bytes Dict::data() const { return repr_->data; }
const ReaderContext& Dict::ctx() const { return repr_->ctx; }

size_t Dict::find(std::string_view key) const {
  const Repr& r = *repr_;
  if (r.entries.empty()) return kNone;
  if (r.index.empty()) {
    for (size_t i = 0; i < r.entries.size(); ++i)
      if (r.entries[i].first.bytes_text() == key) return i;
    return kNone;
  }
  size_t mask = r.index.size() - 1;
  size_t pos = hash_bytes(key, r.seed) & mask;
  while (uint32_t slot = r.index[pos]) {
    if (r.entries[slot - 1].first.bytes_text() == key) return slot - 1;
    pos = (pos + 1) & mask;
  }
  return kNone;
}

Reader Dict::value_reader(size_t index) const {
  const Repr& r = *repr_;
  return Reader(r.data.subspan(r.entries[index].second));
}

namespace {

// A lazy dictionary as the signature rule reads it.
class SignatureView {
 public:
  explicit SignatureView(Dict d) : d_(std::move(d)) {}
  bool has(std::string_view key) const { return d_.contains_key(key); }
  bool name_is(std::string_view key, std::string_view value) const {
    auto n = d_.get<Name>(key);
    return n && n->bytes_text() == value;
  }
  std::optional<SignatureView> parent() const {
    auto p = d_.get<Dict>("Parent");
    if (!p) return std::nullopt;
    return SignatureView(std::move(*p));
  }

 private:
  Dict d_;
};

}  // namespace

std::optional<ReaderContext> Dict::value_ctx(size_t index) const {
  const ReaderContext& c = ctx();
  // Only decryption tells the contexts apart.
  if (c.is_detached() || !c.xref().decryptor()) return std::nullopt;
  const std::string_view key = repr_->entries[index].first.bytes_text();
  const SignatureView self(*this);
  const signature::Road road = signature::road_of(c.road(), key, self);
  // Only a string written in place: one by reference is its own object,
  // decrypted as such, as the editable model holds it.
  const auto direct_string = [&] {
    const Reader r = value_reader(index);
    return r.starts_with("(") || (r.starts_with("<") && !r.starts_with("<<"));
  };
  const bool clear = signature::stored_in_clear(key) && direct_string() &&
                     signature::is_signature_value(c.road(), self);
  if (!clear && road == c.road()) return std::nullopt;
  ReaderContext out = c;
  out.set_road(road);
  if (clear) out.set_decryption_suppressed(true);
  return out;
}

std::optional<ObjRef> Dict::get_ref(std::string_view key) const {
  size_t i = find(key);
  if (i == kNone) return std::nullopt;
  Reader r = value_reader(i);
  return ObjRef::read(r, ctx());
}

std::vector<std::reference_wrapper<const Name>> Dict::keys() const {
  std::vector<std::reference_wrapper<const Name>> out;
  out.reserve(repr_->entries.size());
  for (const auto& e : repr_->entries) out.emplace_back(e.first);
  return out;
}

Dict::Entries Dict::entries() const {
  // Indices sorted by key: no copy of the keys, and each value is read from
  // its slot without a lookup.
  const auto& entries = repr_->entries;
  Entries e;
  e.dict_ = this;
  e.order_.resize(entries.size());
  for (size_t i = 0; i < entries.size(); ++i) e.order_[i] = static_cast<uint32_t>(i);
  std::sort(e.order_.begin(), e.order_.end(), [&](uint32_t a, uint32_t b) {
    return entries[a].first.bytes_text() < entries[b].first.bytes_text();
  });
  return e;
}

std::optional<std::pair<Name, MaybeRef<Object>>> Dict::Entries::next() {
  while (pos_ < order_.size()) {
    const uint32_t i = order_[pos_++];
    Reader r = dict_->value_reader(i);
    const auto special = dict_->value_ctx(i);
    if (auto v = MaybeRef<Object>::read(r, special ? *special : dict_->ctx()))
      return std::pair{dict_->repr_->entries[i].first, std::move(*v)};
  }
  return std::nullopt;
}

std::string debug_string(const Dict& d, bool pretty) {
  const auto& entries = d.repr_->entries;
  if (entries.empty()) return "Dict";
  std::string out = pretty ? "Dict {\n" : "Dict { ";
  // Values are read afresh with a detached context: references are shown,
  // not followed, and strings are not decrypted.
  const ReaderContext detached = ReaderContext::detached(false);
  for (size_t i = 0; i < entries.size(); ++i) {
    Reader r = d.value_reader(i);
    auto v = MaybeRef<Object>::read(r, detached);
    std::string value = v ? debug_string(*v) : "\"<parse error>\"";
    std::string name = debug_quoted(entries[i].first.as_str());
    if (pretty) {
      out += "    " + name + ": " + value + ",\n";
    } else {
      if (i) out += ", ";
      out += name + ": " + value;
    }
  }
  out += pretty ? "}" : " }";
  return out;
}

}  // namespace pdf_syntax
