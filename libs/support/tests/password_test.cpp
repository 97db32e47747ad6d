#include "support/password.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace support::password;
using Kind = SaslPrepError::Kind;

TEST(Password, SaslPrep) {
  struct Row {
    std::string in;
    std::string out;
  };
  const std::vector<Row> rows = {
      // RFC 4013, section 3
      {"I\xC2\xAD"
       "X",
       "IX"},                  // soft hyphen mapped to nothing
      {"user", "user"},        //
      {"USER", "USER"},        // case kept
      {"\xC2\xAA", "a"},       // U+00AA, NFKC
      {"\xE2\x85\xA8", "IX"},  // ROMAN NUMERAL NINE, NFKC
      {"a\xC2\xA0"
       "b",
       "a b"},                    // non-ASCII space mapped to SPACE
      {"a\xCC\x81", "\xC3\xA1"},  // composed by normalisation
      {"", ""},
      // Unassigned in Unicode 3.2: kept, after NFKC of the rest (FULLWIDTH A → A).
      {"\xEF\xBC\xA1\xF0\x9F\x98\x80", "A\xF0\x9F\x98\x80"},
      // U+FDFA grows to 18 characters (33 UTF-8 bytes) under NFKC; right-to-left throughout.
      {"\xEF\xB7\xBA\xEF\xB7\xBA",
       "\xD8\xB5\xD9\x84\xD9\x89 \xD8\xA7\xD9\x84\xD9\x84\xD9\x87 \xD8\xB9\xD9\x84\xD9\x8A\xD9\x87 "
       "\xD9\x88\xD8\xB3\xD9\x84\xD9\x85"
       "\xD8\xB5\xD9\x84\xD9\x89 \xD8\xA7\xD9\x84\xD9\x84\xD9\x87 \xD8\xB9\xD9\x84\xD9\x8A\xD9\x87 "
       "\xD9\x88\xD8\xB3\xD9\x84\xD9\x85"},
  };
  for (const Row& r : rows) {
    auto p = saslprep(r.in);
    ASSERT_TRUE(p) << r.in;
    EXPECT_EQ(*p, r.out) << r.in;
  }
  // A long password of the longest-growing character: sized by ICU, not by a guess.
  std::string many;
  for (int i = 0; i < 200; ++i) many += "\xEF\xB7\xBA";
  ASSERT_TRUE(saslprep(many));
  EXPECT_EQ(saslprep(many)->size(), 200u * 33);

  struct Failure {
    std::string in;
    SaslPrepError error;
  };
  const std::vector<Failure> failures = {
      {"\x07", {Kind::ProhibitedCharacter, 7}},
      {"ab\xEF\xBF\xBF", {Kind::ProhibitedCharacter, 0xFFFF}},  // a non-character
      {"\xFF", {Kind::ProhibitedCharacter, 0xFFFD}},            // not UTF-8: U+FFFD
      {"a\xD8\xA7"
       "1",
       {Kind::ProhibitedBidirectionalText, 0}},  // RandALCat mixed with LCat
      {"\xD8\xA7"
       "1",
       {Kind::ProhibitedBidirectionalText, 0}},  // RandALCat first but not last
      {"\xC2\xAD", {Kind::EmptyString, 0}},
      {"\xCC\x81"
       "a",
       {Kind::StartsWithCombiningCharacter, 0}},
  };
  for (const Failure& f : failures) {
    auto p = saslprep(f.in);
    ASSERT_FALSE(p) << f.in;
    EXPECT_EQ(p.error(), f.error) << f.in;
  }
}

// Printable ASCII is taken as it is without the profile; the profile leaves
// it alone too, beside a character that sends the text through it.
TEST(Password, SaslPrepKeepsPrintableAscii) {
  std::string ascii;
  for (char c = 0x20; c < 0x7F; ++c) ascii += c;
  EXPECT_EQ(saslprep(ascii), ascii);
  EXPECT_EQ(saslprep(ascii + "\xC3\xA1"), ascii + "\xC3\xA1");
  EXPECT_EQ(saslprep("a\x7F").error(), (SaslPrepError{Kind::ProhibitedCharacter, 0x7F}));
}

TEST(Password, PdfDocEncoding) {
  EXPECT_EQ(pdfdoc("abc"), "abc");
  EXPECT_EQ(pdfdoc("gar\xC3\xA7on"), "gar\xE7on");
  EXPECT_EQ(pdfdoc("\xE2\x82\xAC"
                   "x"),
            "\xA0x");                                     // euro sign
  EXPECT_EQ(pdfdoc("\xE2\x80\xA2\xCB\x98"), "\x80\x18");  // bullet, breve
  EXPECT_EQ(pdfdoc(""), "");
  for (const char* none : {"\xE4\xB8\xAD", "\xCE\xA9mega", "\t", "I\xC2\xADX", "\xFF"})
    EXPECT_FALSE(pdfdoc(none)) << none;
}

TEST(Password, PreparationAndCandidates) {
  struct Row {
    std::int64_t revision;
    std::string password;
    std::vector<std::string> tried;
  };
  const std::vector<Row> rows = {
      {4, "abc", {"abc"}},
      {4, "gar\xC3\xA7on", {"gar\xE7on", "gar\xC3\xA7on"}},
      // No PDFDocEncoding for Ω: the UTF-8 bytes, never the password without it.
      {4, "\xCE\xA9mega", {"\xCE\xA9mega"}},
      {4, "", {""}},
      {6, "abc", {"abc"}},
      {6, "I\xC2\xADX", {"IX", "I\xC2\xADX"}},
      {6, "bell\x07", {"bell\x07"}},  // refused by SASLprep: only the bytes as given
      {6, "", {""}},
  };
  for (const Row& r : rows) EXPECT_EQ(candidates(r.revision, r.password), r.tried) << r.password;
  EXPECT_EQ(prepare(2, "\xCE\xA9"), "\xCE\xA9");
  EXPECT_EQ(prepare(5, "I\xC2\xADX"), "IX");
  EXPECT_EQ(prepare(6, "bell\x07").error(), (SaslPrepError{Kind::ProhibitedCharacter, 7}));
}
