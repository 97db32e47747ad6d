/*
 * Checks that logging without a sink formats nothing, and that a capture sink records calls at or
 * above its level until it goes out of scope.
 */
#include "support/log.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace {

int g_formatted = 0;
struct Counted {};

}  // namespace

// Inheriting the int formatter supplies parse(), so "{}" is accepted; the counter then shows
// whether format() ever ran.
template <>
struct fmt::formatter<Counted> : fmt::formatter<int> {
  auto format(const Counted&, fmt::format_context& ctx) const {
    ++g_formatted;
    return fmt::formatter<int>::format(1, ctx);
  }
};

TEST(Log, NoSinkMeansNoFormatting) {
  g_formatted = 0;
  TW_WARN("support::test", "value {}", Counted{});
  EXPECT_EQ(g_formatted, 0);
  EXPECT_FALSE(support::log::enabled(support::log::Level::Error));
}

TEST(Log, CaptureSinkRecordsLevelTargetAndText) {
  {
    support::log::CaptureSink sink(support::log::Level::Warn);
    TW_WARN("pdf_syntax::xref", "bad entry {} at {}", 7, 120);
    TW_DEBUG("pdf_syntax::xref", "filtered out {}", 1);
    auto recs = sink.records();
    ASSERT_EQ(recs.size(), 1u);
    EXPECT_EQ(recs[0].level, support::log::Level::Warn);
    EXPECT_EQ(recs[0].target, "pdf_syntax::xref");
    EXPECT_EQ(recs[0].message, "bad entry 7 at 120");
    EXPECT_TRUE(sink.contains(support::log::Level::Warn, "entry 7"));
    // The text matches the record but the level does not: contains() needs both to agree.
    EXPECT_FALSE(sink.contains(support::log::Level::Debug, "entry 7"));
  }
  // The sink is gone once the capture ends.
  EXPECT_FALSE(support::log::enabled(support::log::Level::Error));
}
