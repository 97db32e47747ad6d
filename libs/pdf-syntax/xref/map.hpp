// The object map: identifier -> entry, a flat open-addressing table (one
// allocation, no per-entry nodes). Entries are only added or replaced.
#pragma once

#include <cstdint>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "pdf-syntax/reader.hpp"

namespace pdf_syntax {

struct MapEntry {
  enum class Kind : uint8_t { InUse, Compressed };
  Kind kind = Kind::InUse;
  uint32_t stream = 0;  // Compressed: object number of the object stream
  uint32_t index = 0;   // Compressed: index within it
  uint64_t offset = 0;  // InUse: byte offset of the object's header
  static MapEntry in_use(uint64_t off) { return {Kind::InUse, 0, 0, off}; }
  static MapEntry compressed(uint32_t s, uint32_t i) { return {Kind::Compressed, s, i, 0}; }
  // An entry whose lookup fails and so goes to the repair scan: its offset
  // lies past the end of any file.
  static MapEntry failing() { return in_use(UINT64_MAX); }
  friend bool operator==(const MapEntry&, const MapEntry&) = default;
};

class XRefMap {
 public:
  // Free numbers kept; a free entry costs a stream one byte.
  static constexpr size_t kMaxFreeNumbers = 500000;

  using value_type = std::pair<ObjectIdentifier, MapEntry>;

  class const_iterator {
   public:
    const value_type& operator*() const { return map_->slots_[i_].kv; }
    const value_type* operator->() const { return &map_->slots_[i_].kv; }
    const_iterator& operator++() {
      ++i_;
      skip();
      return *this;
    }
    friend bool operator==(const const_iterator& a, const const_iterator& b) {
      return a.i_ == b.i_;
    }

   private:
    friend class XRefMap;
    const_iterator(const XRefMap* m, size_t i) : map_(m), i_(i) { skip(); }
    void skip() {
      while (i_ < map_->slots_.size() && !map_->slots_[i_].used) ++i_;
    }
    const XRefMap* map_;
    size_t i_;
  };

  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  const_iterator begin() const { return const_iterator(this, 0); }
  const_iterator end() const { return const_iterator(this, slots_.size()); }

  const_iterator find(ObjectIdentifier id) const {
    if (slots_.empty()) return end();
    size_t mask = slots_.size() - 1;
    for (size_t pos = hash(id) & mask;; pos = (pos + 1) & mask) {
      const Slot& s = slots_[pos];
      if (!s.used) return end();
      if (s.kv.first == id) return const_iterator(this, pos);
    }
  }
  bool contains(ObjectIdentifier id) const { return find(id) != end(); }

  // Inserts or replaces; true when the key is new. The number is in use again.
  bool insert_or_assign(ObjectIdentifier id, MapEntry e) {
    if (!freed_.empty()) freed_.erase(id.obj_number);
    if (id.gen_number != 0 || (!generations_.empty() && generations_.contains(id.obj_number)))
      generations_.insert_or_assign(id.obj_number, id.gen_number);
    return put(id, e);
  }

  // The generation the newest entry for `number` lists, of the numbers an
  // entry lists under a generation other than 0; 0 for any other. Entries
  // are added oldest section first.
  int32_t listed_generation(int32_t number) const {
    const auto it = generations_.find(number);
    return it == generations_.end() ? 0 : it->second;
  }

  // A newer section's free entry for `number`. The free-number rule, the
  // editable load's too: a reference to such a number still reads the older
  // section's object (the free entry records nothing, so its entry stays);
  // nothing else (a scan for page objects) takes it. A newer in-use entry
  // ends it.
  void mark_free(int32_t number) {
    if (number > 0 && freed_.size() < kMaxFreeNumbers) freed_.insert(number);
  }
  bool is_free(int32_t number) const { return freed_.contains(number); }
  // The free numbers of `other`, for a map rebuilt by a scan, which sees no
  // free entries.
  void take_freed(const XRefMap& other) { freed_ = other.freed_; }

  void reserve(size_t n) {
    size_t cap = 16;
    while (cap * 3 < n * 4) cap *= 2;
    if (cap > slots_.size()) grow(cap);
  }

 private:
  struct Slot {
    value_type kv;
    bool used = false;
  };
  static size_t hash(ObjectIdentifier id) { return ObjectIdentifierHash{}(id); }
  bool put(ObjectIdentifier id, MapEntry e) {
    if ((size_ + 1) * 4 > slots_.size() * 3) grow(slots_.empty() ? 16 : slots_.size() * 2);
    size_t mask = slots_.size() - 1;
    for (size_t pos = hash(id) & mask;; pos = (pos + 1) & mask) {
      Slot& s = slots_[pos];
      if (!s.used) {
        s.used = true;
        s.kv = {id, e};
        ++size_;
        return true;
      }
      if (s.kv.first == id) {
        s.kv.second = e;
        return false;
      }
    }
  }
  void grow(size_t cap) {
    std::vector<Slot> old = std::move(slots_);
    slots_.assign(cap, Slot{});
    size_ = 0;
    for (const Slot& s : old)
      if (s.used) put(s.kv.first, s.kv.second);
  }
  std::vector<Slot> slots_;
  size_t size_ = 0;
  std::unordered_set<int32_t> freed_;
  std::unordered_map<int32_t, int32_t> generations_;
};

}  // namespace pdf_syntax
