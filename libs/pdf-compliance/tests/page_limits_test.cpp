// Page dimensions and implementation limits, and page boundary sizes: media
// boxes, numbers and strings in content, names, arrays, q nesting, and the
// boxes' 3 to 14400 unit range.
#include "pdf-compliance/document/page_limits.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "doc_fixture.hpp"
#include "pdf-compliance/core/run_context.hpp"
#include "pdf-compliance/document/checks.hpp"

namespace {

using namespace pdf_compliance;
using doc_fixture::contents;
using doc_fixture::stream_obj;
using pdfa_fixture::Lines;
using L = PdfALevel;

constexpr size_t npos_sv = std::string_view::npos;

// The span points into s and copies nothing, so the text must outlive it.
check::ByteSpan bytes(std::string_view s) {
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

// One level goes to both the run and the check, so the two cannot disagree.
Lines dimensions(const std::string& doc, L level) {
  return pdfa_fixture::run_check(
      doc, level, [&](RunContext& r) { pdfa::check_page_dimensions(r, r.objects(), level); });
}

// One page with `box` as its media box (the fixture's own comes first and is
// overridden: the last entry of a dictionary holds) and content 20.
std::string page(const std::string& box, const std::string& content = "",
                 const std::string& objects = "") {
  // An empty box adds no entry, which leaves the fixture's own media box in force.
  std::string extra = box.empty() ? "" : "/MediaBox " + box;
  // Without content the page gets neither a /Contents entry nor object 20. With content that
  // number is taken, so further objects need another; the tests use 21.
  if (content.empty()) return doc_fixture::page(extra, objects);
  return doc_fixture::page(extra + " " + contents(20), stream_obj(20, "", content) + objects);
}

// A box can break two limits at once. 40000 is too large as a coordinate and as a width, hence two
// issues; from -40000 to -39000 the width is only 1000, hence one, with the coordinate given as
// its absolute value.
TEST(PageLimits, MediaBoxCoordinatesAndDimensions) {
  EXPECT_EQ(dimensions(page("[0 0 40000 100]"), L::A1b),
            (Lines{"6.1.12|Absolute real value 40000.0 exceeds maximum 32767@page 1",
                   "6.1.12|Page dimensions 40000x100 exceed maximum 32767.0@page 1"}));
  EXPECT_EQ(dimensions(page("[-40000 0 -39000 100]"), L::A1b),
            (Lines{"6.1.12|Absolute real value 40000.0 exceeds maximum 32767@page 1"}));
  // The later parts bound reals by the 32-bit float range (page sizes have
  // their own 14400-unit bound).
  EXPECT_EQ(dimensions(page("[0 0 40000 100]"), L::A2b), Lines{});
}

// Reals and integers are judged apart: 32768 at part 1 is no real and within the integer range,
// while 32768.5 is a real too large. Digits inside strings, names, hex strings and inline image
// data are not numbers, so 99999.9 passes in all of those places.
TEST(PageLimits, NumbersInContent) {
  using check::RealFault;
  // The first value is the largest magnitude allowed; the second switches on the test for values
  // too close to zero.
  constexpr check::RealBounds p1{32767.0, false}, later{3.403e38, true};
  struct Row {
    std::string_view content;
    check::RealBounds bounds;
    RealFault real;
    bool integer;
  } rows[] = {
      {"32768.5 0 m", p1, RealFault::TooLarge, false},
      {"32768 0 m", p1, RealFault::None, false},
      {"3000000000 0 m", p1, RealFault::None, true},
      {"-2147483648 0 m", p1, RealFault::None, false},
      {"0 0.0 m", later, RealFault::None, false},
      {"(99999.9) Tj /N99999.9 <99999.9> 1 0 m", p1, RealFault::None, false},
      {"BI /W 1 ID 99999.9 EI 0 0 m", p1, RealFault::None, false},
      {"1e38 0 m", later, RealFault::None, false},  // the 32-bit float range
      {"4e38 0 m", later, RealFault::TooLarge, false},
      // Near zero: 1.175e-38 as written bounds the later parts; part 1 has no such bound.
      {"1e-40 0 m", later, RealFault::NearZero, false},
      {"-1.17e-38 0 m", later, RealFault::NearZero, false},
      {"1.1752e-38 0 m", later, RealFault::None, false},
      {"1e-40 0 m", p1, RealFault::None, false},
      // White space includes NUL: "1.0" and "99999.9" are two tokens.
      {std::string_view("1.0\0"
                        "99999.9 0 m",
                        15),
       p1, RealFault::TooLarge, false},
      // Around the lengths read without parsing.
      {"9999.999 -999999999 -0000000000002147483648 m", p1, RealFault::None, false},
      {"00032768.0 0 m", p1, RealFault::TooLarge, false},
      {"0.000000000000000000000000000001 0 m", later, RealFault::None, false},
      {"+2147483648 0 m", p1, RealFault::None, true},
      {"20.5 0 m", {10.0, true}, RealFault::TooLarge, false},
      {"-.0000000000000000000000000000000000000001 0 m", later, RealFault::NearZero, false},
  };
  // The two single scans and the combined one must agree on each row. The row with a bound of 10
  // makes sure that even a short number such as 20.5 is held to the bound passed in. Leading zeros
  // do not make an integer large: -0000000000002147483648 is still the lowest allowed value.
  for (const auto& r : rows) {
    EXPECT_EQ(check::scan_content_stream_reals(bytes(r.content), r.bounds), r.real) << r.content;
    EXPECT_EQ(check::scan_content_stream_integers(bytes(r.content)), r.integer) << r.content;
    const auto both = check::scan_content_stream_numbers(bytes(r.content), r.bounds);
    EXPECT_EQ(both.real, r.real) << r.content;
    EXPECT_EQ(both.integer, r.integer) << r.content;
  }
  // Each part's own limits, named in the message.
  EXPECT_EQ(dimensions(page("", "40000.5 0 m 3000000000 0 l"), L::A1b),
            (Lines{"6.1.12|Content stream contains real value beyond ±32767@page 1",
                   "6.1.12|Content stream contains integer outside ±2147483647 (32-bit signed "
                   "range)@page 1"}));
  EXPECT_EQ(dimensions(page("", "40000.5 0 m"), L::A2b), Lines{});
  EXPECT_EQ(dimensions(page("", "40000.5 0 m"), L::A4), Lines{});
  // Part 1 accepts 1e-39, and part 4 below reports it.
  EXPECT_EQ(dimensions(page("", "1e-39 0 m"), L::A1b), Lines{});
  EXPECT_EQ(dimensions(page("", "1e-39 0 m"), L::A4),
            (Lines{"6.1.13|Content stream contains non-zero real value closer to 0 than "
                   "±1.175e-38@page 1"}));
  EXPECT_EQ(dimensions(page("", "5e38 0 m"), L::A3b),
            (Lines{"6.1.13|Content stream contains real value beyond ±3.403e+38@page 1"}));
}

TEST(PageLimits, NamesArraysAndNesting) {
  const std::string long_name(128, 'a');
  // Two escapes of three bytes each stand for one byte each, so 126 letters and two escapes are
  // 132 bytes as written and 128 decoded. The message reports the 128, one more than is allowed.
  const std::string escaped = std::string(126, 'a') + "#20#20";     // 128 bytes, 128 decoded
  const std::string shorter = std::string(120, 'a') + "#20#20#20";  // 129 bytes, 123 decoded
  std::string elements;
  // One element more than the 8191 that part 1 allows.
  for (int i = 0; i < 8192; ++i) elements += "0 ";
  struct Row {
    std::string name, doc;
    Lines want;
  } rows[] = {
      {"a 128-byte name",
       page("", "", doc_fixture::obj(21, "<< /" + long_name + " 1 >>")),
       {"6.1.13|PDF name token exceeds 127 bytes (128 bytes)"}},
      {"escapes count as the byte they stand for",
       page("", "", doc_fixture::obj(21, "<< /" + escaped + " 1 >>")),
       {"6.1.13|PDF name token exceeds 127 bytes (128 bytes)"}},
      {"a name of 129 written bytes and 123 decoded ones",
       page("", "", doc_fixture::obj(21, "<< /" + shorter + " 1 >>")),
       {}},
      {"a long name in a literal string or stream data",
       page("", "/P BMC (/" + long_name + ") Tj EMC", doc_fixture::obj(21, "(/" + long_name + ")")),
       {}},
      {"an array of 8192 elements: PDF 1.4's bound, not the later parts'",
       page("", "", doc_fixture::obj(21, "[" + elements + "]")),
       {}},
  };
  for (const auto& r : rows) EXPECT_EQ(dimensions(r.doc, L::A2b), r.want) << r.name;
  // The array that passed at 2b above is reported at 1b.
  EXPECT_EQ(dimensions(page("", "", doc_fixture::obj(21, "[" + elements + "]")), L::A1b),
            Lines{"6.1.12|Array object exceeds 8191 elements (8192)"});

  // No Q closes these, so the depth equals the number of q operators: 28 is the deepest allowed
  // and 29 the first reported.
  std::string q29, q28;
  for (int i = 0; i < 29; ++i) q29 += "q ";
  for (int i = 0; i < 28; ++i) q28 += "q ";
  EXPECT_EQ(dimensions(page("", q29), L::A2b),
            (Lines{"6.1.13|Graphics state nesting depth 29 exceeds maximum 28@page 1"}));
  EXPECT_EQ(dimensions(page("", q28), L::A2b), Lines{});
}

TEST(PageLimits, LongStringsInContent) {
  const std::string literal = "(" + std::string(40000, 'x') + ") Tj";
  // Two digits make a byte, so 70000 digits are 35000 bytes, above 32767.
  const std::string hex = "<" + std::string(70000, 'a') + "> Tj";
  // Each pair of backslashes is one byte of the string, so it holds 10,000. The blanks added at
  // its use below make the stream longer than the limit while the string stays under it.
  const std::string escaped = "(" + std::string(20000, '\\') + ") Tj";  // 10,000 escapes
  // At part 1 a string of 40000 bytes raises no issue.
  EXPECT_EQ(dimensions(page("", literal), L::A1b), Lines{});
  const Lines too_long{
      "6.1.13|Content stream contains string literal exceeding 32767 bytes@page 1"};
  EXPECT_EQ(dimensions(page("", literal), L::A2b), too_long);
  EXPECT_EQ(dimensions(page("", hex), L::A2b), too_long);
  EXPECT_EQ(dimensions(page("", escaped + std::string(40000, ' ')), L::A2b), Lines{});

  // Flate inline-image data is skipped by inflating it, whatever it holds.
  uint64_t budget = check::kInlineInflateBudget;
  // The image bytes contain NULs, hence the explicit length. The long string stands behind "EI",
  // so it is found only if the scan picks up again at the right place after the image.
  const std::string image = std::string("BI /W 1 /F /Fl ID ") +
                            std::string("\x78\x9c\x03\x00\x00\x00\x00\x01", 8) + " EI " + literal;
  EXPECT_TRUE(check::has_long_content_string(bytes(image), 32767, budget));
  // Set again before each call, so that every scan starts with the whole budget.
  budget = check::kInlineInflateBudget;
  // Here the opening parenthesis belongs to unfiltered image data, so there is no string to
  // measure.
  EXPECT_FALSE(check::has_long_content_string(
      bytes("BI /W 1 ID (" + std::string(40000, 'x') + " EI"), 32767, budget));

  // Image data starts only after a whole "ID" token, wherever that follows.
  const std::pair<std::string_view, bool> ids[] = {{"q BI /W 1 ID (abcdef) EI Q", false},
                                                   {"(a)ID (abcdef) EI", false},
                                                   {"<<ID (abcdef) EI", false},
                                                   {"<00>ID (abcdef) EI", false},
                                                   {"%c\nID (abcdef) EI", false},
                                                   {"ID(abcdef) EI", false},
                                                   {"q xID (abcdef) EI", true},
                                                   {"/ID (abcdef) EI", true},
                                                   {"IDx (abcdef) EI", true},
                                                   {"ID (abc) EI (abcdef)", true}};
  // The limit is 3 bytes, so "(abcdef)" is too long wherever it is read as a string and is passed
  // over only as image data. In "xID", "/ID" and "IDx" the two letters are part of another token
  // and start no image. In the last row the data ends at "EI", and the string after it counts.
  for (const auto& [text, long_string] : ids)
    for (size_t pad : {0, 70}) {
      budget = check::kInlineInflateBudget;
      // The padding moves the same text to offset 70, so the answer must not depend on where in
      // the stream the token stands.
      const std::string content = std::string(pad, ' ') + std::string(text);
      EXPECT_EQ(check::has_long_content_string(bytes(content), 3, budget), long_string)
          << pad << " " << text;
    }
}

// Runs both boundary checks on one run, the page boundary check first, so its message comes first
// where both report the same box.
Lines boxes(const std::string& doc) {
  return pdfa_fixture::run_check(doc, L::A2b, [](RunContext& r) {
    pdfa::check_page_boundary_sizes(r);
    check::check_all_page_boundaries(r);
  });
}

TEST(PageBoxes, BothChecksInTheirOwnWords) {
  EXPECT_EQ(boxes(page("[0 0 2 2]")),
            (Lines{"6.1.13|Page boundary 2.0x2.0 is less than minimum 3 units@page 1",
                   "6.1.13|MediaBox 2.0x2.0 less than 3 units@page 1"}));
  // Exactly 3 units is allowed.
  EXPECT_EQ(boxes(page("[0 0 3 3]")), Lines{});
  EXPECT_EQ(boxes(page("[0 0 20000 10]")),
            (Lines{"6.1.13|Page boundary 20000x10 exceeds maximum 14400 units@page 1",
                   "6.1.13|MediaBox 20000x10 exceeds 14400 units@page 1"}));
  // A page's own crop box is reported once for each page, by one check only, unlike the media box
  // above.
  EXPECT_EQ(boxes(doc_fixture::doc({"/CropBox [0 0 1 1]", "/CropBox [0 0 1 1]"})),
            (Lines{"6.1.13|CropBox 1.0x1.0 less than 3 units@page 1",
                   "6.1.13|CropBox 1.0x1.0 less than 3 units@page 2"}));
  // A box written outside the page tree bounds no page.
  EXPECT_EQ(boxes(page("", "", doc_fixture::obj(21, "<< /TrimBox [0 0 20000 9] >>"))), Lines{});
  // A crop box the page tree hands down counts where no page overrides it.
  auto inherited = [](const std::string& page_entries) {
    // Replaces the 12 characters of "/Type /Pages" with themselves and a crop box, which puts the
    // box on the page tree node and not on the page.
    std::string d = doc_fixture::doc({page_entries});
    d.replace(d.find("/Type /Pages"), 12, "/Type /Pages /CropBox [0 0 2 2]");
    return boxes(d);
  };
  // The issue has no page, as the box belongs to the tree.
  EXPECT_EQ(inherited(""), (Lines{"6.1.13|/CropBox 2.0x2.0 less than minimum 3 units"}));
  EXPECT_EQ(inherited("/CropBox [0 0 300 300]"), Lines{});
  // A box with five elements or with a name among its numbers is not measured.
  EXPECT_EQ(boxes(doc_fixture::page("/ArtBox [0 0 1 1 1] /BleedBox [0 0 /A 1]")), Lines{});
}

// The numeric lexer read byte by byte, as the mask-driven one must read it.
std::vector<std::string> plain_numeric_tokens(std::string_view b) {
  // NUL is white space to the scanner but is not in this set. The texts compared below contain
  // none; a NUL in their alphabets would need one here as well.
  auto delim = [](char c) { return std::string_view("\t\n\f\r ()/<>[]{}").find(c) != npos_sv; };
  std::vector<std::string> out;
  const size_t n = b.size();
  size_t i = 0;
  while (i < n) {
    const char c = b[i];
    if (c == '%') {
      while (i < n && b[i] != '\n' && b[i] != '\r') ++i;
    } else if (c == '(') {
      // The loop starts on the opening parenthesis itself, so the depth is 1 before any closing
      // one is met, and nested pairs stay inside the string.
      int depth = 0;
      for (; i < n; ++i) {
        if (b[i] == '\\') {
          // Steps over the escaped byte, so "\)" does not close the string.
          ++i;
        } else if (b[i] == '(') {
          ++depth;
        } else if (b[i] == ')' && --depth == 0) {
          ++i;
          break;
        }
      }
      // A backslash as the last byte pushes i one past the end; this brings it back.
      i = std::min(i, n);
    } else if (c == '/') {
      for (++i; i < n && !delim(b[i]);) ++i;
    } else if (c == '<') {
      // "<<" opens a dictionary whose content is still read, whereas a single "<" starts a hex
      // string that is skipped up to its ">", or to the end if there is none.
      if (i + 1 < n && b[i + 1] == '<') {
        i += 2;
      } else {
        const size_t close = b.find('>', i + 1);
        i = close == npos_sv ? n : close + 1;
      }
    } else if (delim(c)) {
      ++i;
    } else {
      const size_t start = i;
      while (i < n && !delim(b[i])) ++i;
      const std::string_view t = b.substr(start, i - start);
      // After "ID" everything is image data up to an "EI" that has a blank or line end before it
      // and white space, a slash or the end of the text behind it. Other "EI" pairs are part of
      // the data, and without a proper one the rest of the text is skipped. p - 1 is in range
      // because "ID" itself comes before p.
      if (t == "ID") {
        size_t p = b.find("EI", i);
        while (p != npos_sv &&
               !((b[p - 1] == '\n' || b[p - 1] == '\r' || b[p - 1] == ' ') &&
                 (p + 2 == n || std::string_view("\t\n\f\r /").find(b[p + 2]) != npos_sv)))
          p = b.find("EI", p + 1);
        i = p == npos_sv ? n : p + 2;
      } else if ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.') {
        // The first byte alone decides, so "+" or "1e-" is handed out as a token even though it is
        // no complete number.
        out.emplace_back(t);
      }
    }
  }
  return out;
}

// Compares the lexer with the plain one above, on fixed texts and on 600 random ones.
TEST(PageLimits, NumericTokensAcrossBlockEdges) {
  // The fixed seed gives the same texts on each run, so a failure can be repeated.
  std::mt19937 rng(5);
  const std::string_view alphabet = "01.-+e \n\r\t()\\/<>[]{}%ImIDEaz\xff";
  // Numbers about the lengths read unparsed, with the shape taken from masks.
  const std::string_view numeric = "0000123456789.+- ";
  // Texts with tokens at and across byte 64: after 63 blanks the "12" takes bytes 63 and 64, and
  // after 127 blanks the "7" is the last byte of the second 64.
  std::vector<std::string> texts = {std::string(63, ' ') + "12 34", std::string(62, 'a') + "/b 5",
                                    std::string(64, '1'),           std::string(127, ' ') + "7",
                                    std::string(63, ' ') + "+",     std::string(62, ' ') + "-0"};
  // The rounds take turns: one draws from the first 12 characters of the alphabet, which are
  // number characters, white space and parentheses, one from all of it, and one from the
  // digits-heavy set. A length of 0 can occur.
  for (int round = 0; round < 600; ++round) {
    std::string t(rng() % 300, ' ');
    if (round % 3 == 2) {
      for (char& c : t) c = numeric[rng() % numeric.size()];
    } else {
      for (char& c : t) c = alphabet[rng() % (round % 3 ? alphabet.size() : 12)];
    }
    texts.push_back(t);
  }
  for (const std::string& t : texts) {
    std::vector<std::string> got;
    check::NumericTokens tokens(bytes(t));
    // An empty token marks the end of the input.
    for (check::ByteSpan tok = tokens.next(); !tok.empty(); tok = tokens.next()) {
      got.emplace_back(reinterpret_cast<const char*>(tok.data()), tok.size());
      // The shape belongs to the token last returned, so it is read before the next call to
      // next().
      EXPECT_EQ(tokens.shape(), check::number_shape(tok)) << got.back() << " in " << t;
    }
    EXPECT_EQ(got, plain_numeric_tokens(t)) << t;
  }
}

}  // namespace
