// Operations shared within one redaction call: which streams share an entry,
// what the budget keeps, and that an edit never reaches another holder.
#include "pdf-redact/decode_cache.hpp"

#include <gtest/gtest.h>

#include <string_view>

#include "pdf-manip/content_editor.hpp"
#include "pdf-redact/content_units.hpp"
#include "pdf-redact/page_scan.hpp"
#include "pdf-redact/quad_set.hpp"

namespace pdf_redact {
namespace {

using tarnwick_mardo::Bytes;
using tarnwick_mardo::Dictionary;
using tarnwick_mardo::Name;
using tarnwick_mardo::Object;
using tarnwick_mardo::Stream;

Bytes bytes(std::string_view s) { return Bytes(s.begin(), s.end()); }

Stream plain(std::string_view content) { return Stream::make({}, bytes(content)); }

Stream flate(std::string_view content) {
  Dictionary d;
  d.set("Filter", Object(Name{"FlateDecode"}));
  return Stream::make(d, pdf_manip::content_editor::compress_flate(bytes(content)));
}

TEST(DecodeCache, EntriesFollowWhatDecidesTheOperations) {
  DecodeCache cache;
  const auto a = cache.stream(plain("BT (a) Tj ET"));
  ASSERT_TRUE(a);
  EXPECT_EQ(a->ops->size(), 3u);
  // Equal stored bytes and filters share; other bytes, or the same bytes
  // under another filter, do not.
  EXPECT_EQ(cache.stream(plain("BT (a) Tj ET"))->ops, a->ops);
  EXPECT_NE(cache.stream(plain("BT (b) Tj ET"))->ops, a->ops);
  const auto packed = cache.stream(flate("BT (a) Tj ET"));
  ASSERT_TRUE(packed);
  EXPECT_NE(packed->ops, a->ops);
  EXPECT_EQ(*packed->ops, *a->ops);
  // A stream changed in place is read anew.
  Stream s = plain("q Q");
  EXPECT_EQ(cache.stream(s)->ops->size(), 2u);
  s.set_content(bytes("q 1 0 0 1 0 0 cm Q"));
  EXPECT_EQ(cache.stream(s)->ops->size(), 3u);

  const auto image = cache.stream(plain("q BI /W 1 /H 1 /BPC 8 /CS /DeviceGray ID x EI Q"));
  ASSERT_TRUE(image);
  EXPECT_TRUE(image->inline_image);
  EXPECT_FALSE(a->inline_image);
  // Content that does not decode whole is left to the caller, every time.
  EXPECT_FALSE(cache.stream(plain("BT (a) Tj ET ) ]")));
  EXPECT_FALSE(cache.stream(plain("BT (a) Tj ET ) ]")));
}

// An entry serves a reader only where it holds what the reader's own parse
// reads: the search keeps inline images as operations, the area walk cuts
// them out first.
TEST(DecodeCache, EntriesServeReadersAsTheirOwnParse) {
  struct Row {
    const char* content;
    bool as_operations, cut_out;  // whether each reader takes the entry
  };
  const Row rows[] = {
      {"BT (a) Tj ET", true, true},
      {"q BI /W 1 /H 1 /BPC 8 /CS /DeviceGray ID x EI Q", true, false},
      {"BT (BI) Tj ET", true, false},  // the bytes alone decide
      {"BT (a) Tj ET ) ]", false, false},
  };
  for (const Row& row : rows) {
    DecodeCache cache;
    const auto entry = cache.stream(plain(row.content));
    const Bytes data = bytes(row.content);
    const auto kept = usable_ops(entry, InlineImages::AsOperations);
    EXPECT_EQ(kept != nullptr, row.as_operations) << row.content;
    if (kept) {
      EXPECT_EQ(*kept, search_redact::parse_unit(data).value().ops.get()) << row.content;
    }
    const auto cut = usable_ops(entry, InlineImages::CutOut);
    EXPECT_EQ(cut != nullptr, row.cut_out) << row.content;
    if (cut) {
      EXPECT_EQ(*cut, redact::parse_content(data).value().ops.get()) << row.content;
    }
  }
}

TEST(DecodeCache, BudgetKeepsWhatThePhaseUses) {
  const Stream first = plain("BT (first) Tj ET"), second = plain("BT (second) Tj ET");
  DecodeCache probe;
  probe.stream(first);
  const std::size_t one = probe.held_bytes();
  ASSERT_GT(one, 0u);

  // Room for one entry: within a phase the first stays and the second is
  // handed out without being held.
  DecodeCache cache(one + one / 2);
  const auto kept = cache.stream(first)->ops;
  const auto passed = cache.stream(second)->ops;
  EXPECT_EQ(cache.stream(first)->ops, kept);
  EXPECT_NE(cache.stream(second)->ops, passed);
  // The next phase makes room with entries it has not used.
  cache.next_phase();
  const auto now = cache.stream(second)->ops;
  EXPECT_EQ(cache.stream(second)->ops, now);
  EXPECT_NE(cache.stream(first)->ops, kept);

  // More than the whole budget is never held.
  DecodeCache small(one / 2);
  small.stream(first);
  EXPECT_EQ(small.held_bytes(), 0u);
  cache.clear();
  EXPECT_EQ(cache.held_bytes(), 0u);
}

TEST(DecodeCache, EditsCopySharedOperations) {
  DecodeCache cache;
  const auto d = cache.stream(plain("BT (a) Tj ET"));
  SharedOps mine(d->ops), other(d->ops);
  mine.edit().pop_back();
  EXPECT_EQ(mine.size(), 2u);
  EXPECT_EQ(other.size(), 3u);
  EXPECT_EQ(cache.stream(plain("BT (a) Tj ET"))->ops->size(), 3u);
  // Held by no one else, the operations are edited where they are.
  SharedOps own(*d->ops);
  const Ops* before = &own.get();
  own.edit().pop_back();
  EXPECT_EQ(&own.get(), before);
}

// The index of matched quads answers as trying every quad does: glyphs on
// the matched lines, beside them, on lines between and far off, on turned
// lines and under a quad too wide to file.
TEST(QuadSet, AnswersAsEveryQuadTried) {
  using quads::Quad;
  const auto upright = [](double x0, double y0, double x1, double y1) {
    return Quad{x0, y0, x1, y0, x1, y1, x0, y1};
  };
  const std::vector<Quad> matched{
      upright(100, 100, 106, 110),
      upright(106, 100, 112, 110),                             // a word
      upright(150, 100, 156, 110),                             // the same line further on
      upright(300, 400, 306, 410),                             // a line far above
      Quad{200, 200, 205.6, 203.2, 200.6, 212.1, 195, 208.9},  // turned by 30 degrees
      upright(0, 600, 5000, 602),                              // wider than 64 cells
  };
  const quads::QuadSet set(matched);
  std::size_t inside = 0;
  for (double y = 90; y <= 620; y += 0.5)
    for (double x = 90; x <= 320; x += 0.5) {
      bool any = false;
      for (const Quad& q : matched) any = any || pdf_manip::glyph_layout::quad_holds(q, x, y);
      inside += any;
      ASSERT_EQ(set.holds(x, y), any) << x << " " << y;
    }
  EXPECT_GT(inside, 400u);
  EXPECT_FALSE(quads::QuadSet().holds(103, 105));
}

}  // namespace
}  // namespace pdf_redact
