// Lower-casing and page search: full case mapping, no other folding.
#include "pdf-engine/search.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pdf-engine/text_device.hpp"
#include "pdf-engine/text_unicode.hpp"

namespace pdf_engine {
namespace {

// The mapping depends on context and may change the length: a capital sigma becomes the final form
// at the end of a word and the ordinary one elsewhere, and U+0130 becomes two code points.
TEST(LowerCase, FullDefaultMapping) {
  struct Row {
    const char* name;
    const char* in;
    const char* out;
  } rows[] = {
      {"ASCII", "Hello WORLD", "hello world"},
      {"final sigma", "\u039f\u0394\u039f\u03a3 \u03a3\u039f",
       "\u03bf\u03b4\u03bf\u03c2 \u03c3\u03bf"},
      {"sharp s stays", "STRA\u00dfE", "stra\u00dfe"},
      {"capital I with dot above becomes two characters", "\u0130stanbul", "i\u0307stanbul"},
      {"no Turkish rule for I", "ISTANBUL", "istanbul"},
      {"ligature untouched", "\ufb01ne \uFB02", "\ufb01ne \ufb02"},
      {"capital sharp s", "\u1e9e", "\u00df"},
  };
  for (const Row& r : rows) EXPECT_EQ(lower_case(r.in), r.out) << r.name;
}

TEST(Search, Pages) {
  std::vector<std::string> pages = {
      "HELLO there\n",
      "say hello\nworld\n",
      "",
      "\u039f\u0394\u039f\u03a3\n",
      "stra\u00dfe and \ufb01ne\n",
      "\u0130STANBUL\n",
      "the international law\n",
  };
  // The callback hands over a page's text by index, and the result lists the indexes of matching
  // pages in ascending order.
  auto search = [&](const char* q) {
    return search_pages(q, pages.size(), [&](size_t i) { return pages[i]; });
  };
  using V = std::vector<size_t>;
  // An empty query matches each page, even the one without text.
  EXPECT_EQ(search(""), (V{0, 1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(search("Hello"), (V{0, 1}));
  EXPECT_EQ(search("hello world"), V{});
  EXPECT_EQ(search("hello\nWORLD"), V{1});
  EXPECT_EQ(search("\u03bf\u03b4\u03bf\u03c2"), V{3});  // typed with the final sigma
  // Query and page are lower-cased alike, so the capital sigma ends up as the final form on both
  // sides.
  EXPECT_EQ(search("\u039f\u0394\u039f\u03a3"), V{3});
  EXPECT_EQ(search("STRASSE"), V{});
  EXPECT_EQ(search("STRA\u00dfE"), V{4});
  EXPECT_EQ(search("fine"), V{});
  EXPECT_EQ(search("\u0130stanbul"), V{5});
  // Page 5 holds a combining dot between "i" and "s" once lower-cased, so the plain word is not a
  // substring of it.
  EXPECT_EQ(search("istanbul"), V{});
  EXPECT_EQ(search("international"), V{6});
  EXPECT_EQ(search("absent"), V{});
}

TEST(Search, HyphenatedWordFoundJoinedAndLineBreaksKept) {
  // Gives "the international law\nof the\nsea\n": the hyphen goes with its line break, while the
  // other breaks stay and do not match a space.
  std::string page = join_block_texts({"the inter-", "national law", "of the", "sea"});
  auto search = [&](const char* q) { return search_pages(q, 1, [&](size_t) { return page; }); };
  using V = std::vector<size_t>;
  EXPECT_EQ(search("International Law"), V{0});
  EXPECT_EQ(search("inter-"), V{});
  EXPECT_EQ(search("of the sea"), V{});
  EXPECT_EQ(search("of the\nsea"), V{0});
}

TEST(UnicodeHelpers, Properties) {
  EXPECT_TRUE(is_white_space(0x3000));
  EXPECT_TRUE(is_white_space(0x85));
  EXPECT_FALSE(is_white_space(0x200B));  // zero width space is not White_Space
  EXPECT_TRUE(is_alphabetic(0x4E00));
  EXPECT_FALSE(is_alphabetic('1'));
  EXPECT_TRUE(is_alphanumeric(0x0663));  // Arabic-Indic digit three
  EXPECT_TRUE(is_alphanumeric(0x2168));  // Roman numeral nine (Nl)
  EXPECT_TRUE(is_alphanumeric(0x00BD));  // one half (No)
  EXPECT_FALSE(is_alphanumeric('-'));
  // The ideographic space, the no-break space and the newline go from the ends; the inner space
  // stays.
  EXPECT_EQ(trim_white_space("\u3000 a b\u00a0\n"), "a b");
}

}  // namespace
}  // namespace pdf_engine
