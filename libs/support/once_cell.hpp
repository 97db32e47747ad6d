// A value built once across threads. A build that would wait for itself answers
// "absent" instead of deadlocking: the building thread asking for its own cell
// again, or a thread whose wait would close a cycle of threads each waiting for a
// cell the next one is building (two object streams whose decodes need each
// other, started from two threads). Recursive data thus ends instead of hanging.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <thread>
#include <utility>

namespace support {

namespace once_cell_detail {

// The build state of one cell, guarded by one process-wide mutex that also
// records which cell each waiting thread waits for; it is taken only on a cell's
// first use, never while a value is built.
struct Build {
  enum class State : std::uint8_t { Empty, Running, Done } state = State::Empty;
  std::thread::id runner;
};

enum class Start : std::uint8_t { Build, Done, Refused };

// Build: the caller builds now and then calls finish (or abandon when the build
// fails). Done: another thread built the value. Refused: waiting would never end.
Start start(Build& b);
void finish(Build& b);
void abandon(Build& b);

}  // namespace once_cell_detail

template <typename T>
class OnceCell {
 public:
  OnceCell() = default;
  OnceCell(const OnceCell&) = delete;
  OnceCell& operator=(const OnceCell&) = delete;

  // The value if built, else nullptr; never blocks.
  const T* get() const { return ready_.load(std::memory_order_acquire) ? &*value_ : nullptr; }

  // Builds the value with `init` unless built already. Other threads wait for the
  // builder; a wait that could never end (see above) gets nullptr. A throwing
  // `init` leaves the cell empty for the next caller.
  template <typename F>
  const T* get_or_init(F&& init) {
    if (ready_.load(std::memory_order_acquire)) return &*value_;
    switch (once_cell_detail::start(build_)) {
      case once_cell_detail::Start::Done:
        return &*value_;
      case once_cell_detail::Start::Refused:
        return nullptr;
      case once_cell_detail::Start::Build:
        break;
    }
    try {
      value_.emplace(std::forward<F>(init)());
    } catch (...) {
      once_cell_detail::abandon(build_);
      throw;
    }
    ready_.store(true, std::memory_order_release);
    once_cell_detail::finish(build_);
    return &*value_;
  }

 private:
  std::atomic<bool> ready_{false};
  once_cell_detail::Build build_;
  std::optional<T> value_;
};

}  // namespace support
