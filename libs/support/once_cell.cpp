#include "support/once_cell.hpp"

#include <condition_variable>
#include <mutex>
#include <unordered_map>

namespace support::once_cell_detail {

namespace {

struct WaitGraph {
  std::mutex mutex;
  std::condition_variable changed;
  std::unordered_map<std::thread::id, const Build*> waiting;  // thread -> the cell it waits for
};

WaitGraph& graph() {
  static WaitGraph* g = new WaitGraph;  // never freed: cells may outlive static destruction
  return *g;
}

}  // namespace

Start start(Build& b) {
  WaitGraph& g = graph();
  const auto me = std::this_thread::get_id();
  std::unique_lock lock(g.mutex);
  for (;;) {
    if (b.state == Build::State::Done) return Start::Done;
    if (b.state == Build::State::Empty) {
      b.state = Build::State::Running;
      b.runner = me;
      return Start::Build;
    }
    // Follow runner -> the cell it waits for -> its runner ...; coming back to us
    // means the wait would never end. Each thread waits for one cell at most, so
    // the walk has at most one step per waiting thread.
    const Build* at = &b;
    for (std::size_t steps = 0; at && at->state == Build::State::Running; ++steps) {
      if (at->runner == me) return Start::Refused;
      if (steps > g.waiting.size()) break;
      auto w = g.waiting.find(at->runner);
      at = w == g.waiting.end() ? nullptr : w->second;
    }
    g.waiting[me] = &b;
    g.changed.wait(lock, [&] { return b.state != Build::State::Running; });
    g.waiting.erase(me);
  }
}

void finish(Build& b) {
  WaitGraph& g = graph();
  {
    std::lock_guard lock(g.mutex);
    b.state = Build::State::Done;
  }
  g.changed.notify_all();
}

void abandon(Build& b) {
  WaitGraph& g = graph();
  {
    std::lock_guard lock(g.mutex);
    b.state = Build::State::Empty;
    b.runner = {};
  }
  g.changed.notify_all();
}

}  // namespace support::once_cell_detail
