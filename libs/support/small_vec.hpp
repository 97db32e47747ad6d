// A vector with inline room for its first N elements.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <span>
#include <type_traits>

namespace support {

// Vector with N inline elements (T trivially copyable): short operand,
// colour and function-value lists allocate nothing.
template <typename T, std::size_t N>
class SmallVec {
  // grow(), assign() and take() move elements with memcpy or plain assignment and run no
  // destructors, which is only right for trivially copyable types. Default construction is needed
  // because inline_ and the heap array hold real T objects beyond size_.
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
  // Can be noexcept because take() never allocates here: a source without a heap block holds at
  // most N elements, and these fit in inline_.
  SmallVec(SmallVec&& o) noexcept { take(o); }
  SmallVec& operator=(const SmallVec& o) {
    if (this != &o) {
      // Emptying first means a grow() inside assign() has no old elements to copy. It would also
      // lose the contents on self-assignment, hence the check above.
      clear();
      assign(o.begin(), o.end());
    }
    return *this;
  }
  SmallVec& operator=(SmallVec&& o) noexcept {
    if (this != &o) {
      // Both resets come before take(): with heap_ null and cap_ back at N, a short source lands
      // in inline_.
      heap_.reset();
      cap_ = N;
      take(o);
    }
    return *this;
  }

  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  // The address changes when the vector first outgrows inline_ and at each later grow(), so
  // pointers, iterators and spans taken earlier do not survive growth.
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
  operator std::span<const T>() const { return {data(), size_}; }

  void push_back(const T& v) {
    if (size_ == cap_) {
      T copy = v;  // v may live in this vector
      // With N = 4, the fifth push moves to a heap block of 8, the ninth to one of 16.
      grow(cap_ * 2);
      data()[size_++] = copy;
      return;
    }
    data()[size_++] = v;
  }
  // Needs a non-empty vector, as size_ is unsigned and would wrap below zero.
  void pop_back() { --size_; }
  // Keeps the heap block and its capacity for reuse.
  void clear() { size_ = 0; }
  void truncate(std::size_t n) { size_ = std::min(size_, n); }
  void resize(std::size_t n, const T& v = T{}) {
    if (n > cap_) grow(n);
    // Writes only the added slots: going from 2 to 5 elements fills indexes 2 to 4. When n is
    // smaller the loop does nothing and the size just drops.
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
    // Must run before size_ changes, since grow() copies size_ elements out of the old storage.
    if (n > cap_) grow(n);
    if (n != 0) std::memcpy(data(), first, n * sizeof(T));
    size_ = n;
  }
  void grow(std::size_t cap) {
    cap = std::max(cap, N + 1);
    auto fresh = std::make_unique_for_overwrite<T[]>(cap);
    // Reads through data() while it still points at the old storage; replacing heap_ on the next
    // line frees the old block.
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
    // Leaves the source empty and back on its inline storage, so it can be filled again.
    o.size_ = 0;
    o.cap_ = N;
  }

  T inline_[N]{};
  std::unique_ptr<T[]> heap_;
  std::size_t size_ = 0;
  // Equals N while heap_ is null and exceeds N once a heap block is held.
  std::size_t cap_ = N;
};

}  // namespace support
