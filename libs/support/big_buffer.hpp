// Storage for large, short-lived buffers (canvases, decoded planes, bitmaps,
// inflate scratch). Large blocks are mapped apart from the heap, in huge
// pages: a fresh 4 KiB page costs a fault on first touch, which for a page
// canvas took longer than drawing a text page; page-sized blocks freed into
// the heap left holes that small allocations split; and the heap is the host
// process's, whose thresholds a library must not move. Freeing a large heap
// block moves them too (the allocator raises its mapping threshold to the
// size of a mapped block freed), which blocks of our own mapping do not.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <new>
#include <vector>

namespace support {

namespace big_buffer {

// Under the address sanitizer every block comes from the heap, where overruns
// are caught; otherwise large blocks are mapped.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kMaps = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool kMaps = false;
#else
inline constexpr bool kMaps = true;
#endif
#else
inline constexpr bool kMaps = true;
#endif

// Blocks of at least this many bytes are mapped; smaller ones use the heap.
inline constexpr std::size_t kMappedFrom = std::size_t{1} << 20;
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

// Whether `p`, the block the last allocate() on this thread returned, is a
// fresh mapping or a kept block freed as zeros (see will_free_zeroed), so
// reads as zeros. Answers once: the next call says no.
bool fresh(const void* p) noexcept;

// Declares the block at `p` all zeros again (its owner cleared what it wrote),
// for the deallocate() that follows next on this thread: kept for reuse, it
// then counts as fresh, and zeroed_bytes does not clear it again.
void will_free_zeroed(const void* p) noexcept;

// Constructs nothing: a vector's elements made from it keep whatever their
// storage holds (see zeroed_bytes).
struct NoInit {};

// Gives the whole pages of [from, to), inside a block of `bytes` from `allocate`, back to
// the system when the block is one of our mappings (they read as zeros afterwards); a heap
// block is left alone. For parts of a buffer that will not be read again.
void discard(const void* from, const void* to, std::size_t bytes,
             std::size_t map_from = kMappedFrom) noexcept;

// Gives every page of the block at `p` (`bytes` from `allocate`) back to the system when it is
// one of our mappings, so that all of it reads as zeros; false, doing nothing, for a heap block.
bool discard_all(void* p, std::size_t bytes, std::size_t map_from = kMappedFrom) noexcept;

// Bytes a block of `bytes` from allocate() holds in place: its mapping's whole size, which may
// pass `bytes` (a heap block: `bytes`).
std::size_t room(std::size_t bytes, std::size_t map_from = kMappedFrom);

// Bytes to add to `from` for it to lie within its page as `to` lies within its own.
std::size_t page_shift(const void* from, const void* to) noexcept;

// Moves the `n` bytes at `from`, inside the block at `block` (`bytes` from allocate()), to `to`,
// memory of the caller's whose contents nobody needs yet. The whole pages of [to, to + n) are
// handed over from the block rather than copied (a first touch of fresh memory costs more than
// a copy); the parts of pages at either end are copied. `from` and `to` must lie alike within a
// page (see page_shift). Only blocks too large to be kept for reuse qualify: those are unmapped
// whole when freed, so the pages taken from them are not missed. Afterwards [from, from + n)
// holds nothing to read. False, doing nothing, for any other block or placement.
bool hand_over(void* block, std::size_t bytes, const void* from, void* to, std::size_t n) noexcept;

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

  template <typename U>
  void construct(U*, big_buffer::NoInit) noexcept {}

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

// `n` zero bytes. A fresh mapping reads as zeros already and is not written,
// so none of its pages is touched (faulted in, cleared) before it is used:
// parts never drawn on are never made resident.
ByteBuffer zeroed_bytes(std::size_t n);

}  // namespace support
