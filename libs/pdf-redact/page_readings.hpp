// The readings of one page's positioned characters that the redaction's
// search matches, so that it finds whatever a reader finds: the characters
// as drawn (word breaks where glyphs stand apart, lines apart), with letter
// spacing read inside words, and in the order the read side's extraction
// lays them out; each of them also with every line ending in a hyphen
// joined to the next, and with its runs of right-to-left letters read in
// reading order.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "pdf-redact/positioned_text/text.hpp"
#include "pdf-redact/search_redact.hpp"

namespace pdf_redact::search_redact {

// The room the readings take: a search passes the same to page after page,
// so that it is not grown and faulted in anew for each.
struct ReadingRoom {
  std::vector<positioned_text::Break> breaks;   // before character i, as drawn
  std::vector<positioned_text::Break> letters;  // the same, letter spacing inside words
  positioned_text::BreakWork break_work;
  std::vector<positioned_text::ReadChar> order;  // as the read side reads them
  positioned_text::OrderWork order_work;
  std::vector<positioned_text::ReadChar> turned;  // a reading, right-to-left runs turned
  std::string text;
  std::vector<std::uint32_t> at;      // UTF-8 byte of text -> position read
  std::vector<std::uint32_t> picked;  // one match's characters
};

// The characters of every match of any reading, each set once: those drawn
// one after another (either way) as ranges, end exclusive; those read
// across pieces drawn apart by their indices in the order read, keyed by the
// same indices sorted.
struct ReadingMatches {
  std::set<std::pair<std::uint32_t, std::uint32_t>> ranges;
  std::map<std::vector<std::uint32_t>, std::vector<std::uint32_t>> scattered;
};

struct ReadingOptions {
  // The page's /Rotate in quarter turns, for the read side's order; none
  // leaves that reading out (a closing search leaves it to the check that
  // reads the saved file in that order itself).
  std::optional<int> quarter_turns;
  // The term as extraction_order takes it (empty: every page is laid out).
  std::u32string_view literal;
};

// Matches `matcher` (as build_text_matcher makes it) over every reading of
// `chars`; leaves the breaks as drawn in `room.breaks`.
ReadingMatches match_readings(std::span<const positioned_text::PositionedChar> chars,
                              const TextMatcher& matcher, const ReadingOptions& options,
                              ReadingRoom& room);

// A letter of a right-to-left script (Hebrew, Arabic and the like).
bool is_rtl_letter(char32_t c);

// `text` (UTF-8, lines apart by line feeds) with each run of right-to-left
// letters in reading order: a run goes from such a letter to the last one
// before a line's end or a character other than those letters, their marks
// and white space, and is read from its end, a letter's marks kept after
// it. None when the text has no such letter.
std::optional<std::string> rtl_in_reading_order(std::string_view text);

}  // namespace pdf_redact::search_redact
