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
  auto pdf = fixture::open(doc(
      "{{obj 2 0}} << /Type /Pages /Kids [3 0 R 4 0 R 7 0 R] >> endobj\n"
      "{{obj 3 0}} << /Type /Page /N 0 >> endobj\n"
      "{{obj 4 0}} << /Type /Pages /Kids [5 0 R 6 0 R] >> endobj\n"
      "{{obj 5 0}} << /Type /Page /N 1 >> endobj\n"
      "{{obj 6 0}} << /Type /Page /N 2 >> endobj\n"
      "{{obj 7 0}} << /N 3 >> endobj\n"));
  ASSERT_TRUE(pdf);
  EXPECT_EQ(page_numbers(*pdf), (std::vector<int32_t>{0, 1, 2, 3}));
}

TEST(Pages, KidsCycleEnds) {
  support::log::CaptureSink sink(support::log::Level::Warn);
  auto pdf = fixture::open(doc(
      "{{obj 2 0}} << /Type /Pages /Kids [3 0 R 4 0 R] >> endobj\n"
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
  EXPECT_EQ(pdf.error().kind, LoadPdfError::Kind::TooLarge);
}
