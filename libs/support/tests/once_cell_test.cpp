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
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return 42;
      });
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
  EXPECT_EQ(*cell.get_or_init([] { return 3; }), 3);
}
