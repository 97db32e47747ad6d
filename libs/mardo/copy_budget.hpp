// What one load may copy out of the file or out of decoded object streams.
#pragma once

#include <atomic>
#include <cstdint>

namespace tarnwick_mardo {

// A sound file gives each byte to one object, so a load copies each once. A
// hostile one gives the same bytes to many (streams nested in streams that
// table entries point into, entries naming one member): the count stops the
// load before it holds them all. Shared by the loading threads.
class CopyBudget {
 public:
  // Twice `source` bytes and one MiB: room for the odd overlap of a sound
  // file, far below what copying the same bytes many times needs.
  explicit CopyBudget(std::uint64_t source) : limit_(2 * source + (std::uint64_t{1} << 20)) {}

  // Counts `n` bytes more; false once the count has passed the limit.
  bool take(std::uint64_t n) { return used_.fetch_add(n, std::memory_order_relaxed) + n <= limit_; }
  bool spent() const { return used_.load(std::memory_order_relaxed) > limit_; }
  std::uint64_t limit() const { return limit_; }

 private:
  std::uint64_t limit_;
  std::atomic<std::uint64_t> used_ = 0;
};

}  // namespace tarnwick_mardo
