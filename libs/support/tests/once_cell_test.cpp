/*
 * Exercises a cell that is built on first use, under contention, re-entry, a throwing builder and
 * two cells that need each other. A null from get_or_init means the caller was refused because
 * waiting could never end.
 */
#include "support/once_cell.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

TEST(OnceCell, BuildsOnceAcrossThreads) {
  support::OnceCell<int> cell;
  std::atomic<int> builds{0};
  std::vector<std::thread> threads;
  std::atomic<int> sum{0};
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([&] {
      const int* v = cell.get_or_init([&] {
        ++builds;
        // Holds the build open so that the other threads arrive while it is still running.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return 42;
      });
      // A null would pull the total far below 8 * 42 = 336, so the sum proves that all threads got
      // the value.
      sum += v ? *v : -1000;
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(builds.load(), 1);
  EXPECT_EQ(sum.load(), 8 * 42);
  ASSERT_NE(cell.get(), nullptr);
}

TEST(OnceCell, SameThreadReentryIsAbsentNotDeadlock) {
  support::OnceCell<int> cell;
  bool inner_absent = false;
  const int* v = cell.get_or_init([&] {
    inner_absent = cell.get_or_init([] { return 1; }) == nullptr;
    return 2;
  });
  EXPECT_TRUE(inner_absent);
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(*v, 2);
}

TEST(OnceCell, ThrowingBuilderLeavesCellEmpty) {
  support::OnceCell<int> cell;
  EXPECT_THROW(cell.get_or_init([]() -> int { throw 1; }), int);
  EXPECT_EQ(cell.get(), nullptr);
  // The exception must also release the cell, or this second build could not run.
  EXPECT_EQ(*cell.get_or_init([] { return 3; }), 3);
}

TEST(OnceCell, CrossedBuildsOnTwoThreadsDoNotDeadlock) {
  // Each cell's build asks for the other, started from two threads at once: the
  // thread whose wait would close the cycle gets nullptr, and both finish.
  for (int round = 0; round < 50; ++round) {
    support::OnceCell<int> a, b;
    std::atomic<int> started{0};
    const auto build = [&](support::OnceCell<int>& mine, support::OnceCell<int>& other, int v) {
      return mine.get_or_init([&] {
        // Neither build goes on until both are running, so each finds the other cell in progress
        // or finished, and the -1 builder stays unused.
        ++started;
        while (started.load() < 2) std::this_thread::yield();
        const int* o = other.get_or_init([] { return -1; });
        return o ? v + 10 * *o : v;
      });
    };
    const int *ra = nullptr, *rb = nullptr;
    std::thread t1([&] { ra = build(a, b, 1); }), t2([&] { rb = build(b, a, 2); });
    t1.join();
    t2.join();
    // If a is refused, it becomes 1 and b becomes 2 + 10 * 1 = 12; if b is refused, it becomes 2
    // and a becomes 1 + 10 * 2 = 21.
    ASSERT_NE(ra, nullptr);
    ASSERT_NE(rb, nullptr);
    // One build saw the other's finished value, the other was refused the wait.
    EXPECT_TRUE((*ra == 1 && *rb == 12) || (*ra == 21 && *rb == 2)) << *ra << " " << *rb;
  }
}
