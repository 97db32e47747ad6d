#include "support/big_buffer.hpp"

#include <sys/mman.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <mutex>

namespace support::big_buffer {

namespace {

constexpr std::size_t kHuge = std::size_t{2} << 20;

std::size_t mapped_size(std::size_t bytes) { return (bytes + kHuge - 1) / kHuge * kHuge; }

struct Kept {
  void* p;
  std::size_t size;
  bool zeroed = false;
};

struct Pool {
  Pool() { kept.reserve(kKeptBlocks + 1); }
  std::mutex mutex;
  std::vector<Kept> kept;  // oldest first; never grows past its reserve
  std::size_t bytes = 0;
};

void unmap_all(const std::array<Kept, kKeptBlocks + 1>& blocks, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) ::munmap(blocks[i].p, blocks[i].size);
}

// The fresh mapping the last allocate() on this thread returned.
thread_local const void* t_fresh = nullptr;
// The block the next deallocate() on this thread may keep as zeros.
thread_local const void* t_zeroed = nullptr;

Pool& pool() {
  static Pool* p = new Pool;  // never destroyed: buffers may outlive static destruction
  return *p;
}

// A mapping of `size` bytes starting on a huge-page boundary, so that every
// 2 MB of it can be one huge page. Past the first, only the whole huge pages
// of the `bytes` used are asked for as such: a last one used in part would be
// made resident whole (a 3.2 MB image held 4 MiB), unless all but an eighth
// of it is used (a 1250 × 1667 canvas fills 97 % of its fourth, which as
// small pages took 500 faults, longer than drawing its page). A block under
// one huge page still takes one: faulting it in by small pages cost more
// than the memory it spares.
std::size_t huge_part(std::size_t size, std::size_t bytes) {
  if (bytes < kHuge) return size;
  const std::size_t whole = bytes / kHuge * kHuge;
  return bytes - whole >= kHuge / 8 * 7 ? whole + kHuge : whole;
}

void* map(std::size_t size, std::size_t bytes) {
  const std::size_t span = size + kHuge;
  void* raw = ::mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (raw == MAP_FAILED) throw std::bad_alloc();
  const auto base = reinterpret_cast<std::uintptr_t>(raw);
  const std::uintptr_t start = (base + kHuge - 1) / kHuge * kHuge;
  if (start > base) ::munmap(raw, start - base);
  const std::uintptr_t end = base + span;
  if (end > start + size) ::munmap(reinterpret_cast<void*>(start + size), end - (start + size));
  void* p = reinterpret_cast<void*>(start);
#ifdef MADV_HUGEPAGE
  ::madvise(p, huge_part(size, bytes), MADV_HUGEPAGE);
#endif
  return p;
}

}  // namespace

void* allocate(std::size_t bytes, std::size_t map_from) {
  t_fresh = nullptr;
  if (!kMaps || bytes < map_from) {
    if (void* p = std::malloc(bytes ? bytes : 1)) return p;
    throw std::bad_alloc();
  }
  const std::size_t size = mapped_size(bytes);
  std::array<Kept, kKeptBlocks + 1> out;
  std::size_t n = 0;
  {
    Pool& P = pool();
    std::lock_guard lock(P.mutex);
    for (auto it = P.kept.rbegin(); it != P.kept.rend(); ++it) {
      if (it->size != size) continue;
      void* p = it->p;
      if (it->zeroed) t_fresh = p;
      P.bytes -= it->size;
      P.kept.erase(std::next(it).base());
      return p;
    }
    // None fits: the kept blocks belong to other pages and would only add to
    // this one's peak.
    for (const Kept& k : P.kept) out[n++] = k;
    P.kept.clear();
    P.bytes = 0;
  }
  unmap_all(out, n);
  void* p = map(size, bytes);
  t_fresh = p;
  return p;
}

void deallocate(void* p, std::size_t bytes, std::size_t map_from) noexcept {
  const bool zeroed = p && p == t_zeroed;
  t_zeroed = nullptr;
  if (!p) return;
  if (!kMaps || bytes < map_from) {
    std::free(p);
    return;
  }
  const std::size_t size = mapped_size(bytes);
  Pool& P = pool();
  std::array<Kept, kKeptBlocks + 1> out;
  std::size_t n = 0;
  {
    std::lock_guard lock(P.mutex);
    if (size <= kKeptBytes) {
      P.kept.push_back({p, size, zeroed});
      P.bytes += size;
      p = nullptr;
    }
    while (!P.kept.empty() && (P.kept.size() > kKeptBlocks || P.bytes > kKeptBytes)) {
      out[n++] = P.kept.front();
      P.bytes -= P.kept.front().size;
      P.kept.erase(P.kept.begin());
    }
  }
  if (p) ::munmap(p, size);
  unmap_all(out, n);
}

