#include "support/utf8.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct LossyCase {
  std::string in;
  std::string out;
};

}  // namespace

// Rows follow the Unicode standard's table of maximal subparts (Python's
// bytes.decode("utf-8", "replace") gives the same).
TEST(Utf8, LossyReadingReplacesEachMaximalSubpartOnce) {
  const std::string R = "\xEF\xBF\xBD";
  const std::vector<LossyCase> cases = {
      {"abc", "abc"},
      {"caf\xC3\xA9", "caf\xC3\xA9"},
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
      {"a\x80"
       "b",
       "a" + R + "b"},
      {"\xC0\xAF", R + R},                  // overlong lead bytes
      {"\xE0\x80\xAF", R + R + R},          // E0 needs A0..BF next
      {"\xED\xA0\x80", R + R + R},          // surrogate
      {"\xF4\x90\x80\x80", R + R + R + R},  // past U+10FFFF
      {"\xE2\x82", R},                      // truncated at the end
      {"\xE2\x82"
       "A",
       R + "A"},  // truncated before ASCII
      {"\xF0\x9F\x98", R},
      {"\x61\xF1\x80\x80\xE1\x80\xC2\x62", "a" + R + R + R + "b"},
      {"\xFF\xFE", R + R},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(support::utf8_lossy(c.in), c.out) << "row " << &c - cases.data();
    EXPECT_EQ(support::is_valid_utf8(c.in), c.in == c.out) << "row " << &c - cases.data();
  }
}

TEST(Utf8, Utf16BigEndianJoinsPairsAndReplacesLoneSurrogates) {
  const std::string R = "\xEF\xBF\xBD";
  const std::vector<LossyCase> cases = {
      {std::string("\x00\x41\x00\x42", 4), "AB"},
      {std::string("\x00\x41\x00", 3), "A"},                     // odd byte dropped
      {std::string("\xD8\x3D\xDE\x00", 4), "\xF0\x9F\x98\x80"},  // U+1F600
      {std::string("\xD8\x3D\x00\x41", 4), R + "A"},             // high alone
      {std::string("\xDE\x00", 2), R},                           // low alone
      {std::string("\x03\xA9", 2), "\xCE\xA9"},
      {std::string(), std::string()},
  };
  for (const auto& c : cases)
    EXPECT_EQ(support::utf16be_to_utf8(c.in), c.out) << "row " << &c - cases.data();
}
