// Small containers of the object layer: a byte buffer that keeps short
// contents inline (names, strings, operators) and a vector with inline room
// for trivially copyable elements (resolution stacks, colour components,
// function values).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <span>
#include <string_view>
#include <type_traits>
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

// Vector with N inline elements (T trivially copyable): short operand,
// colour and function-value lists allocate nothing.
template <typename T, std::size_t N>
class SmallVec {
  static_assert(std::is_trivially_copyable_v<T> && std::is_default_constructible_v<T>);

 public:
  using value_type = T;
  using iterator = T*;
  using const_iterator = const T*;

  SmallVec() = default;
  SmallVec(std::initializer_list<T> init) { assign(init.begin(), init.end()); }
  SmallVec(std::span<const T> s) { assign(s.data(), s.data() + s.size()); }
  SmallVec(std::size_t n, const T& v) { resize(n, v); }
  SmallVec(const SmallVec& o) { assign(o.begin(), o.end()); }
  SmallVec(SmallVec&& o) noexcept { take(o); }
  SmallVec& operator=(const SmallVec& o) {
    if (this != &o) {
      clear();
      assign(o.begin(), o.end());
    }
    return *this;
  }
  SmallVec& operator=(SmallVec&& o) noexcept {
    if (this != &o) {
      heap_.reset();
      cap_ = N;
      take(o);
    }
    return *this;
  }

  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  T* data() { return heap_ ? heap_.get() : inline_; }
  const T* data() const { return heap_ ? heap_.get() : inline_; }
  T* begin() { return data(); }
  T* end() { return data() + size_; }
  const T* begin() const { return data(); }
  const T* end() const { return data() + size_; }
  T& operator[](std::size_t i) { return data()[i]; }
  const T& operator[](std::size_t i) const { return data()[i]; }
  T& front() { return data()[0]; }
  const T& front() const { return data()[0]; }
  T& back() { return data()[size_ - 1]; }
  const T& back() const { return data()[size_ - 1]; }
  bool spilled() const { return heap_ != nullptr; }
  operator std::span<const T>() const { return {data(), size_}; }

  void push_back(const T& v) {
    if (size_ == cap_) {
      T copy = v;  // v may live in this vector
      grow(cap_ * 2);
      data()[size_++] = copy;
      return;
    }
    data()[size_++] = v;
  }
  void pop_back() { --size_; }
  void clear() { size_ = 0; }
  void truncate(std::size_t n) { size_ = std::min(size_, n); }
  void resize(std::size_t n, const T& v = T{}) {
    if (n > cap_) grow(n);
    for (std::size_t i = size_; i < n; ++i) data()[i] = v;
    size_ = n;
  }
  void reserve(std::size_t n) {
    if (n > cap_) grow(n);
  }

  friend bool operator==(const SmallVec& a, const SmallVec& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end());
  }

 private:
  void assign(const T* first, const T* last) {
    const auto n = static_cast<std::size_t>(last - first);
    if (n <= N && !heap_) {
      // Fixed-size copy: cheaper than a call for the common short vectors.
      for (std::size_t i = 0; i < n; ++i) inline_[i] = first[i];
      size_ = n;
      return;
    }
    if (n > cap_) grow(n);
    if (n != 0) std::memcpy(data(), first, n * sizeof(T));
    size_ = n;
  }
  void grow(std::size_t cap) {
    cap = std::max(cap, N + 1);
    auto fresh = std::make_unique_for_overwrite<T[]>(cap);
    if (size_ != 0) std::memcpy(fresh.get(), data(), size_ * sizeof(T));
    heap_ = std::move(fresh);
    cap_ = cap;
  }
  void take(SmallVec& o) {
    if (o.heap_) {
      heap_ = std::move(o.heap_);
      cap_ = o.cap_;
      size_ = o.size_;
    } else {
      assign(o.begin(), o.end());
    }
    o.size_ = 0;
    o.cap_ = N;
  }

  T inline_[N]{};
  std::unique_ptr<T[]> heap_;
  std::size_t size_ = 0;
  std::size_t cap_ = N;
};

}  // namespace pdf_syntax
