// The page list built at open: document order, guards against cycles and depth.
#include <gtest/gtest.h>

#include "fixture.hpp"
#include "pdf-syntax/object/object.hpp"
#include "support/log.hpp"

using namespace pdf_syntax;

namespace {

std::vector<int32_t> page_numbers(const Pdf& pdf) {
  std::vector<int32_t> out;
  for (const Dict& d : pdf.pages().pages()) out.push_back(d.get<int32_t>("N").value_or(-1));
  return out;
}

std::string doc(const std::string& objects) {
  return "%PDF-1.7\n{{obj 1 0}} << /Type /Catalog /Pages 2 0 R >> endobj\n" + objects +
         "{{xref}}trailer\n<< /Root 1 0 R >>\nstartxref\n{{startxref}}\n";
}

}  // namespace

TEST(Pages, DepthFirstInDocumentOrder) {
  auto pdf =
      fixture::open(doc("{{obj 2 0}} << /Type /Pages /Kids [3 0 R 4 0 R 7 0 R] >> endobj\n"
                        "{{obj 3 0}} << /Type /Page /N 0 >> endobj\n"
                        "{{obj 4 0}} << /Type /Pages /Kids [5 0 R 6 0 R] >> endobj\n"
                        "{{obj 5 0}} << /Type /Page /N 1 >> endobj\n"
                        "{{obj 6 0}} << /Type /Page /N 2 >> endobj\n"
                        "{{obj 7 0}} << /N 3 /Kids [] >> endobj\n"));
  ASSERT_TRUE(pdf);
  EXPECT_EQ(page_numbers(*pdf), (std::vector<int32_t>{0, 1, 2, 3}));
}

TEST(Pages, InheritedAttributes) {
  auto pdf = fixture::open(
      doc("{{obj 2 0}} << /Type /Pages /Kids [3 0 R 5 0 R] /Rotate -90 >> endobj\n"
          "{{obj 3 0}} << /Type /Pages /Kids [4 0 R] /MediaBox [0 0 200 100] >> endobj\n"
          "{{obj 4 0}} << /Type /Page /N 0 >> endobj\n"
          "{{obj 5 0}} << /Type /Page /N 1 /Kids [4 0 R] >> endobj\n"));
  ASSERT_TRUE(pdf);
  EXPECT_EQ(page_numbers(*pdf), (std::vector<int32_t>{0, 1}));
  EXPECT_EQ(pdf->pages().inherited(0).media_box, (Rect{0, 0, 200, 100}));
  EXPECT_EQ(pdf->pages().inherited(0).rotation, 270);
  EXPECT_FALSE(pdf->pages().inherited(1).media_box);
}

TEST(Pages, BruteForceWithoutKids) {
  auto pdf =
      fixture::open(doc("{{obj 2 0}} << /Type /Pages >> endobj\n"
                        "{{obj 3 0}} << /Type /Page /N 0 /Contents 5 0 R >> endobj\n"
                        "{{obj 4 0}} << /Type /Annot /Contents (note) /N 1 >> endobj\n"
                        "{{obj 6 0}} << /Type /Page /N 2 >> endobj\n"));
  ASSERT_TRUE(pdf);
  EXPECT_EQ(page_numbers(*pdf), (std::vector<int32_t>{0, 1}));
  auto none = fixture::open(doc("{{obj 2 0}} << /Type /Pages >> endobj\n"));
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().kind, LoadPdfError::Kind::Invalid);
  auto empty = fixture::open(doc("{{obj 2 0}} << /Type /Pages /Kids [] >> endobj\n"));
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->pages().len(), 0u);
}

TEST(Pages, KidsCycleEnds) {
  support::log::CaptureSink sink(support::log::Level::Warn);
  auto pdf =
      fixture::open(doc("{{obj 2 0}} << /Type /Pages /Kids [3 0 R 4 0 R] >> endobj\n"
                        "{{obj 3 0}} << /Type /Page /N 0 >> endobj\n"
                        "{{obj 4 0}} << /Type /Pages /Kids [2 0 R 5 0 R] >> endobj\n"
                        "{{obj 5 0}} << /Type /Page /N 1 >> endobj\n"));
  ASSERT_TRUE(pdf);
  // The walk back into 2 is refused as a cycle, which ends that Kids array.
  EXPECT_EQ(page_numbers(*pdf), (std::vector<int32_t>{0}));
  EXPECT_TRUE(sink.contains("cycle detected in indirect object"));
}

TEST(Pages, RepeatedKidsAreBounded) {
  // Every level names the next one twice: 2^40 leaves if walked in full.
  std::string objs;
  for (int i = 2; i < 42; ++i)
    objs += "{{obj " + std::to_string(i) + " 0}} << /Type /Pages /Kids [" + std::to_string(i + 1) +
            " 0 R " + std::to_string(i + 1) + " 0 R] >> endobj\n";
  objs += "{{obj 42 0}} << /Type /Page /N 7 >> endobj\n";
  auto pdf = fixture::open(doc(objs));
  ASSERT_FALSE(pdf);
  EXPECT_EQ(debug_string(pdf.error()), "TooLarge(42, 100000)");

  // The same without any page at the bottom ends by the visit bound.
  std::string empty;
  for (int i = 2; i < 60; ++i)
    empty += "{{obj " + std::to_string(i) + " 0}} << /Type /Pages /Kids [" + std::to_string(i + 1) +
             " 0 R " + std::to_string(i + 1) + " 0 R] >> endobj\n";
  empty += "{{obj 60 0}} << /Type /Pages /Kids [] >> endobj\n";
  auto none = fixture::open(doc(empty));
  ASSERT_TRUE(none);
  EXPECT_EQ(none->pages().len(), 0u);
}

TEST(Pages, DepthLimit) {
  support::log::CaptureSink sink(support::log::Level::Warn);
  std::string objs;
  // Node i sits at depth i - 2; the page under depth 256 is kept, depth 257 is refused.
  for (int i = 2; i < 260; ++i)
    objs += "{{obj " + std::to_string(i) + " 0}} << /Type /Pages /Kids [" + std::to_string(i + 1) +
            " 0 R 1000 0 R] >> endobj\n";
  objs += "{{obj 260 0}} << /Type /Pages /Kids [1000 0 R] >> endobj\n";
  objs += "{{obj 1000 0}} << /Type /Page /N 1 >> endobj\n";
  auto pdf = fixture::open(doc(objs));
  ASSERT_TRUE(pdf);
  EXPECT_EQ(pdf->pages().len(), 257u);  // one page under each node at depths 0..256
  EXPECT_TRUE(sink.contains("Page tree depth exceeds 256, stopping traversal"));
}
