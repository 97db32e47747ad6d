// A value built once across threads. A same-thread re-entry while the value is
// being built answers "absent" instead of deadlocking, so recursive data
// (an object stream that refers to itself) ends instead of hanging.
#pragma once

#include <atomic>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

namespace support {

template <typename T>
class OnceCell {
 public:
  OnceCell() = default;
  OnceCell(const OnceCell&) = delete;
  OnceCell& operator=(const OnceCell&) = delete;

  // The value if built, else nullptr; never blocks.
  const T* get() const { return ready_.load(std::memory_order_acquire) ? &*value_ : nullptr; }

  // Builds the value with `init` unless built already. Other threads wait for
  // the builder; the building thread itself re-entering gets nullptr.
  template <typename F>
  const T* get_or_init(F&& init) {
    if (ready_.load(std::memory_order_acquire)) return &*value_;
    const auto me = std::this_thread::get_id();
    if (builder_.load(std::memory_order_acquire) == me) return nullptr;
    std::lock_guard lock(mutex_);
    if (ready_.load(std::memory_order_relaxed)) return &*value_;
    builder_.store(me, std::memory_order_release);
    struct Reset {
      std::atomic<std::thread::id>& b;
      ~Reset() { b.store(std::thread::id(), std::memory_order_release); }
    } reset{builder_};
    value_.emplace(std::forward<F>(init)());
    ready_.store(true, std::memory_order_release);
    return &*value_;
  }

 private:
  std::mutex mutex_;
  std::atomic<bool> ready_{false};
  std::atomic<std::thread::id> builder_{};
  std::optional<T> value_;
};

}  // namespace support
