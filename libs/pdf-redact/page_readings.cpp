#include "pdf-redact/page_readings.hpp"

#include <unicode/uchar.h>

#include <algorithm>

#include "pdf-redact/positioned_text/text_chars.hpp"
#include "support/utf8.hpp"

namespace pdf_redact::search_redact {

namespace {

namespace pt = positioned_text;

bool is_mark(char32_t c) {
  return u_charDirection(static_cast<UChar32>(c)) == U_DIR_NON_SPACING_MARK;
}

// Calls `turn(from, to)` for each run of right-to-left letters among `n`
// characters (`ch(k)` the k-th, `starts_line(k)` whether a line starts at it).
template <class CharAt, class StartsLine, class Turn>
void for_each_rtl_run(std::size_t n, const CharAt& ch, const StartsLine& starts_line,
                      const Turn& turn) {
  for (std::size_t i = 0; i < n;) {
    if (!is_rtl_letter(ch(i))) {
      ++i;
      continue;
    }
    std::size_t last = i;
    for (std::size_t j = i + 1; j < n && !starts_line(j); ++j) {
      const char32_t c = ch(j);
      if (is_rtl_letter(c) || is_mark(c)) {
        last = j;
      } else if (!pt::is_blank(c)) {
        break;
      }
    }
    turn(i, last + 1);
    i = last + 1;
  }
}

// The characters [from, to) of a run from its last to its first, each with
// the marks after it: `take(start, end)` for each in turn.
template <class CharAt, class Take>
void reversed_clusters(std::size_t from, std::size_t to, const CharAt& ch, const Take& take) {
  std::size_t end = to;
  for (std::size_t k = to; k > from;) {
    --k;
    if (k > from && is_mark(ch(k))) continue;
    take(k, end);
    end = k;
  }
}

// The reading `item(0 … count-1)` with its runs of right-to-left letters
// turned, into `out`; false (and `out` empty) when that changes nothing.
// What stood between two characters still stands between them.
template <class Item>
bool turn_rtl_runs(std::span<const pt::PositionedChar> chars, std::size_t count, const Item& item,
                   std::vector<pt::ReadChar>& out) {
  out.clear();
  bool turned = false;
  std::size_t copied = 0;
  const auto ch = [&](std::size_t k) { return chars[item(k).index].ch; };
  const auto starts_line = [&](std::size_t k) { return item(k).before == pt::Break::Line; };
  for_each_rtl_run(count, ch, starts_line, [&](std::size_t from, std::size_t to) {
    for (; copied < from; ++copied) out.push_back(item(copied));
    pt::Break before = item(from).before;
    std::size_t clusters = 0;
    reversed_clusters(from, to, ch, [&](std::size_t start, std::size_t end) {
      for (std::size_t k = start; k < end; ++k) {
        pt::ReadChar c = item(k);
        if (k == start) c.before = before;
        out.push_back(c);
      }
      before = item(start).before;
      ++clusters;
    });
    copied = to;
    turned = turned || clusters > 1;
  });
  if (!turned) {
    out.clear();
    return false;
  }
  for (; copied < count; ++copied) out.push_back(item(copied));
  return true;
}

}  // namespace

bool is_rtl_letter(char32_t c) {
  const UCharDirection d = u_charDirection(static_cast<UChar32>(c));
  return d == U_RIGHT_TO_LEFT || d == U_RIGHT_TO_LEFT_ARABIC;
}

std::optional<std::string> rtl_in_reading_order(std::string_view text) {
  const std::u32string chars = pt::chars::to_u32(text);
  std::u32string out;
  bool turned = false;
  std::size_t copied = 0;
  const auto ch = [&](std::size_t k) { return chars[k]; };
  const auto starts_line = [&](std::size_t k) { return chars[k] == U'\n'; };
  for_each_rtl_run(chars.size(), ch, starts_line, [&](std::size_t from, std::size_t to) {
    out.append(chars, copied, from - copied);
    std::size_t clusters = 0;
    reversed_clusters(from, to, ch, [&](std::size_t start, std::size_t end) {
      out.append(chars, start, end - start);
      ++clusters;
    });
    copied = to;
    turned = turned || clusters > 1;
  });
  if (!turned) return std::nullopt;
  out.append(chars, copied);
  std::string utf8;
  utf8.reserve(text.size());
  for (const char32_t c : out) support::append_utf8(utf8, c);
  return utf8;
}

ReadingMatches match_readings(std::span<const pt::PositionedChar> chars, const TextMatcher& matcher,
                              const ReadingOptions& options, ReadingRoom& room) {
  ReadingMatches found;
  const std::size_t n = chars.size();
  pt::read_breaks(chars, room.breaks, room.break_work);
  const std::vector<pt::Break>& breaks = room.breaks;
  constexpr std::uint32_t kSeparator = std::uint32_t{1} << 31;
  // One reading of the characters (`item(k)`: the k-th character read and
  // what stands before it), matched; with `join`, each line ending in a
  // hyphen joins the next, the hyphen and the white space around the break
  // left out of the text but inside a match that runs over them. Returns
  // whether such a line was met.
  const auto read = [&](std::size_t count, const auto& item, bool join) {
    std::string& text = room.text;
    std::vector<std::uint32_t>& at = room.at;  // text byte -> position read (| separator)
    text.clear();
    at.clear();
    bool hyphens = false;
    char32_t last_solid = 0;     // the line's last character other than white space
    std::size_t solid_from = 0;  // where it starts in `text`
    bool blank_before = true;    // nothing but white space since the line began
    bool joining = false;        // white space starting a joined line is left out
    for (std::size_t k = 0; k < count; ++k) {
      const pt::ReadChar c = item(k);
      const char32_t ch = chars[c.index].ch;
      const bool blank = pt::is_blank(ch);
      if (c.before == pt::Break::Line) {
        const bool hyphenated = last_solid != 0 && pt::joins_hyphenated(last_solid);
        hyphens = hyphens || hyphenated;
        if (join && hyphenated) {
          text.resize(solid_from);
          at.resize(solid_from);
          joining = true;
        } else {
          text.push_back('\n');
          at.push_back(static_cast<std::uint32_t>(k) | kSeparator);
        }
        last_solid = 0;
        blank_before = true;
      } else if (c.before == pt::Break::Word && !blank && !blank_before) {
        text.push_back(' ');
        at.push_back(static_cast<std::uint32_t>(k) | kSeparator);
      }
      if (joining && blank) continue;
      joining = false;
      const std::size_t from = text.size();
      if (ch < 0x80) {
        text.push_back(static_cast<char>(ch));
      } else {
        support::append_utf8(text, ch);
      }
      at.insert(at.end(), text.size() - from, static_cast<std::uint32_t>(k));
      if (!blank) {
        last_solid = ch;
        solid_from = from;
      }
      blank_before = blank;
    }
    for (const auto& [s, e] : matcher.find_nonempty(text)) {
      std::optional<std::uint32_t> first, last;  // positions of its first and last characters
      for (std::size_t b = s; b < e && b < at.size(); ++b)
        if (!(at[b] & kSeparator)) {
          if (!first) first = at[b];
          last = at[b];
        }
      if (!first) continue;
      std::vector<std::uint32_t>& picked = room.picked;
      picked.clear();
      bool ascending = true, descending = true;
      for (std::uint32_t k = *first; k <= *last; ++k) {
        const std::uint32_t index = item(k).index;
        if (!picked.empty()) {
          ascending = ascending && index == picked.back() + 1;
          descending = descending && index + 1 == picked.back();
        }
        picked.push_back(index);
      }
      if (ascending || descending) {
        const auto [lo, hi] = std::minmax(picked.front(), picked.back());
        found.ranges.emplace(lo, hi + 1);
      } else {
        std::vector<std::uint32_t> key = picked;
        std::sort(key.begin(), key.end());
        found.scattered.try_emplace(std::move(key), picked);
      }
    }
    return hyphens;
  };
  const auto both = [&](std::size_t count, const auto& item) {
    if (read(count, item, false)) read(count, item, true);
  };
  // Each reading once more with its right-to-left runs in reading order,
  // on pages that have any.
  const bool rtl = std::any_of(chars.begin(), chars.end(),
                               [](const pt::PositionedChar& c) { return is_rtl_letter(c.ch); });
  const auto each = [&](std::size_t count, const auto& item) {
    both(count, item);
    if (rtl && turn_rtl_runs(chars, count, item, room.turned))
      both(room.turned.size(), [&](std::size_t k) { return room.turned[k]; });
  };
  const auto drawn_with = [](const std::vector<pt::Break>& b) {
    return [&b](std::size_t k) { return pt::ReadChar{static_cast<std::uint32_t>(k), b[k]}; };
  };
  each(n, drawn_with(breaks));
  pt::letter_spaced_breaks(chars, breaks, room.break_work, room.letters);
  if (room.letters != breaks) each(n, drawn_with(room.letters));
  room.order.clear();
  if (!options.quarter_turns) return found;
  // A term with right-to-left letters is typed in reading order, not as
  // the runs hold it: such pages are laid out whatever the runs.
  const bool rtl_term = std::any_of(options.literal.begin(), options.literal.end(), is_rtl_letter);
  pt::extraction_order(chars, breaks, *options.quarter_turns, room.order, room.order_work,
                       rtl_term ? std::u32string_view() : options.literal);
  bool as_drawn = room.order.size() == n;
  for (std::size_t k = 0; as_drawn && k < n; ++k)
    as_drawn = room.order[k].index == k && room.order[k].before == breaks[k];
  if (!as_drawn) each(room.order.size(), [&](std::size_t k) { return room.order[k]; });
  return found;
}

}  // namespace pdf_redact::search_redact