void discard(const void* from, const void* to, std::size_t bytes, std::size_t map_from) noexcept {
  if (!kMaps || bytes < map_from) return;
  static const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
  const std::uintptr_t a = (reinterpret_cast<std::uintptr_t>(from) + page - 1) / page * page;
  const std::uintptr_t b = reinterpret_cast<std::uintptr_t>(to) / page * page;
  if (b > a) ::madvise(reinterpret_cast<void*>(a), b - a, MADV_DONTNEED);
}

bool discard_all(void* p, std::size_t bytes, std::size_t map_from) noexcept {
  if (!kMaps || !p || bytes < map_from) return false;
  return ::madvise(p, mapped_size(bytes), MADV_DONTNEED) == 0;
}

std::size_t room(std::size_t bytes, std::size_t map_from) {
  return !kMaps || bytes < map_from ? bytes : mapped_size(bytes);
}

std::size_t page_shift(const void* from, const void* to) noexcept {
  static const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
  const std::uintptr_t f = reinterpret_cast<std::uintptr_t>(from) % page;
  const std::uintptr_t t = reinterpret_cast<std::uintptr_t>(to) % page;
  return (t + page - f) % page;
}

bool hand_over(void* block, std::size_t bytes, const void* from, void* to, std::size_t n) noexcept {
#ifdef MREMAP_FIXED
  const std::size_t size = mapped_size(bytes);
  if (!kMaps || !block || bytes < kMappedFrom || size <= kKeptBytes || n == 0) return false;
  static const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
  const auto b0 = reinterpret_cast<std::uintptr_t>(block);
  const auto f = reinterpret_cast<std::uintptr_t>(from);
  const auto t = reinterpret_cast<std::uintptr_t>(to);
  if (f < b0 || f - b0 > size || n > size - (f - b0) || page_shift(from, to) != 0) return false;
  const std::uintptr_t a = (t + page - 1) / page * page, b = (t + n) / page * page;
  if (b > a) {
    void* src = reinterpret_cast<void*>(f + (a - t));
    if (::mremap(src, b - a, b - a, MREMAP_MAYMOVE | MREMAP_FIXED, reinterpret_cast<void*>(a)) ==
        MAP_FAILED) {
      // The destination may be gone by the time a move fails: fresh pages take its place (what it
      // held was not needed), and the bytes are copied.
      ::mmap(reinterpret_cast<void*>(a), b - a, PROT_READ | PROT_WRITE,
             MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
      std::memcpy(to, from, n);
      return true;
    }
  }
  if (b < a) {  // all within one page
    std::memcpy(to, from, n);
    return true;
  }
  std::memcpy(to, from, a - t);
  std::memcpy(reinterpret_cast<void*>(b), reinterpret_cast<const void*>(f + (b - t)), t + n - b);
  return true;
#else
  (void)block, (void)bytes, (void)from, (void)to, (void)n;
  return false;
#endif
}

void will_free_zeroed(const void* p) noexcept { t_zeroed = p; }

bool fresh(const void* p) noexcept {
  const bool yes = p && p == t_fresh;
  t_fresh = nullptr;
  return yes;
}

std::size_t kept_bytes() {
  Pool& P = pool();
  std::lock_guard lock(P.mutex);
  return P.bytes;
}

}  // namespace support::big_buffer

namespace support {

namespace {
// n NoInit values, for a vector's range constructor.
struct NoInits {
  using iterator_category = std::random_access_iterator_tag;
  using value_type = big_buffer::NoInit;
  using difference_type = std::ptrdiff_t;
  using pointer = const big_buffer::NoInit*;
  using reference = big_buffer::NoInit;
  std::ptrdiff_t i;
  big_buffer::NoInit operator*() const { return {}; }
  NoInits& operator++() {
    ++i;
    return *this;
  }
  NoInits operator++(int) { return {i++}; }
  difference_type operator-(const NoInits& o) const { return i - o.i; }
  bool operator==(const NoInits& o) const { return i == o.i; }
};
}  // namespace

ByteBuffer zeroed_bytes(std::size_t n) {
  ByteBuffer out(NoInits{0}, NoInits{static_cast<std::ptrdiff_t>(n)});
  if (n && !big_buffer::fresh(out.data())) std::memset(out.data(), 0, n);
  return out;
}

}  // namespace support
