// The interpreter cache: memoisation, remembered failures, type checks,
// builders that run unlocked, and the key messages.
#include "pdf-interpret/cache.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace pdf_interpret::cache {
namespace {

// The second half is the complement of the first, so different numbers give keys that differ in
// both halves.
Key key(std::uint64_t n) { return Key{n, ~n}; }

// A one-shot flag a thread can wait on with a timeout, so a deadlock in the
// code under test fails the test instead of hanging it.
class Flag {
 public:
  void set() {
    std::lock_guard l(m_);
    set_ = true;
    cv_.notify_all();
  }
  bool wait() {
    std::unique_lock l(m_);
    // The predicate covers a flag set before the wait began as well as spurious wakeups. After
    // five seconds without a set, the result is false.
    return cv_.wait_for(l, std::chrono::seconds(5), [&] { return set_; });
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  bool set_ = false;
};

TEST(Cache, BuildsOnceAndSharesTheValue) {
  Cache cache;
  int builds = 0;
  auto build = [&] {
    ++builds;
    return std::optional<std::shared_ptr<const std::string>>(
        std::make_shared<const std::string>("space"));
  };
  auto a = cache.get_or_insert_with<std::shared_ptr<const std::string>>(key(1), build);
  auto b = cache.get_or_insert_with<std::shared_ptr<const std::string>>(key(1), build);
  ASSERT_TRUE(a && b);
  EXPECT_EQ(builds, 1);
  // Equal addresses show that the second call returned the stored object, not an equal string
  // built again.
  EXPECT_EQ(a->get(), b->get());
  EXPECT_EQ(a->use_count(), 3);  // two callers and the cache

  const Cache copy = cache;  // handles share one table
  EXPECT_TRUE(copy.shares(cache));
  EXPECT_TRUE(copy.get_or_insert_with<std::shared_ptr<const std::string>>(key(1), build));
  EXPECT_EQ(builds, 1);
  // A default-constructed cache starts its own table; only copies share one.
  EXPECT_FALSE(Cache().shares(cache));
}

TEST(Cache, FailedBuildIsRemembered) {
  Cache cache;
  int builds = 0;
  auto fail = [&] {
    ++builds;
    return std::optional<int>();
  };
  auto succeed = [&] {
    ++builds;
    return std::optional<int>(7);
  };
  EXPECT_FALSE(cache.get_or_insert_with<int>(key(2), fail));
  // This builder would succeed, but the stored failure answers first, so builds stays at 1. The
  // failure also counts as an entry in len().
  EXPECT_FALSE(cache.get_or_insert_with<int>(key(2), succeed));
  EXPECT_EQ(builds, 1);
  EXPECT_EQ(cache.len(), 1u);
}

TEST(Cache, OtherTypeGivesNothingAndKeepsTheEntry) {
  Cache cache;
  EXPECT_EQ(cache.get_or_insert_with<int>(key(3), [] { return std::optional<int>(5); }), 5);
  bool called = false;
  // The key is already held as an int, so asking for a string gives nothing without running the
  // builder or replacing the entry.
  auto as_string = cache.get_or_insert_with<std::string>(key(3), [&] {
    called = true;
    return std::optional<std::string>("x");
  });
  EXPECT_FALSE(as_string);
  EXPECT_FALSE(called);
  // Returning 5 and not 9 shows that the mismatched request left the int in place.
  EXPECT_EQ(cache.get_or_insert_with<int>(key(3), [] { return std::optional<int>(9); }), 5);
}

TEST(Cache, BuilderMayUseTheCache) {
  Cache cache;
  // The inner call runs on the same thread while the outer builder is still active, so a lock held
  // around builders would block it.
  auto outer = cache.get_or_insert_with<int>(key(4), [&] {
    auto inner = cache.get_or_insert_with<int>(key(5), [] { return std::optional<int>(20); });
    return std::optional<int>(*inner + 1);
  });
  EXPECT_EQ(outer, 21);
  EXPECT_EQ(cache.get_or_insert_with<int>(key(5), [] { return std::optional<int>(0); }), 20);
}

TEST(Cache, BuildersOfDifferentKeysRunAtOnce) {
  // Each builder waits for the other to start: this completes only if no
  // lock is held while a builder runs.
  Cache cache;
  Flag a_started, b_started;
  std::atomic<bool> a_saw_b{false}, b_saw_a{false};
  std::thread ta([&] {
    cache.get_or_insert_with<int>(key(10), [&] {
      a_started.set();
      // The result of the wait is recorded, so if builders ran one after the other, the first
      // would time out and leave false here.
      a_saw_b = b_started.wait();
      return std::optional<int>(1);
    });
  });
  std::thread tb([&] {
    cache.get_or_insert_with<int>(key(11), [&] {
      b_started.set();
      b_saw_a = a_started.wait();
      return std::optional<int>(2);
    });
  });
  ta.join();
  tb.join();
  EXPECT_TRUE(a_saw_b);
  EXPECT_TRUE(b_saw_a);
  // The builder's 0 would appear only if nothing had been stored, so these lookups confirm that
  // both concurrent results were kept.
  EXPECT_EQ(cache.get_or_insert_with<int>(key(10), [] { return std::optional<int>(0); }), 1);
  EXPECT_EQ(cache.get_or_insert_with<int>(key(11), [] { return std::optional<int>(0); }), 2);
}

// The flags force one order: the second thread misses while the first is still building, then
// finishes its own build only after the first call has returned. The value 1 is therefore stored
// before 2.
TEST(Cache, ConcurrentMissesOfOneKeyBothBuildAndTheLaterStoreWins) {
  Cache cache;
  Flag first_in, second_in, first_done;
  std::optional<int> r1, r2;
  std::thread t1([&] {
    r1 = cache.get_or_insert_with<int>(key(12), [&] {
      first_in.set();
      second_in.wait();
      return std::optional<int>(1);
    });
    first_done.set();
  });
  std::thread t2([&] {
    first_in.wait();
    r2 = cache.get_or_insert_with<int>(key(12), [&] {
      second_in.set();
      first_done.wait();
      return std::optional<int>(2);
    });
  });
  t1.join();
  t2.join();
  // Each caller receives the value it built itself, even though only the later one remains in the
  // cache.
  EXPECT_EQ(r1, 1);
  EXPECT_EQ(r2, 2);
  EXPECT_EQ(cache.get_or_insert_with<int>(key(12), [] { return std::optional<int>(0); }), 2);
}

// Builds the expected hash input: each part is preceded by its length as eight little-endian
// bytes, so "abc" becomes 03, seven zero bytes, then 61 62 63. The lengths keep "ab","c" distinct
// from "a","bc".
std::vector<std::uint8_t> message(std::initializer_list<std::string_view> parts) {
  std::vector<std::uint8_t> m;
  for (auto p : parts) {
    for (int i = 0; i < 8; ++i) m.push_back(static_cast<std::uint8_t>(p.size() >> (8 * i)));
    m.insert(m.end(), p.begin(), p.end());
  }
  return m;
}

// Returns a view without copying, so the text must outlive the span; the string literals used here
// do.
std::span<const std::uint8_t> bytes(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

TEST(CacheKey, Messages) {
  // Null hashes an empty message, and booleans and numbers hash their bare bytes; only byte
  // strings and streams use length prefixes.
  EXPECT_EQ(key_of_null(), support::siphash13_128({}));
  const std::uint8_t one = 1, zero = 0;
  EXPECT_EQ(key_of_bool(true), support::siphash13_128({&one, 1}));
  EXPECT_EQ(key_of_bool(false), support::siphash13_128({&zero, 1}));
  // 1.0 as little-endian IEEE bits: 00 00 00 00 00 00 F0 3F.
  const std::uint8_t one_bits[8] = {0, 0, 0, 0, 0, 0, 0xF0, 0x3F};
  EXPECT_EQ(key_of_number(1.0), support::siphash13_128(one_bits));
  EXPECT_EQ(key_of_bytes(bytes("<</N 3>>")), support::siphash13_128(message({"<</N 3>>"})));
  EXPECT_EQ(key_of_stream(bytes("<</N 3>>"), bytes("abc")),
            support::siphash13_128(message({"<</N 3>>", "abc"})));
}

TEST(CacheKey, StreamsWithEqualDictionariesButOtherDataDiffer) {
  const auto dict = bytes("<</N 3/Length 4>>");
  // Both data strings have the length the dictionary states, so only their contents can tell the
  // keys apart.
  EXPECT_NE(key_of_stream(dict, bytes("AAAA")), key_of_stream(dict, bytes("BBBB")));
  // A stream's key must also differ from that of its dictionary alone.
  EXPECT_NE(key_of_stream(dict, bytes("AAAA")), key_of_bytes(dict));
  EXPECT_EQ(key_of_stream(dict, bytes("AAAA")), key_of_stream(dict, bytes("AAAA")));
}

}  // namespace
}  // namespace pdf_interpret::cache
