// A byte buffer that keeps short contents inline: names, strings and
// operators of the object layer allocate nothing up to 23 bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>

namespace support {

// Up to 23 bytes inline; more in one heap block owned by the buffer. The
// last byte of the 24 holds the inline length, or 0xFF for the heap form.
class SmallBytes {
 public:
  static constexpr std::size_t kInline = 23;

  SmallBytes() { raw_[kInline] = 0; }
  explicit SmallBytes(std::span<const std::uint8_t> b) { assign(b); }
  SmallBytes(const SmallBytes& o) { assign(o.view()); }
  SmallBytes(SmallBytes&& o) noexcept {
    // The 24 bytes carry either form, heap pointer included. Resetting the source's last byte
    // makes it empty and ends its ownership; otherwise both destructors would delete the same
    // block.
    std::memcpy(raw_, o.raw_, sizeof(raw_));
    o.raw_[kInline] = 0;
  }
  SmallBytes& operator=(const SmallBytes& o) {
    if (this != &o) {
      // Releasing first leaves a valid empty buffer, so nothing is freed twice if the allocation
      // in assign throws. The self check matters because this would destroy the source.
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
  std::size_t size() const { return on_heap() ? heap().size : raw_[kInline]; }
  bool empty() const { return size() == 0; }
  // Inline contents live in the object itself, so a view goes stale when the object moves or dies,
  // and also when push_back reallocates.
  const std::uint8_t* data() const { return on_heap() ? heap().ptr : raw_; }
  std::span<const std::uint8_t> view() const { return {data(), size()}; }
  std::string_view text() const { return {reinterpret_cast<const char*>(data()), size()}; }

  void push_back(std::uint8_t b) {
    if (!on_heap()) {
      std::size_t n = raw_[kInline];
      if (n < kInline) {
        raw_[n] = b;
        raw_[kInline] = static_cast<std::uint8_t>(n + 1);
        return;
      }
      // The 24th byte arrives: the 23 inline ones move to a 64-byte block, and the code below
      // appends the new one.
      Heap h{new std::uint8_t[64], static_cast<std::uint32_t>(n), 64};
      std::memcpy(h.ptr, raw_, n);
      set_heap(h);
    }
    Heap h = heap();
    if (h.size == h.cap) {
      // Doubling a capacity above 0x7FFFFFFF would wrap in 32 bits, so it is clamped to the
      // maximum instead.
      std::uint32_t cap = h.cap > 0x7FFFFFFFu ? 0xFFFFFFFFu : h.cap * 2;
      if (cap == h.size) return;  // 4 GiB cap: drop further bytes
      auto* p = new std::uint8_t[cap];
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
  // Inline lengths end at 23, so this value cannot be mistaken for one.
  static constexpr std::uint8_t kHeap = 0xFF;
  struct Heap {
    std::uint8_t* ptr;
    std::uint32_t size;
    std::uint32_t cap;
  };
  // Returns a copy of the record; changes to it count only once set_heap writes them back.
  Heap heap() const {
    Heap h;
    std::memcpy(&h, raw_, sizeof(h));
    return h;
  }
  void set_heap(const Heap& h) {
    // The record must end before the last byte, which holds the tag; with 8-byte pointers it takes
    // 16 bytes.
    std::memcpy(raw_, &h, sizeof(h));
    raw_[kInline] = kHeap;
  }
  // Overwrites the old form without freeing it, so call it only from a constructor or after
  // release. The heap block is sized exactly, so the next push_back reallocates; input beyond
  // 0xFFFFFFFF bytes is cut.
  void assign(std::span<const std::uint8_t> b) {
    if (b.size() <= kInline) {
      if (!b.empty()) std::memcpy(raw_, b.data(), b.size());
      raw_[kInline] = static_cast<std::uint8_t>(b.size());
    } else {
      std::uint32_t n = b.size() > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<std::uint32_t>(b.size());
      Heap h{new std::uint8_t[n], n, n};
      std::memcpy(h.ptr, b.data(), n);
      set_heap(h);
    }
  }
  void release() {
    if (on_heap()) delete[] heap().ptr;
    raw_[kInline] = 0;
  }
  alignas(8) std::uint8_t raw_[kInline + 1];
};
static_assert(sizeof(SmallBytes) == 24);

}  // namespace support
