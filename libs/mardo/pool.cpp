#include "mardo/pool.hpp"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <thread>

namespace tarnwick_mardo::pool {

namespace {

struct Pool {
  pid_t owner = 0;  // the process that created the arena
  tbb::task_arena* arena = nullptr;
};

std::mutex g_mutex;
Pool g_pool;

// The arena of this process. A child forked after a load has no worker threads,
// so it makes an arena of its own; the parent's is left alone (never freed).
tbb::task_arena& arena() {
  std::lock_guard lock(g_mutex);
  const pid_t me = ::getpid();
  if (!g_pool.arena || g_pool.owner != me) {
    const unsigned n = std::max(1u, std::thread::hardware_concurrency());
    g_pool.arena = new tbb::task_arena(static_cast<int>(n));
    g_pool.arena->initialize();
    g_pool.owner = me;
  }
  return *g_pool.arena;
}

// Below this many items a loop runs on the calling thread: waking the
// workers (who then spin a while for more) costs more CPU than a small file's
// objects take to parse, and a merge of many small files loads one each time.
constexpr std::size_t kSerialBelow = 64;

}  // namespace

void parallel_for(std::size_t n, const std::function<void(std::size_t, std::size_t)>& body) {
  if (n == 0) return;
  if (n < kSerialBelow) {
    body(0, n);
    return;
  }
  // Isolated: while this loop's caller waits for it, its thread runs only this
  // loop's tasks, never an outer loop's, whose frame would then sit beneath a
  // half-done one on the same stack.
  arena().execute([&] {
    tbb::this_task_arena::isolate([&] {
      tbb::parallel_for(
          tbb::blocked_range<std::size_t>(0, n),
          [&](const tbb::blocked_range<std::size_t>& r) { body(r.begin(), r.end()); });
    });
  });
}

}  // namespace tarnwick_mardo::pool
