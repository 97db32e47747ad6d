// Small containers of the object layer: a byte buffer that keeps short
// contents inline (names, strings, operators) and a vector with inline room
// for trivially copyable elements (resolution stacks).
#pragma once

#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>
#include <vector>

namespace pdf_syntax {

using Bytes = std::span<const uint8_t>;

inline std::string_view as_text(Bytes b) {
  return {reinterpret_cast<const char*>(b.data()), b.size()};
}
inline Bytes as_bytes(std::string_view s) {
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

// Up to 23 bytes inline; more in one heap block owned by the buffer. The
// last byte of the 24 holds the inline length, or 0xFF for the heap form.
class SmallBytes {
 public:
  static constexpr size_t kInline = 23;

  SmallBytes() { raw_[kInline] = 0; }
  explicit SmallBytes(Bytes b) { assign(b); }
  SmallBytes(const SmallBytes& o) { assign(o.view()); }
  SmallBytes(SmallBytes&& o) noexcept {
    std::memcpy(raw_, o.raw_, sizeof(raw_));
    o.raw_[kInline] = 0;
  }
  SmallBytes& operator=(const SmallBytes& o) {
    if (this != &o) {
      release();
      assign(o.view());
    }
    return *this;
  }
  SmallBytes& operator=(SmallBytes&& o) noexcept {
    if (this != &o) {
      release();
      std::memcpy(raw_, o.raw_, sizeof(raw_));
      o.raw_[kInline] = 0;
    }
    return *this;
  }
  ~SmallBytes() { release(); }

  bool on_heap() const { return raw_[kInline] == kHeap; }
  size_t size() const { return on_heap() ? heap().size : raw_[kInline]; }
  bool empty() const { return size() == 0; }
  const uint8_t* data() const { return on_heap() ? heap().ptr : raw_; }
  Bytes view() const { return {data(), size()}; }
  std::string_view text() const { return as_text(view()); }

  void push_back(uint8_t b) {
    if (!on_heap()) {
      size_t n = raw_[kInline];
      if (n < kInline) {
        raw_[n] = b;
        raw_[kInline] = static_cast<uint8_t>(n + 1);
        return;
      }
      Heap h{new uint8_t[64], static_cast<uint32_t>(n), 64};
      std::memcpy(h.ptr, raw_, n);
      set_heap(h);
    }
    Heap h = heap();
    if (h.size == h.cap) {
      uint32_t cap = h.cap > 0x7FFFFFFFu ? 0xFFFFFFFFu : h.cap * 2;
      if (cap == h.size) return;  // 4 GiB cap: drop further bytes
      auto* p = new uint8_t[cap];
      std::memcpy(p, h.ptr, h.size);
      delete[] h.ptr;
      h.ptr = p;
      h.cap = cap;
    }
    h.ptr[h.size++] = b;
    set_heap(h);
  }

  friend bool operator==(const SmallBytes& a, const SmallBytes& b) {
    return a.size() == b.size() &&
           (a.size() == 0 || std::memcmp(a.data(), b.data(), a.size()) == 0);
  }

 private:
  static constexpr uint8_t kHeap = 0xFF;
  struct Heap {
    uint8_t* ptr;
    uint32_t size;
    uint32_t cap;
  };
  Heap heap() const {
    Heap h;
    std::memcpy(&h, raw_, sizeof(h));
    return h;
  }
  void set_heap(const Heap& h) {
    std::memcpy(raw_, &h, sizeof(h));
    raw_[kInline] = kHeap;
  }
  void assign(Bytes b) {
    if (b.size() <= kInline) {
      if (!b.empty()) std::memcpy(raw_, b.data(), b.size());
      raw_[kInline] = static_cast<uint8_t>(b.size());
    } else {
      uint32_t n = b.size() > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(b.size());
      Heap h{new uint8_t[n], n, n};
      std::memcpy(h.ptr, b.data(), n);
      set_heap(h);
    }
  }
  void release() {
    if (on_heap()) delete[] heap().ptr;
    raw_[kInline] = 0;
  }
  alignas(8) uint8_t raw_[kInline + 1];
};
static_assert(sizeof(SmallBytes) == 24);

// Vector with N inline elements; T must be trivially copyable.
template <class T, size_t N>
class SmallVec {
  static_assert(std::is_trivially_copyable_v<T>);

 public:
  SmallVec() = default;
  size_t size() const { return heap_.empty() ? n_ : heap_.size(); }
  bool empty() const { return size() == 0; }
  const T* begin() const { return heap_.empty() ? inline_ : heap_.data(); }
  const T* end() const { return begin() + size(); }
  const T& operator[](size_t i) const { return begin()[i]; }
  void push_back(const T& v) {
    if (heap_.empty() && n_ < N) {
      inline_[n_++] = v;
      return;
    }
    if (heap_.empty()) heap_.assign(inline_, inline_ + n_);
    heap_.push_back(v);
  }

 private:
  T inline_[N]{};
  size_t n_ = 0;
  std::vector<T> heap_;
};

}  // namespace pdf_syntax
