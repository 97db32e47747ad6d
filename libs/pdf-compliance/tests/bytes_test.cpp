// Byte searches against std::string_view::find over windows of pseudo-random
// text drawn from a small alphabet, so that needles occur, nearly occur and
// sit across block edges and window ends.
#include "pdf-compliance/core/bytes.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace pdf_compliance;

// The result only points into the caller's text, so that text must outlive the search. Nothing is
// copied.
bytes::Bytes as_bytes(std::string_view s) {
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

// The first occurrence wholly within [from, to), read plainly.
size_t plain_find(std::string_view hay, std::string_view needle, size_t from, size_t to) {
  // Clamping lets callers pass npos, or an end past the text, to mean "up to the end".
  to = std::min(to, hay.size());
  // An empty needle has to be refused here, as string_view::find would report it at `from` while
  // the search under test finds nothing.
  if (from >= to || needle.empty()) return bytes::npos;
  // Only the end is cut off, not the start, so the position found is already an offset into the
  // whole text. A match that would cross `to` disappears with the cut.
  const size_t at = hay.substr(0, to).find(needle, from);
  return at == std::string_view::npos ? bytes::npos : at;
}

TEST(BytesFind, AgreesWithPlainSearchAcrossBlocksAndWindows) {
  // The fixed seed makes every run draw the same texts, so a failure can be repeated.
  std::mt19937 rng(7);
  const std::string_view needles[] = {"I", "ID", "EI", "BI", "IDI", "DII", "endstream", "II"};
  for (int round = 0; round < 400; ++round) {
    const size_t size = rng() % 200;
    std::string hay(size, ' ');
    // Mostly one letter, so that partial matches are common.
    for (char& c : hay) c = "IIIIDDE \n"[rng() % 9];
    // The alphabet has no lower-case letters, so "endstream" would never occur by chance and is
    // planted in every fifth round. The size test keeps the divisor above zero, and replacing 9
    // bytes with 9 keeps the length.
    if (size > 9 && round % 5 == 0) hay.replace(rng() % (size - 9), 9, "endstream");
    for (std::string_view n : needles) {
      for (int k = 0; k < 6; ++k) {
        // The start may lie one past the end of the text, which must give no match and not read
        // outside it.
        const size_t from = size ? rng() % (size + 2) : 0;
        // The first window is open-ended. The others may end before `from`, inside a match or well
        // beyond the text.
        const size_t to = k == 0 ? bytes::npos : rng() % (size + 40);
        EXPECT_EQ(bytes::find(as_bytes(hay), n, from, to), plain_find(hay, n, from, to))
            << "needle " << n << " from " << from << " to " << to << " in '" << hay << "'";
      }
    }
  }
}

TEST(BytesFind, LoneNeedleAtEveryPosition) {
  // Blocks without the needle's first pair are passed over whole: one match,
  // or its first byte alone, anywhere in a long run of blanks.
  for (std::string_view n : {"EI", "BDC", "/ActualText"}) {
    for (size_t at = 0; at + n.size() <= 200; ++at) {
      // The first byte alone must not be taken for a match, so that variant expects npos
      // throughout.
      for (std::string_view put : {n, n.substr(0, 1)}) {
        std::string hay(200, ' ');
        hay.replace(at, put.size(), put);
        // The starts include the match itself and one byte past it, and the ends include its exact
        // end and one byte short. For "EI" at 31, a window ending at 33 finds it and one ending at
        // 32 does not.
        for (size_t from : {size_t{0}, at, at + 1})
          for (size_t to : {bytes::npos, at + n.size(), at + n.size() - 1})
            EXPECT_EQ(bytes::find(as_bytes(hay), n, from, to), plain_find(hay, n, from, to))
                << n << " at " << at << " from " << from << " to " << to;
      }
    }
  }
}

TEST(BytesFind, EdgesOfTheWindow) {
  const std::string hay(100, 'a');
  std::string at_end = hay + "ID";
  EXPECT_EQ(bytes::find(as_bytes(at_end), "ID"), 100u);
  EXPECT_EQ(bytes::find(as_bytes(at_end), "ID", 0, 101), bytes::npos);  // cut by the window
  // The window starts on the "D" at 101, so the pair that began at 100 must not be seen.
  EXPECT_EQ(bytes::find(as_bytes(at_end), "ID", 101), bytes::npos);
  EXPECT_EQ(bytes::find(as_bytes(at_end), "IDx"), bytes::npos);
  EXPECT_EQ(bytes::find(as_bytes(at_end), ""), bytes::npos);
  // The pair takes bytes 31 and 32, one on each side of a 32-byte boundary, where a block-wise
  // search could lose it.
  std::string at_block_edge = hay;
  at_block_edge[31] = 'I';
  at_block_edge[32] = 'D';
  EXPECT_EQ(bytes::find(as_bytes(at_block_edge), "ID"), 31u);
  EXPECT_EQ(bytes::find(as_bytes(at_block_edge), "ID", 32), bytes::npos);
}

// The maximal runs of bytes other than NUL, TAB, LF, FF, CR and SPACE, read byte by byte.
std::vector<std::pair<size_t, size_t>> plain_runs(std::string_view s) {
  auto white = [](char c) { return c == 0 || c == 9 || c == 10 || c == 12 || c == 13 || c == 32; };
  std::vector<std::pair<size_t, size_t>> out;
  size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && white(s[i])) ++i;
    const size_t start = i;
    while (i < s.size() && !white(s[i])) ++i;
    // Trailing white space leaves `start` at the end of the text with nothing after it, and this
    // test keeps that from becoming an empty run.
    if (i > start) out.emplace_back(start, i);
  }
  return out;
}

