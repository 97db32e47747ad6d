// Origins of text in files made by Ghostscript and cairo (fixtures/README.md):
// the first character of each string sits exactly where the file puts it.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "doc.hpp"

namespace pdf_redact::positioned_text {
namespace {

struct Origin {
  std::u32string text;
  double x, y;
};

void check_origins(const char* file, const std::vector<Origin>& want) {
  std::ifstream in(std::string("libs/pdf-redact/tests/positioned_text/fixtures/") + file,
                   std::ios::binary);
  ASSERT_TRUE(in) << file;
  const std::string data((std::istreambuf_iterator<char>(in)), {});
  auto doc = tarnwick_mardo::Document::load_mem(extract_test::bytes(data));
  ASSERT_TRUE(doc.has_value()) << file;
  const auto cs = extract_test::chars(*doc);
  const std::u32string text = extract_test::text_of(cs);
  std::size_t from = 0;
  for (std::size_t i = 0; i < want.size(); ++i) {
    const Origin& o = want[i];
    const std::size_t at = text.find(o.text, from);
    ASSERT_NE(at, std::u32string::npos) << file << ": string " << i << " not found";
    EXPECT_NEAR(cs[at].origin_x, o.x, 1e-3) << file << ": x of string " << i;
    EXPECT_NEAR(cs[at].origin_y, o.y, 1e-3) << file << ": y of string " << i;
    from = at + o.text.size();
  }
}

TEST(Positions, GhostscriptFile) {
  // Sizes folded into Tf, a line move through TL and ', a 0.1 page scale,
  // a form drawn twice, and a FreeText appearance on its rectangle.
  check_origins("positions-gs.pdf", {{U"Plain", 72, 700},
                                     {U"Scaled", 72, 600},
                                     {U"Flipped", 72, 542},
                                     {U"Stretched", 300, 700},
                                     {U"Rotated", 400, 400},
                                     {U"Form", 105, 205},
                                     {U"Form", 310, 160},
                                     {U"Note", 404, 110}});
}

TEST(Positions, CairoFile) {
  // A flipped page CTM, sizes in Tm, a subset TrueType font read through its
  // ToUnicode map, and a form with kerned TJ drawn twice.
  check_origins("positions-cairo.pdf", {{U"Plain", 72, 700},
                                        {U"Scaled", 72, 600},
                                        {U"Flipped", 72, 250},
                                        {U"Stretched", 300, 700},
                                        {U"Rotated", 400, 400},
                                        {U"Form", 105, 205},
                                        {U"Form", 310, 160}});
}

}  // namespace
}  // namespace pdf_redact::positioned_text
