/*
 * Routes log records to one process-wide sink. The level threshold is an atomic that callers can
 * read without locking, while installing and calling the sink are serialised by one mutex. The
 * capturing sink stores records in a separately locked state that it shares with the installed
 * callback.
 */
#include "support/log.hpp"

namespace support::log {

namespace detail {
std::atomic<int> g_max_level{0};
}  // namespace detail

namespace {
std::mutex& sink_mutex() {
  static std::mutex m;
  return m;
}
Sink& current_sink() {
  static Sink s;
  return s;
}
}  // namespace

std::string_view to_string(Level level) {
  switch (level) {
    case Level::Error:
      return "ERROR";
    case Level::Warn:
      return "WARN";
    case Level::Info:
      return "INFO";
    case Level::Debug:
      return "DEBUG";
    case Level::Trace:
      return "TRACE";
  }
  return "?";
}

void set_sink(Sink sink, Level max_level) {
  std::lock_guard lock(sink_mutex());
  const bool has = static_cast<bool>(sink);
  current_sink() = std::move(sink);
  // Levels start at 1, so a threshold of 0 disables them all.
  detail::g_max_level.store(has ? static_cast<int>(max_level) : 0, std::memory_order_relaxed);
}

void detail::emit(Level level, std::string_view target, std::string message) {
  std::lock_guard lock(sink_mutex());
  // The sink may have been removed since the caller's level check, so it is tested again under the
  // lock. It runs with that non-recursive mutex held, and so must not emit messages or call
  // set_sink itself.
  if (current_sink()) current_sink()(Record{level, std::string(target), std::move(message)});
}

struct CaptureSink::State {
  mutable std::mutex mutex;
  std::vector<Record> records;
};

CaptureSink::CaptureSink(Level max_level) : state_(std::make_shared<State>()) {
  set_sink(
      [state = state_](const Record& r) {
        std::lock_guard lock(state->mutex);
        state->records.push_back(r);
      },
      max_level);
}

CaptureSink::~CaptureSink() { set_sink(nullptr); }

std::vector<Record> CaptureSink::records() const {
  std::lock_guard lock(state_->mutex);
  return state_->records;
}

std::vector<std::string> CaptureSink::messages() const {
  std::vector<std::string> out;
  // records() returns a copy, so this loop runs without the lock.
  for (auto& r : records()) out.push_back(r.message);
  return out;
}

bool CaptureSink::contains(std::string_view needle) const {
  for (auto& r : records())
    if (r.message.find(needle) != std::string::npos) return true;
  return false;
}

bool CaptureSink::contains(Level level, std::string_view needle) const {
  for (auto& r : records())
    if (r.level == level && r.message.find(needle) != std::string::npos) return true;
  return false;
}

void CaptureSink::clear() {
  std::lock_guard lock(state_->mutex);
  state_->records.clear();
}

}  // namespace support::log
