// The search pattern: literal escaping, case folding, match iteration, refusals.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "pdf-redact/page_text.hpp"
#include "pdf-redact/search_redact.hpp"

namespace pdf_redact::search_redact {
namespace {

using Matches = std::vector<std::pair<std::size_t, std::size_t>>;

Matches find(std::string_view term, bool case_sensitive, bool use_regex, std::string_view text) {
  auto m = build_matcher(term, case_sensitive, use_regex);
  EXPECT_TRUE(m.has_value()) << term;
  if (!m) return {};
  return m->find_all(text);
}

TEST(TextMatcher, LiteralTermsMatchEveryMetacharacterAsItself) {
  // Every character with a meaning in the pattern syntax, alone and in a term.
  for (const char c : std::string_view(".^$*+?()[]{}|\\-/#&~<>=:!,'\"")) {
    const std::string term(1, c);
    const std::string text = std::string("a") + c + "b" + c;
    EXPECT_EQ(find(term, true, false, text), (Matches{{1, 2}, {3, 4}})) << term;
  }
  struct Row {
    const char* term;
    const char* text;
    Matches want;
  };
  const Row rows[] = {
      {"a.c", "abc a.c", {{4, 7}}},
      {"[x]*", "xx [x]* [x]", {{3, 7}}},
      {"C:\\dir", "C:dir C:\\dir", {{6, 12}}},
      {"\\d+", "12 \\d+", {{3, 6}}},
      {"(?i)", "(?I) (?i)", {{5, 9}}},
  };
  for (const Row& r : rows) EXPECT_EQ(find(r.term, true, false, r.text), r.want) << r.term;
  // NUL is escaped too.
  EXPECT_EQ(find(std::string_view("a\0b", 3), true, false, std::string_view("xa\0b", 4)),
            (Matches{{1, 4}}));
}

// Page text breaks lines between words: a blank in a literal term matches
// any run of white space there, and nothing else changes.
TEST(TextMatcher, PageTextBlanksMatchRunsOfWhiteSpace) {
  struct Row {
    const char* term;
    bool use_regex;
    const char* text;
    Matches want;
  };
  const Row rows[] = {
      {"Jack Valenti", false, "Jack\nValenti, Jack  Valenti", {{0, 12}, {14, 27}}},
      {"Jack Valenti", false, "Jack\xC2\xA0\t Valenti JackValenti", {{0, 15}}},
      {"a.b c", false, "a.b\nc axb c", {{0, 5}}},
      {" x", false, "ax\n x", {{2, 5}}},
      // A pattern is taken as written.
      {"Jack Valenti", true, "Jack\nValenti", {}},
  };
  for (const Row& r : rows) {
    auto m = build_text_matcher(r.term, true, r.use_regex);
    ASSERT_TRUE(m) << r.term;
    EXPECT_EQ(m->find_all(r.text), r.want) << r.term << " in " << r.text;
  }
}

TEST(TextMatcher, CaseFoldingFollowsUnicode) {
  struct Row {
    const char* term;
    bool case_sensitive;
    const char* text;
    Matches want;
  };
  const Row rows[] = {
      {"SECRET", false, "a Secret, secret", {{2, 8}, {10, 16}}},
      {"SECRET", true, "a Secret, secret", {}},
      {"ÉCOLE", false, "une école", {{4, 10}}},
      {"straße", false, "STRASSE STRAẞE", {{8, 16}}},  // simple folding: ẞ, not SS
      {"σ", false, "Σς", {{0, 2}, {2, 4}}},
      {"é.", false, "É. é?", {{0, 3}}},  // regex mode off: "." is literal
  };
  for (const Row& r : rows)
    EXPECT_EQ(find(r.term, r.case_sensitive, false, r.text), r.want) << r.term;
  EXPECT_EQ(find("é.", false, true, "É! éx"), (Matches{{0, 3}, {4, 7}}));
}

// A presentation form is its letters, in the term and in the text: a match
// covering some of its letters covers the whole character, and matches
// within one character are one.
TEST(TextMatcher, PresentationFormsMatchTheirLetters) {
  struct Row {
    const char* term;
    bool use_regex;
    const char* text;
    Matches want;
  };
  const Row rows[] = {
      {"ﬁnd", false, "find ﬁnd", {{0, 4}, {5, 10}}},
      {"find", false, "ﬁnd f ind", {{0, 5}}},
      {"ind", false, "ﬁnd", {{0, 5}}},
      {"f", false, "ﬀ", {{0, 3}}},
      {"ﬃ", false, "office", {{1, 4}}},
      {"sta", false, "ﬆart ﬅa", {{0, 4}, {7, 11}}},             // the long s reads as s
      {"ﬡ", false, "א", {{0, 2}}},                              // a wide alef is an alef
      {"ﬁ+", true, "fifi ﬁﬁ ﬁi", {{0, 4}, {5, 11}, {12, 15}}},  // the letters as one group
  };
  for (const Row& r : rows) {
    EXPECT_EQ(find(r.term, true, r.use_regex, r.text), r.want) << r.term << " in " << r.text;
    auto m = build_text_matcher(r.term, true, r.use_regex);
    ASSERT_TRUE(m) << r.term;
    EXPECT_EQ(m->find_all(r.text), r.want) << r.term << " in " << r.text;
  }
  // A blank in the term still matches a line break.
  auto words = build_text_matcher("ﬁnd it", true, false);
  ASSERT_TRUE(words);
  EXPECT_EQ(words->find_all("find\nit"), (Matches{{0, 7}}));
}

TEST(TextMatcher, EmptyMatchesStepOneCodePoint) {
  // "é" and "€" are two and three bytes: empty matches land on code points only.
  EXPECT_EQ(find("", true, false, "aé€"), (Matches{{0, 0}, {1, 1}, {3, 3}, {6, 6}}));
  EXPECT_EQ(find("", true, false, ""), (Matches{{0, 0}}));
  EXPECT_EQ(find("x*", true, true, "éxxé"), (Matches{{0, 0}, {2, 4}, {4, 4}, {6, 6}}));
  // Non-overlapping, left to right; anchors see the whole text, not the rest.
  EXPECT_EQ(find("aa", true, false, "aaaaa"), (Matches{{0, 2}, {2, 4}}));
  EXPECT_EQ(find("^a", true, true, "aaa"), (Matches{{0, 1}}));
  EXPECT_EQ(find("\\bab", true, true, "abab ab"), (Matches{{0, 2}, {5, 7}}));
  // Perl classes are ASCII.
  EXPECT_EQ(find("\\d+", true, true, "x٣12"), (Matches{{3, 5}}));
}

// Right-to-left letters drawn from left to right are read from their end:
// a run takes the white space between its letters and each letter's marks,
// and stops at anything else (digits, Latin letters, punctuation, a line's end).
TEST(TextMatcher, RightToLeftRunsReadInReadingOrder) {
  struct Row {
    const char* text;
    const char* read;
  };
  const Row rows[] = {
      {"םולש", "שלום"},
      {"םלוע םולש", "שלום עולם"},
      {"?םלוכ  םולש.", "?שלום  כולם."},
      {"12 דומע, page", "12 עמוד, page"},
      {"בא\nדג", "אב\nגד"},
      {"אבַ", "בַא"},  // a patah stays after its letter
      {"مالس", "سلام"},
  };
  for (const Row& r : rows)
    EXPECT_EQ(rtl_in_reading_order(r.text).value_or(r.text), r.read) << r.text;
  for (const char* same : {"plain text", "", "א b", "1 2"})
    EXPECT_FALSE(rtl_in_reading_order(same)) << same;
}

TEST(TextMatcher, RefusedPatternsNameTheEngineError) {
  for (const char* pattern : {"(", "[a-", "a{2,1}", "\\", "(?<n", "a**", "x{1001}"}) {
    auto m = build_matcher(pattern, true, true);
    ASSERT_FALSE(m.has_value()) << pattern;
    const std::string text = error::to_string(m.error());
    EXPECT_EQ(text.rfind("invalid pattern: ", 0), 0u) << text;
    EXPECT_GT(text.size(), std::string("invalid pattern: ").size()) << pattern;
  }
  // Beyond the memory bound.
  auto big = build_matcher("((((a{100}){100}){100}){100})", true, true);
  ASSERT_FALSE(big.has_value());
  EXPECT_EQ(error::to_string(big.error()).rfind("invalid pattern: ", 0), 0u);
  // The same texts literally are fine.
  for (const char* term : {"(", "[a-", "a{2,1}", "\\"})
    EXPECT_TRUE(build_matcher(term, true, false));
}

TEST(RedactError, DisplayTexts) {
  using E = error::RedactError;
  tarnwick_mardo::IoError io{tarnwick_mardo::IoError::Kind::Other, "disk full"};
  const std::pair<E, const char*> rows[] = {
      {E{E::Pdf{tarnwick_mardo::Error::io_error(io.kind, "gone")}}, "PDF error: IO error: gone"},
      {E{E::Io{io}}, "IO error: disk full"},
      {E{E::PageOutOfRange{7, 3}}, "page 7 out of range (document has 3 pages)"},
      {E{E::NoAreas{}}, "no redaction areas specified"},
      {E{E::UnsupportedImageFilter{"JBIG2Decode"}}, "unsupported image filter: JBIG2Decode"},
      {E::unsupported_tounicode("F1", "non-hex char"),
       "unsupported /ToUnicode CMap on redacted page (font F1): redaction strip refuses to "
       "silently drop /ToUnicode; CMap shape not understood by the conservative pdf-redact "
       "parser (non-hex char)"},
      {E::other("write content: x"), "write content: x"},
  };
  for (const auto& [e, text] : rows) EXPECT_EQ(error::to_string(e), text);
}

// The one rule the search and the closing check share: a line whose last
// character but white space is a hyphen joins the next, whatever its letters.
TEST(Readings, LinesEndingInAHyphenJoinTheNext) {
  struct Row {
    const char* text;
    const char* joined;
  };
  const Row rows[] = {
      {"STRICTLY CONFI-\nDENTIAL AND", "STRICTLY CONFIDENTIAL AND"},
      {"strictly confi- \n  dential", "strictly confidential"},
      {"call 555-\n0199 now", "call 5550199 now"},
      {"soft confi\xC2\xAD\ndential", "soft confidential"},
      {"a dash\xE2\x80\x93\nstays", "a dash\xE2\x80\x93\nstays"},
      {"no hyphen\nhere", "no hyphen\nhere"},
      {"a blank line-\n\nafter", "a blank line\nafter"},
  };
  for (const Row& r : rows)
    EXPECT_EQ(join_hyphenated_lines(std::string_view(r.text)).value_or(r.text), r.joined) << r.text;
  EXPECT_FALSE(join_hyphenated_lines(std::string_view("no hyphen\nhere")));
}

}  // namespace
}  // namespace pdf_redact::search_redact
