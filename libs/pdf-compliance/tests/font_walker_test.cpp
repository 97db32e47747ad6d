// The font walk: which fonts it hands over, in what order, how often, and
// where it stops.
#include <gtest/gtest.h>

#include "font_fixture.hpp"
#include "pdf-compliance/font/walker.hpp"

namespace {

using namespace pdf_compliance;
using font_fixture::Lines;
using font_fixture::object;
using font_fixture::stream_object;

// "name@page" for every visit.
Lines visits(const std::string& tmpl) {
  auto pdf = pdfa_fixture::open(tmpl);
  RunContext run(pdf, PdfALevel::A2b);
  Lines out;
  check::for_each_font(run, [&](const check::FontVisit& v) {
    out.push_back(std::string(v.name) + "@" + std::to_string(v.page_index + 1));
  });
  return out;
}

const std::string kFont = object(100, "<< /Type /Font /Subtype /TrueType /BaseFont /A >>");

TEST(FontWalker, RoutesAndOrder) {
  // Page fonts, then forms, tiling patterns, annotation appearances (D, N,
  // R), then the fonts of Type 3 fonts; keys in byte order within each.
  std::string objects =
      kFont + stream_object(101, "/Subtype /Form /Resources << /Font << /Fx 100 0 R >> >>", "") +
      stream_object(102, "/Subtype /Image /Resources << /Font << /Img 100 0 R >> >>", "") +
      stream_object(103, "/PatternType 1 /Resources << /Font << /Pat 100 0 R >> >>", "") +
      stream_object(104, "/Resources << /Font << /ApN 100 0 R >> >>", "") +
      stream_object(105, "/Resources << /Font << /ApD 100 0 R >> >>", "") +
      object(106, "<< /Type /Font /Subtype /Type3 /Resources << /Font << /T3f 100 0 R >> >> >>") +
      // The inner form's fonts and a form's own forms are not visited.
      stream_object(
          107, "/Subtype /Form /Resources << /Font << /Fy 100 0 R >> /XObject << /In 108 0 R >> >>",
          "") +
      stream_object(108, "/Subtype /Form /Resources << /Font << /Deep 100 0 R >> >>", "");
  std::string page =
      "/Resources << /Font << /F2 100 0 R /F10 100 0 R /F1 100 0 R /T3 106 0 R >> "
      "/XObject << /X1 101 0 R /X2 102 0 R /X3 107 0 R >> "
      "/Pattern << /P1 103 0 R /P2 << /PatternType 2 /Resources << /Font << /Sh 100 0 R >> >> >> "
      ">> >> "
      "/Annots [<< /Subtype /Text /AP << /N 104 0 R /D 105 0 R "
      "/R << /On 104 0 R >> >> >>]";
  Lines expected = {"F1@1", "F10@1", "F2@1",  "T3@1",  "Fx@1",
                    "Fy@1", "Pat@1", "ApD@1", "ApN@1", "T3f@1"};
  EXPECT_EQ(visits(font_fixture::pages({page}, objects)), expected);
}

TEST(FontWalker, EveryPageAndRouteWithoutDedupe) {
  std::string objects =
      kFont + stream_object(101, "/Subtype /Form /Resources << /Font << /F1 100 0 R >> >>", "");
  std::string page = "/Resources << /Font << /F1 100 0 R >> /XObject << /X 101 0 R >> >>";
  EXPECT_EQ(visits(font_fixture::pages({page, page}, objects)),
            (Lines{"F1@1", "F1@1", "F1@2", "F1@2"}));
}

TEST(FontWalker, SkipsWhatDoesNotRead) {
  // Inherited resources are not read, annotations of such a page neither;
  // integers and dangling references are passed over; a key that is not
  // UTF-8 reaches the test as "<invalid>".
  std::string tmpl = font_fixture::pages(
      {"/Resources << /Font << /N 5 /M 999 0 R /#FF 100 0 R >> >>",
       "/Annots [<< /AP << /N 104 0 R >> >>]"},
      kFont + stream_object(104, "/Resources << /Font << /Ap 100 0 R >> >>", ""),
      "/Resources << /Font << /Inh 100 0 R >> >>");
  EXPECT_EQ(visits(tmpl), (Lines{"<invalid>@1"}));
}

TEST(FontWalker, FirstThousandPagesOnly) {
  std::vector<std::string> pages(1200, "/Resources << /Font << /F1 5000 0 R >> >>");
  auto pdf = pdfa_fixture::open(font_fixture::pages(
      pages, object(5000, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>")));
  RunContext run(pdf, PdfALevel::A2b);
  check::for_each_font(run);  // the driver's embedding walk
  ASSERT_EQ(run.issues().size(), 2000u);
  EXPECT_EQ(run.issues().front().location, "page 1");
  EXPECT_EQ(run.issues().back().location, "page 1000");
}

TEST(FontWalker, BudgetBoundsHugeSharedResources) {
  // 1,000 pages painting one form whose /Font dictionary lists a font 5,000
  // times: five million visits without a bound. The budget stops the walk.
  std::string fonts;
  for (int i = 0; i < 5000; ++i) fonts += fmt::format("/F{} 5000 0 R ", i);
  std::vector<std::string> pages(1000, "/Resources << /XObject << /X 5001 0 R >> >>");
  auto pdf = pdfa_fixture::open(font_fixture::pages(
      pages,
      object(5000, "<< /Type /Font /Subtype /TrueType /BaseFont /A >>") +
          stream_object(5001, "/Subtype /Form /Resources << /Font << " + fonts + " >> >>", "")));
  RunContext run(pdf, PdfALevel::A2b);
  size_t n = 0;
  check::for_each_font(run, [&](const check::FontVisit&) { ++n; });
  EXPECT_GT(n, check::kFontWalkBudget / 2);
  EXPECT_LE(n, check::kFontWalkBudget);
}

TEST(FontWalker, FindingsCapStopsTheWalk) {
  std::vector<std::string> pages(1000, "/Resources 5001 0 R");
  std::string fonts;
  for (int i = 0; i < 200; ++i) fonts += fmt::format("/F{} 5000 0 R ", i);
  auto pdf = pdfa_fixture::open(font_fixture::pages(
      pages, object(5000, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>") +
                 object(5001, "<< /Font << " + fonts + " >> >>")));
  RunContext run(pdf, PdfALevel::A2b);
  check::for_each_font(run);  // two findings a visit: 400,000 unbounded
  EXPECT_LE(run.issues().size(), check::kFontWalkFindings + 2);
  EXPECT_GT(run.issues().size(), check::kFontWalkFindings);
}

TEST(FontWalker, LaterWalksOfARunMeetTheSameFontsAndSpendTheSameBudget) {
  // Each visit asks for a Type 0 font's 64 descendants ten times: the
  // tests, not the walk, spend the budget, and every walk of the run stops at
  // the same visit.
  std::string descendants;
  for (int i = 0; i < 64; ++i) descendants += "5001 0 R ";
  std::vector<std::string> pages(1000, "/Resources << /Font << /F0 5000 0 R /F1 5000 0 R >> >>");
  auto pdf = pdfa_fixture::open(font_fixture::pages(
      pages,
      object(5000, "<< /Type /Font /Subtype /Type0 /DescendantFonts [" + descendants + "] >>") +
          object(5001, "<< /Type /Font /Subtype /CIDFontType2 >>")));
  RunContext run(pdf, PdfALevel::A2b);
  auto walk = [&](int asks) {
    Lines seen;
    check::for_each_font(run, [&](const check::FontVisit& v) {
      for (int i = 0; i < asks; ++i) v.descendants();
      seen.push_back(std::string(v.name) + "@" + std::to_string(v.page_index + 1));
    });
    return seen;
  };
  const Lines first = walk(10);
  EXPECT_LT(first.size(), 2000u);
  EXPECT_GT(first.size(), 1000u);
  EXPECT_EQ(walk(10), first);
  EXPECT_EQ(walk(0).size(), 2000u);
  EXPECT_EQ(walk(10), first);
}

}  // namespace