// The reference knows nothing of literal strings, so the alphabet must have no parentheses. Its
// length is given because it contains a NUL, and the literal is split so that "ab" is not read as
// part of the hex escape before it.
TEST(NonWhiteRuns, AgreeWithByteByByteReadingAcrossBlocks) {
  std::mt19937 rng(11);
  // White space (NUL included), its neighbours (VT, high bytes are not white) and letters.
  const std::string alphabet(
      "\t\n\f\r \v\x00\xa0\x89"
      "ab",
      11);
  // The fixed texts sit on 64-byte edges: a run that starts on a block's last byte, one that ends
  // exactly with the block, and one of 128 bytes that must come back whole.
  std::vector<std::string> texts = {"",
                                    " ",
                                    "a",
                                    std::string(64, 'a'),
                                    std::string(64, ' '),
                                    std::string(63, ' ') + "a",
                                    std::string(64, 'a') + " b",
                                    std::string(128, 'x')};
  for (int round = 0; round < 300; ++round) {
    std::string t(rng() % 200, ' ');
    for (char& c : t) c = alphabet[rng() % (round % 3 == 0 ? alphabet.size() : 2 + rng() % 8)];
    texts.push_back(t);
  }
  for (const std::string& t : texts) {
    std::vector<std::pair<size_t, size_t>> runs;
    bytes::for_each_non_white_run(as_bytes(t),
                                  [&](size_t from, size_t to) { runs.emplace_back(from, to); });
    EXPECT_EQ(runs, plain_runs(t)) << "size " << t.size();
  }
  // A NUL splits outside literal strings only: two-byte codes in a string
  // are no tokens.
  using Runs = std::vector<std::pair<size_t, size_t>>;
  // The length is explicit because of the NULs. The string runs from the "(" at 4 to the ")" at
  // 13; the ")" at 10 is escaped and does not close it. So the NULs inside split nothing, and the
  // run is 4 to 14.
  const std::string codes("a\0b (\0K\0g\\)\0c) K", 16);
  Runs runs;
  bytes::for_each_non_white_run(as_bytes(codes),
                                [&](size_t from, size_t to) { runs.emplace_back(from, to); });
  EXPECT_EQ(runs, (Runs{{0, 1}, {2, 3}, {4, 14}, {15, 16}}));
}

