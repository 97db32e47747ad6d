// Text-string decoding, document information, the outline walk and page boxes.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "pdf-engine/geometry.hpp"
#include "pdf-engine/info.hpp"
#include "pdf-engine/outline.hpp"
#include "pdf-engine/tests/engine_pdf_fixture.hpp"
#include "support/tests/cpu_clock.hpp"

namespace pdf_engine {
namespace {

using testing::make_pdf;

std::string decode(std::vector<uint8_t> b) { return bytes_to_string(b); }

// The marker bytes choose the decoder: FE FF reads big-endian UTF-16, FF FE little-endian, EF BB
// BF UTF-8. Without a marker, bytes that form valid UTF-8 are read as such (C3 A9 gives é), and
// others fall back to PDFDocEncoding (a lone E9 also gives é). For the surrogate pair, D83D DE00
// works out as 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. Malformed units become U+FFFD and
// decoding goes on, so the A after an unpaired high surrogate survives.
TEST(BytesToString, Table) {
  struct Row {
    const char* name;
    std::vector<uint8_t> in;
    std::string out;
  } rows[] = {
      {"UTF-16BE", {0xFE, 0xFF, 0x00, 0x48, 0x00, 0x69}, "Hi"},
      {"UTF-16BE marker alone", {0xFE, 0xFF}, ""},
      {"odd last byte dropped", {0xFE, 0xFF, 0x00, 0x41, 0x42}, "A"},
      {"unpaired high surrogate", {0xFE, 0xFF, 0xD8, 0x00, 0x00, 0x41}, "\uFFFDA"},
      {"lone low surrogate", {0xFE, 0xFF, 0xDC, 0x00}, "\uFFFD"},
      {"surrogate pair", {0xFE, 0xFF, 0xD8, 0x3D, 0xDE, 0x00}, "\U0001F600"},
      {"UTF-16LE with its marker", {0xFF, 0xFE, 0x41, 0x00, 0xAC, 0x20}, "A\u20AC"},
      {"UTF-8", {0xC3, 0xA9}, "\u00e9"},
      {"UTF-8 marker dropped", {0xEF, 0xBB, 0xBF, 0x54, 0xC3, 0xA9}, "T\u00e9"},
      {"PDFDocEncoding Latin part", {0xE9}, "\u00e9"},
      {"PDFDocEncoding quotes and dash",
       {0x8D, 0x48, 0x8E, 0x20, 0x84, 0x20, 0x92, 0x80},
       "\u201cH\u201d \u2014 \u2122\u2022"},
      {"PDFDocEncoding accents and euro", {0x18, 0x1F, 0xA0, 0x93}, "\u02d8\u02dc\u20ac\ufb01"},
      {"PDFDocEncoding undefined codes kept", {0x9F, 0xAD, 0x7F}, "\u009f\u00ad\x7f"},
      {"empty", {}, ""},
  };
  for (const Row& r : rows) EXPECT_EQ(decode(r.in), r.out) << r.name;
}

// The title is a hex string holding big-endian UTF-16 with its marker. In the author, \223 and
// \224 are PDF octal escapes for the bytes 0x93 and 0x94, which PDFDocEncoding maps to the fi and
// fl ligatures.
TEST(DocumentInfo, FieldsDecodedOrAbsent) {
  auto pdf =
      make_pdf({{9, "<</Title<FEFF00480069>/Author(\\223\\224)/Producer(plain)>>"}}, "/Info 9 0 R");
  ASSERT_TRUE(pdf);
  DocumentInfo info = document_info(*pdf);
  EXPECT_EQ(info.title, "Hi");
  EXPECT_EQ(info.author, "\ufb01\ufb02");
  EXPECT_EQ(info.producer, "plain");
  // A key missing from the dictionary gives an empty optional, not an empty string.
  EXPECT_FALSE(info.subject);
  EXPECT_FALSE(info.keywords);
  EXPECT_FALSE(info.creator);
}

// Collects one level only; tests check children with a separate call on the item they expect to
// hold them.
std::vector<std::string> titles(const std::vector<BookmarkItem>& items) {
  std::vector<std::string> out;
  for (const auto& i : items) out.push_back(i.title);
  return out;
}

// Tests use this as object 1, so the outline root they supply has to be object 10.
const char* kCatalogWithOutline = "<</Type/Catalog/Pages 2 0 R/Outlines 10 0 R>>";

// Siblings are reached through Next and children through First. Item 12 has a name where its title
// string belongs: it stays in the list with an empty title, and the walk still follows its Next to
// item 13. Item 14's Next is a dictionary written in place, which must work as well as a
// reference.
TEST(Outline, Tree) {
  auto pdf = make_pdf({{1, kCatalogWithOutline},
                       {10, "<</Type/Outlines/First 11 0 R/Last 13 0 R>>"},
                       {11, "<</Title<FEFF004F006E0065>/Next 12 0 R/First 14 0 R/Count -1>>"},
                       {12, "<</Title/NotAString/Next 13 0 R/Dest[3 0 R/Fit]>>"},
                       {13, "<</Title(Three)>>"},
                       {14, "<</Title(Child)/Next<</Title(Direct sibling)>>>>"}});
  ASSERT_TRUE(pdf);
  auto items = bookmarks(*pdf);
  EXPECT_EQ(titles(items), (std::vector<std::string>{"One", "", "Three"}));
  // Stops the test here if the count is wrong, since the next line indexes the list.
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(titles(items[0].children), (std::vector<std::string>{"Child", "Direct sibling"}));
  // The page stays empty even for the second item, which has a Dest array.
  for (const auto& i : items) EXPECT_FALSE(i.page);
}

TEST(Outline, MissingPieces) {
  // In turn: a root without First, a First naming an object this test does not define, and a First
  // that is a number instead of a dictionary. Each must give an empty list, not an error.
  for (const char* outlines : {"<</Type/Outlines>>", "<</First 99 0 R>>", "<</First 5>>"}) {
    auto pdf = make_pdf({{1, kCatalogWithOutline}, {10, outlines}});
    ASSERT_TRUE(pdf);
    EXPECT_TRUE(bookmarks(*pdf).empty()) << outlines;
  }
  auto none = make_pdf({});
  ASSERT_TRUE(none);
  EXPECT_TRUE(bookmarks(*none).empty());
}

TEST(Outline, CyclesStop) {
  // Next returns to the first item; a child's First points at its parent;
  // an item is its own Next.
  auto pdf = make_pdf({{1, kCatalogWithOutline},
                       {10, "<</First 11 0 R>>"},
                       {11, "<</Title(a)/Next 12 0 R>>"},
                       {12, "<</Title(b)/Next 11 0 R/First 13 0 R>>"},
                       {13, "<</Title(c)/First 12 0 R/Next 14 0 R>>"},
                       {14, "<</Title(d)/Next 14 0 R>>"}});
  ASSERT_TRUE(pdf);
  // The walk goes 11 (a), then 12 (b), whose Next leads back to 11 and ends the top level. Under b
  // come 13 (c) and 14 (d); c's First is 12, already listed, so c gets no children, and d's Next
  // is d itself, so that level ends too. Each item therefore appears once.
  auto items = bookmarks(*pdf);
  ASSERT_EQ(titles(items), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(titles(items[1].children), (std::vector<std::string>{"c", "d"}));
  EXPECT_TRUE(items[1].children[0].children.empty());
}

TEST(Outline, DepthAndCountBounds) {
  // A chain of Firsts 200 deep: 64 levels listed.
  std::map<int, std::string> deep{{1, kCatalogWithOutline}, {10, "<</First 11 0 R>>"}};
  // Objects 11 to 210 each hold one child and 211 ends the chain, so 201 levels exist and the
  // depth bound, not the data, must end the walk.
  for (int i = 11; i < 211; ++i) deep[i] = "<</Title(x)/First " + std::to_string(i + 1) + " 0 R>>";
  deep[211] = "<</Title(end)>>";
  auto pdf = make_pdf(deep);
  ASSERT_TRUE(pdf);
  auto items = bookmarks(*pdf);
  size_t depth = 0;
  // Each level holds a single item, so following the front item's children visits every listed
  // level; the empty list below the last one ends the loop.
  for (const std::vector<BookmarkItem>* level = &items; !level->empty();
       level = &level->front().children)
    ++depth;
  EXPECT_EQ(depth, kMaxOutlineDepth);

  // A Next chain longer than the item bound.
  constexpr int kItems = 100005;
  std::map<int, std::string> chain{{1, kCatalogWithOutline}, {10, "<</First 11 0 R>>"}};
  for (int i = 11; i < 11 + kItems; ++i)
    chain[i] = "<</Title(i)/Next " + std::to_string(i + 1) + " 0 R>>";
  pdf = make_pdf(chain);
  ASSERT_TRUE(pdf);
  // CPU time of this thread is measured, so other work on the machine does not count against the
  // limit.
  auto start = support::testing::ThreadCpuClock::now();
  items = bookmarks(*pdf);
  double seconds =
      std::chrono::duration<double>(support::testing::ThreadCpuClock::now() - start).count();
  EXPECT_EQ(items.size(), kMaxOutlineItems);
  // Guards against cost that grows with the square of the item count: comparing every item with
  // all earlier ones would take about five billion steps for 100 000 items.
  EXPECT_LT(seconds, 5.0);
}

TEST(PageGeometry, OwnBoxesAndRotation) {
  // TrimBox and Rotate sit on the parent node: the pages must inherit the rotation but not the
  // box. The first page gives its TrimBox corners in reverse order and its BleedBox through a
  // reference.
  auto pdf = make_pdf({{2, "<</Type/Pages/Kids[3 0 R 4 0 R]/Count 2/TrimBox[0 0 1 1]/Rotate 90>>"},
                       {3,
                        "<</Type/Page/Parent 2 0 R/MediaBox[0 0 600 800]/CropBox[10 10 590 790]"
                        "/TrimBox[500 700 20 30]/BleedBox 5 0 R>>"},
                       {4, "<</Type/Page/Parent 2 0 R/MediaBox[0 0 300 400]/ArtBox[1 2 3]>>"},
                       {5, "[5 6 595 795]"}});
  ASSERT_TRUE(pdf);
  ASSERT_EQ(pdf->pages().len(), 2u);
  PageGeometry g = extract_geometry(pdf->pages().get(0));
  EXPECT_EQ(g.media_box, (pdf_syntax::Rect{0, 0, 600, 800}));
  EXPECT_EQ(g.crop_box, (pdf_syntax::Rect{10, 10, 590, 790}));
  // The corners are put in order: [500 700 20 30] becomes 20, 30, 500, 700.
  EXPECT_EQ(g.trim_box, (pdf_syntax::Rect{20, 30, 500, 700}));
  EXPECT_EQ(g.bleed_box, (pdf_syntax::Rect{5, 6, 595, 795}));
  EXPECT_FALSE(g.art_box);
  EXPECT_EQ(g.rotation, pdf_syntax::Rotation::Deg90);
  PageGeometry h = extract_geometry(pdf->pages().get(1));
  EXPECT_EQ(h.media_box, (pdf_syntax::Rect{0, 0, 300, 400}));
  // Without a CropBox of its own or on the parent, the page falls back to its media box.
  EXPECT_EQ(h.crop_box, h.media_box);
  EXPECT_FALSE(h.trim_box);  // not inherited
  EXPECT_FALSE(h.art_box);   // three numbers are no rectangle
  EXPECT_EQ(h.rotation, pdf_syntax::Rotation::Deg90);
}

}  // namespace
}  // namespace pdf_engine
