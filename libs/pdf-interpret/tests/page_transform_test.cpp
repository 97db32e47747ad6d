// The base transform reaches the interpreter unchanged.
#include "pdf-interpret/page_transform.hpp"

#include <gtest/gtest.h>

#include "pdf-syntax/object/dict.hpp"
#include "pdf-syntax/page/page.hpp"

using namespace pdf_syntax;

TEST(PageExt, ForwardsThePageTransform) {
  Reader r(as_bytes("<< /MediaBox [0 0 612 792] /CropBox [10 20 210 320] /Rotate 90 >>"));
  auto dict = Dict::read(r, ReaderContext::detached(false));
  ASSERT_TRUE(dict);
  auto page = Page::create(*dict, {}, std::make_shared<const Resources>(), false);
  ASSERT_TRUE(page);
  for (bool y_down : {false, true})
    EXPECT_EQ(pdf_interpret::initial_transform(*page, y_down), page->initial_transform(y_down));
  auto m = pdf_interpret::initial_transform(*page, true);
  EXPECT_EQ(m.m[0], 6.123233995736766e-17);  // the residue of a true rotation, not a literal 0
  EXPECT_EQ(m.m[1], 1);
}