// Bit k of a mask stands for byte k, so 64 is the longest length that fits. For shorter ones the
// expected bits beyond the length are zero, so the masks must be clear there too.
TEST(TokenMasks, EveryByteAtEveryPositionAndLength) {
  auto is_white = [](uint8_t c) {
    return c == 0 || c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ';
  };
  auto is_open = [](uint8_t c) { return c == '(' || c == '<' || c == '/'; };
  auto is_delim = [&](uint8_t c) {
    return is_white(c) || is_open(c) || c == ')' || c == '>' || c == '[' || c == ']' || c == '{' ||
           c == '}';
  };
  auto is_op = [](uint8_t c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '*' || c == '\'' || c == '"';
  };
  for (int c = 0; c < 256; ++c) {
    for (size_t len : {size_t{1}, size_t{15}, size_t{17}, size_t{63}, size_t{64}}) {
      // One byte c among bytes that differ from the classes' edges.
      std::vector<uint8_t> p(len, 'k');
      // Both filler letters are operator characters and in no other class, so only the byte under
      // test can set a bit.
      for (size_t k = 0; k < len; k += 3) p[k] = 'z';
      // Multiplying by 7 moves the byte around as c changes. For "(" (40) and length 64 it lands
      // at 280 % 64 = 24, and bit 24 is then set in delim, open, stop and other.
      const size_t at = (static_cast<size_t>(c) * 7) % len;
      p[at] = static_cast<uint8_t>(c);
      uint64_t delim = 0, open = 0, stop = 0, other = 0, digit = 0, zero = 0, point = 0;
      // Each condition is widened to 64 bits before the shift, since a plain bool would be shifted
      // as an int and fail for the higher positions.
      for (size_t k = 0; k < len; ++k) {
        digit |= uint64_t{p[k] >= '0' && p[k] <= '9'} << k;
        zero |= uint64_t{p[k] == '0'} << k;
        point |= uint64_t{p[k] == '.'} << k;
        delim |= uint64_t{is_delim(p[k])} << k;
        open |= uint64_t{is_open(p[k])} << k;
        stop |= uint64_t{is_white(p[k]) || p[k] == '('} << k;
        other |= uint64_t{!is_op(p[k])} << k;
      }
      const auto d = bytes::delimiter_masks(p.data(), len);
      EXPECT_EQ(d.delim, delim) << "byte " << c << " length " << len;
      EXPECT_EQ(d.open, open) << "byte " << c << " length " << len;
      EXPECT_EQ(d.digit, digit) << "byte " << c << " length " << len;
      EXPECT_EQ(d.zero, zero) << "byte " << c << " length " << len;
      EXPECT_EQ(d.point, point) << "byte " << c << " length " << len;
      const auto o = bytes::operator_masks(p.data(), len);
      EXPECT_EQ(o.stop, stop) << "byte " << c << " length " << len;
      EXPECT_EQ(o.other, other) << "byte " << c << " length " << len;
    }
  }
}

TEST(FindFirstOf, AgreesWithPlainSearchAcrossBlocks) {
  std::mt19937 rng(3);
  const std::string alphabet = "()\\<sab \n";
  // The sets hold from one to eight bytes, in case sizes are handled differently. The "%" never
  // occurs in the texts, so it must not cause a match.
  for (std::string_view set : {"(", "(<", "\\()", "\\()s", "%<(sb", "()\\<sab\n"}) {
    for (int round = 0; round < 200; ++round) {
      std::string t(rng() % 70, 'a');
      for (char& c : t) c = alphabet[rng() % (round % 2 ? alphabet.size() : 3 + rng() % 6)];
      for (size_t from = 0; from <= t.size() + 1; ++from) {
        // Here "not found" is the text's size, not npos, so the reference is clamped. With `from`
        // one past the end the answer is still the size, which is less than `from`.
        const size_t want = std::min(t.find_first_of(set, from), t.size());
        EXPECT_EQ(bytes::find_first_of(as_bytes(t), from, set), want) << t << " from " << from;
      }
    }
  }
}

}  // namespace
