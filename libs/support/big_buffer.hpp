// Storage for page-sized buffers (canvases, decoded planes). Large blocks are
// mapped apart from the heap, in huge pages: a fresh 4 KiB page costs a fault
// on first touch, which for a page canvas took longer than drawing a text
// page, and page-sized blocks freed into the heap left holes that small
// allocations split, so the heap grew by a page with every render.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <vector>

namespace support {

namespace big_buffer {

// Blocks of at least this many bytes are mapped; smaller ones use the heap.
inline constexpr std::size_t kMappedFrom = std::size_t{1} << 20;
// The largest block the heap keeps for reuse once freed (`keep_heap_blocks`);
// blocks that only live while a page is drawn fit the holes other renders
// left there, so they map from this size only.
inline constexpr std::size_t kHeapBlocks = std::size_t{32} << 20;
// Freed mappings kept for reuse: the last one, up to this size (the next
// render of a page this size takes it). Kept blocks count in the resident
// size, so no more are kept.
inline constexpr std::size_t kKeptBlocks = 1;
inline constexpr std::size_t kKeptBytes = std::size_t{32} << 20;

// `bytes` of storage (contents unspecified), mapped from `map_from` bytes;
// throws std::bad_alloc. Freed with the same size and `map_from`.
void* allocate(std::size_t bytes, std::size_t map_from = kMappedFrom);
void deallocate(void* p, std::size_t bytes, std::size_t map_from = kMappedFrom) noexcept;
// Bytes of freed mappings held for reuse.
std::size_t kept_bytes();

// Keeps the heap's blocks of up to `kHeapBlocks` in the heap once freed.
// Blocks come and go on every render (decoded images, layers, the caller's
// copy of the pixels); handed back to the system each time, they cost a page
// fault per 4 KiB when next touched, which took more time than drawing a text
// page. Set once, on the first render.
void keep_heap_blocks();

// Gives the heap's free pages back to the system: for when a document
// closes, so that what its renders left in holes does not add to the next
// document's peak. The kept mapping stays: it is taken, not added to, by the
// next render of its size.
void release_free_heap() noexcept;

}  // namespace big_buffer

template <typename T, std::size_t MapFrom = big_buffer::kMappedFrom>
struct BigAllocator {
  using value_type = T;
  template <typename U>
  struct rebind {
    using other = BigAllocator<U, MapFrom>;
  };

  BigAllocator() = default;
  template <typename U>
  BigAllocator(const BigAllocator<U, MapFrom>&) {}

  T* allocate(std::size_t n) {
    if (n > static_cast<std::size_t>(-1) / sizeof(T)) throw std::bad_alloc();
    return static_cast<T*>(big_buffer::allocate(n * sizeof(T), MapFrom));
  }
  void deallocate(T* p, std::size_t n) noexcept {
    big_buffer::deallocate(p, n * sizeof(T), MapFrom);
  }

  template <typename U>
  bool operator==(const BigAllocator<U, MapFrom>&) const {
    return true;
  }
};

using ByteBuffer = std::vector<std::uint8_t, BigAllocator<std::uint8_t>>;

}  // namespace support
