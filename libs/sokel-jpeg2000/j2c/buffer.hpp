// Float buffers of whole tiles and planes. Large ones ask the kernel for huge pages: a
// decode touches hundreds of megabytes once, and 4 KiB page faults would dominate it.
#pragma once

#include <sys/mman.h>

#include <cstddef>
#include <cstdlib>
#include <new>
#include <vector>

namespace tarnwick_jpeg2000::j2c {

template <typename T>
struct BigAllocator {
  using value_type = T;
  static constexpr std::size_t kHuge = std::size_t{2} << 20;

  BigAllocator() = default;
  template <typename U>
  BigAllocator(const BigAllocator<U>&) {}

  T* allocate(std::size_t n) {
    if (n > static_cast<std::size_t>(-1) / sizeof(T)) throw std::bad_alloc();
    const std::size_t bytes = n * sizeof(T);
    if (bytes < kHuge) {
      if (void* p = std::malloc(bytes ? bytes : 1)) return static_cast<T*>(p);
      throw std::bad_alloc();
    }
    const std::size_t rounded = (bytes + kHuge - 1) / kHuge * kHuge;
    void* p = std::aligned_alloc(kHuge, rounded);
    if (!p) throw std::bad_alloc();
#ifdef MADV_HUGEPAGE
    // Only the whole huge pages: a tail in huge pages would fault in up to 2 MB past the
    // buffer's end (a 2.2 MB plane held 4 MB).
    ::madvise(p, bytes / kHuge * kHuge, MADV_HUGEPAGE);
#endif
    return static_cast<T*>(p);
  }
  void deallocate(T* p, std::size_t) noexcept { std::free(p); }

  template <typename U>
  bool operator==(const BigAllocator<U>&) const {
    return true;
  }
};

using FloatBuffer = std::vector<float, BigAllocator<float>>;

}  // namespace tarnwick_jpeg2000::j2c
