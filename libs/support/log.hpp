// Logging facade: level macros with a module-path target.
// No sink is installed by default, so nothing is printed and a disabled
// message costs one relaxed atomic load (its arguments are not formatted).
#pragma once

#include <fmt/core.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace support::log {

enum class Level { Error = 1, Warn = 2, Info = 3, Debug = 4, Trace = 5 };

std::string_view to_string(Level level);

struct Record {
  Level level;
  std::string target;
  std::string message;
};

using Sink = std::function<void(const Record&)>;

namespace detail {
// Highest level any sink wants; 0 when no sink is installed.
extern std::atomic<int> g_max_level;
void emit(Level level, std::string_view target, std::string message);
}  // namespace detail

inline bool enabled(Level level) {
  return static_cast<int>(level) <= detail::g_max_level.load(std::memory_order_relaxed);
}

// Installs `sink` for messages up to `max_level`; an empty sink removes it.
void set_sink(Sink sink, Level max_level = Level::Trace);

// Records every message while alive (tests only); restores "no sink" after.
class CaptureSink {
 public:
  explicit CaptureSink(Level max_level = Level::Trace);
  ~CaptureSink();
  CaptureSink(const CaptureSink&) = delete;
  CaptureSink& operator=(const CaptureSink&) = delete;

  std::vector<Record> records() const;
  std::vector<std::string> messages() const;
  // True when some record's message contains `needle` (and, if given, has `level`).
  bool contains(std::string_view needle) const;
  bool contains(Level level, std::string_view needle) const;
  void clear();

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace support::log

#define TW_LOG(level, target, ...)                                             \
  do {                                                                         \
    if (::support::log::enabled(level))                                        \
      ::support::log::detail::emit(level, target, ::fmt::format(__VA_ARGS__)); \
  } while (0)

#define TW_ERROR(target, ...) TW_LOG(::support::log::Level::Error, target, __VA_ARGS__)
#define TW_WARN(target, ...) TW_LOG(::support::log::Level::Warn, target, __VA_ARGS__)
#define TW_INFO(target, ...) TW_LOG(::support::log::Level::Info, target, __VA_ARGS__)
#define TW_DEBUG(target, ...) TW_LOG(::support::log::Level::Debug, target, __VA_ARGS__)
#define TW_TRACE(target, ...) TW_LOG(::support::log::Level::Trace, target, __VA_ARGS__)
