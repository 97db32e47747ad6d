// The font checks' content lexer, string decoding, the text-showing operand
// walk, the small text scanners and the /W readings.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pdf-compliance/font/cid_widths.hpp"
#include "pdf-compliance/font/cidset.hpp"
#include "pdf-compliance/font/text_scanners.hpp"
#include "pdf-compliance/font/tokens.hpp"
#include "pdf-syntax/object/object.hpp"

namespace {

using namespace pdf_compliance::check;

std::span<const uint8_t> bytes_of(std::string_view s) {
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

std::vector<std::string> lex(std::string_view s) {
  std::vector<std::string> out;
  for (Token t : tokenize_pdf_content(bytes_of(s))) out.emplace_back(t);
  return out;
}

std::string codes_text(const std::vector<uint8_t>& b) { return {b.begin(), b.end()}; }

TEST(ContentTokens, Lexer) {
  using V = std::vector<std::string>;
  struct Row {
    std::string_view in;
    V out;
  } rows[] = {
      {"", {}},
      {"BT /F1 12 Tf (Ab) Tj ET", {"BT", "/F1", "12", "Tf", "(Ab)", "Tj", "ET"}},
      // An escaped closer and nested parentheses stay inside one string.
      {"(a\\)b) (x(y)z)", {"(a\\)b)", "(x(y)z)"}},
      // A comment holding "(" ends at the line end.
      {"% note (\n(s) Tj", {"(s)", "Tj"}},
      {"%only a comment", {}},
      {"/Name(x)", {"/Name", "(x)"}},
      {"12.5Tf", {"12.5Tf"}},
      {"<< /A 1 >> <4142> <", {"<<", "/A", "1", ">>", "<4142>", "<"}},
      // A hex string runs to the first ">" and does not nest.
      {"<4<1>", {"<4<1>"}},
      {"> ) ] [ { }", {">", ")", "]", "[", "{", "}"}},
      {"/ /A/B", {"/", "/A", "/B"}},
      {"(unterminated", {"(unterminated"}},
      // Strings and hex strings longer than the 16 bytes looked at at once.
      {"(0123456789abcdef\\)0123456789(abcdef)0) Tj",
       {"(0123456789abcdef\\)0123456789(abcdef)0)", "Tj"}},
      {"(0123456789abcdef\\", {"(0123456789abcdef\\"}},
      {"<0123456789abcdef0123> Tj", {"<0123456789abcdef0123>", "Tj"}},
      {"(", {"("}},
      {"<00", {"<00"}},
      // NUL is white space; 0x0B is an ordinary byte.
      {std::string_view("ET\0BT", 5), {"ET", "BT"}},
      {"a\x0B"
       "b",
       {"a\x0B"
        "b"}},
  };
  for (const auto& r : rows) EXPECT_EQ(lex(r.in), r.out) << r.in;
}

// Runs are ended from masks of 64 bytes: every byte that ends a run, placed
// on and around block edges, and runs longer than a block.
TEST(ContentTokens, RunEndsAcrossBlockEdges) {
  using V = std::vector<std::string>;
  const std::string_view ends("\t\n\f\r \0()<>[]{}/%", 16);
  for (size_t before : {0, 1, 15, 16, 62, 63, 64, 65, 127, 128, 130}) {
    const std::string run(before, 'x');
    for (char e : ends) {
      const std::string in = run + e + "y";
      V out;
      if (before) out.push_back(run);
      if (e == '%') {
        // A comment to the end.
      } else if (e == '/' || e == '(' || e == '<') {
        out.push_back(std::string{e} + "y");  // a name, or an unclosed string
      } else if (e == ')' || e == '>' || e == '[' || e == ']' || e == '{' || e == '}') {
        out.push_back(std::string{e});
        out.push_back("y");
      } else {
        out.push_back("y");
      }
      EXPECT_EQ(lex(in), out) << before << " bytes before " << int(e);
    }
    // Regular bytes that look like run ends once folded or masked.
    const std::string lookalikes = run + std::string("\x0b\x08\x0e*=?|~\\\xa0\xab\xdb\x01", 13);
    EXPECT_EQ(lex(lookalikes), V{lookalikes}) << before;
  }
  EXPECT_EQ(lex(std::string(70, ' ') + "ab" + std::string(70, '\n')), V{"ab"});
  EXPECT_EQ(lex("/" + std::string(200, 'n') + " q"), (V{"/" + std::string(200, 'n'), "q"}));
}

// A reused list views the content it was last made from, whichever is longer.
TEST(ContentTokens, ReusedListViewsTheNewContent) {
  Tokens tokens;
  const std::string first = "/F1 12 Tf (abc) Tj", second = "BT [(x)-5(yz)] TJ ET", third = "q";
  for (const std::string* s : {&first, &second, &third, &first}) {
    const std::string copy = *s;  // a buffer of its own, as each page's content is
    tokenize_pdf_content_into(bytes_of(copy), tokens);
    std::vector<std::string> got;
    for (Token t : tokens) {
      EXPECT_GE(t.data(), copy.data());
      EXPECT_LE(t.data() + t.size(), copy.data() + copy.size());
      got.emplace_back(t);
    }
    EXPECT_EQ(got, lex(*s)) << *s;
    ASSERT_FALSE(tokens.empty());
    EXPECT_EQ(tokens[tokens.size() - 1], got.back());
  }
}

TEST(ContentTokens, StringBytes) {
  struct Row {
    std::string_view token, bytes;
  } rows[] = {
      {"(a\\)b)", "a)b"},
      {"(\\101\\102)", "AB"},
      {"(\\0053)",
       "\x05"
       "3"},
      {"(\\400)", std::string_view("\0", 1)},
      {"(\\b\\f\\q)", "bfq"},
      {"(\\n\\r\\t\\\\\\()", "\n\r\t\\("},
      {"(a\nb)", "a\nb"},
      {"(ab\\)", "ab"},  // the interior "ab\" ends in a lone backslash: it adds nothing
      {"(ab\\", ""},     // unterminated: not a string
      {"()", ""},
      {"<48 65 6C 6C 6F>", "Hello"},
      {"<414>", "A@"},
      {"<>", ""},
      {"<<", ""},
      {")", ""},
      {"/Name", ""},
  };
  for (const auto& r : rows)
    EXPECT_EQ(codes_text(extract_simple_codes(r.token)), r.bytes) << r.token;
}

TEST(ContentTokens, CidsOfStrings) {
  using C = std::vector<uint32_t>;
  struct Row {
    std::string_view token;
    bool one_byte;
    C cids;
  } rows[] = {
      {"(\\000\\001\\000\\002)", false, {1, 2}},
      {"<00010002>", false, {1, 2}},
      {"(\\001\\002)", true, {1, 2}},
      {"<0102>", true, {1, 2}},
      {"(\\001\\002)", false, {0x0102}},
      {"<0102>", false, {0x0102}},
      {"(\\001)", false, {0x0100}},  // an odd last byte is the high byte
      {"<41>", false, {}},           // an incomplete group of four
      {"<414>", true, {0x41}},
      {"(\\777)", true, {255}},
      {"()", false, {}},
      {"12", false, {}},
  };
  for (const auto& r : rows)
    EXPECT_EQ(extract_cids_from_token(r.token, r.one_byte), r.cids) << r.token;
}

std::string collected(std::string_view content, std::string_view font) {
  Tokens tokens = tokenize_pdf_content(bytes_of(content));
  CodeSet set = collect_rendered_codes_from_tokens(tokens, font);
  std::string out;
  for (int c = 0; c < 256; ++c)
    if (set.test(c)) out += static_cast<char>(c);
  return out;
}

TEST(ContentTokens, RenderedCodes) {
  struct Row {
    std::string_view content, font, codes;
  } rows[] = {
      {"BT /F1 12 Tf (Ab) Tj ET", "F1", "Ab"},
      {"BT /F1 12 Tf (Ab) Tj ET", "F2", ""},
      {"/F1 12 Tf [(A) -120 (B)] TJ /F2 9 Tf (C) Tj", "F1", "AB"},
      {"/F1 1 Tf (q) ' 1 2 (r) \" (s) Tj", "F1", "qrs"},
      // A "TJ" without "[" takes every string from the start of the stream.
      {"/F1 1 Tf (a) (b) TJ", "F1", "ab"},
      // The font is known only from "Tf"; q/Q and BT/ET do not matter.
      {"/F1 1 Tf q BT ET Q (z) Tj", "F1", "z"},
      {"Tf (a) Tj", "F1", ""},
      {"/F10 1 Tf (a) Tj", "F1", ""},
      {"/F1 1 Tf (a) Tj /F2 1 Tf (b) Tj /F1 1 Tf <63> Tj", "F1", "ac"},
  };
  for (const auto& r : rows) EXPECT_EQ(collected(r.content, r.font), r.codes) << r.content;
}

TEST(ContentTokens, ManyArrayShowsStayLinear) {
  // 200,000 "TJ" after one string and no "[": each would walk back to the
  // start; shared progress keeps it one pass.
  std::string content = "/F1 1 Tf (x)";
  for (int i = 0; i < 200000; ++i) content += " TJ";
  EXPECT_EQ(collected(content, "F1"), "x");
}

// Records the calls it gets; wants operands only under fonts named /W...,
// and ends its walk at its `stop`-th show.
struct Recorder final : TextOperandVisitor {
  std::vector<std::string> calls;
  bool wanted = false;
  int shows = 0, stop = 0;
  explicit Recorder(int stop_at) : stop(stop_at) {}
  void font(size_t i, Token f) override {
    calls.push_back("font " + std::to_string(i) + " " + std::string(f));
    wanted = f.starts_with("/W");
  }
  bool wants_operands() const override { return wanted; }
  bool show(size_t i, Token operand) override {
    calls.push_back("show " + std::to_string(i) + " " + std::string(operand));
    return ++shows != stop;
  }
  bool show_array(size_t i, size_t first) override {
    calls.push_back("array " + std::to_string(i) + " " + std::to_string(first));
    return ++shows != stop;
  }
};

TEST(ContentTokens, SecondVisitorOnTheCodeWalk) {
  // A visitor walked with the code collector sees what it sees walked alone,
  // also when it ends early, and the codes do not change.
  const std::string_view contents[] = {
      "/W1 1 Tf (a) Tj [(b) 2 (c)] TJ /F1 1 Tf (d) Tj /W2 1 Tf (e) ' (f) Tj",
      "/F1 1 Tf (a) Tj /W1 1 Tf [(b)] TJ (c) (d) TJ /F1 1 Tf [(e)] TJ",
      "(x) Tj /W1 Tf Tf (y) Tj",
  };
  for (std::string_view content : contents) {
    const Tokens tokens = tokenize_pdf_content(bytes_of(content));
    const auto codes = collect_rendered_codes_by_font(tokens);
    for (int stop : {0, 1, 2, 3}) {
      Recorder alone(stop), both(stop);
      walk_text_operands(tokens, alone);
      EXPECT_EQ(collect_rendered_codes_by_font(tokens, &both), codes) << content;
      EXPECT_EQ(both.calls, alone.calls) << content << " stop " << stop;
    }
  }
}

TEST(TextScanners, CmapHex) {
  EXPECT_EQ(extract_cmap_hex("<0001> <0005> <0041>", 0), 1u);
  EXPECT_EQ(extract_cmap_hex("<0001> <0005> <0041>", 1), 5u);
  EXPECT_EQ(extract_cmap_hex("<0001> <0005> <0041>", 2), 0x41u);
  EXPECT_EQ(extract_cmap_hex("<0001> <0005> <0041>", 3), std::nullopt);
  EXPECT_EQ(extract_cmap_hex("<00 41>", 0), std::nullopt);
  EXPECT_EQ(extract_cmap_hex("< 000000041 >", 0), 0x41u);
  EXPECT_EQ(extract_cmap_hex("<100000000>", 0), std::nullopt);
  EXPECT_EQ(extract_cmap_hex("<+ff>", 0), 0xFFu);
  for (std::string_view bad : {"<>", "<+>", "<->", "<-1>", "<0x1>", "<12", "12>"})
    EXPECT_EQ(extract_cmap_hex(bad, 0), std::nullopt) << bad;
}

TEST(TextScanners, Type1Encoding) {
  using M = std::map<uint8_t, std::string>;
  auto parse = [](std::string_view s) { return t1_parse_encoding(bytes_of(s)); };
  EXPECT_EQ(parse("dup 32 /space put"), (M{{32, "space"}}));
  EXPECT_EQ(parse("dup 300 /x put\ndup 65 A put\ndup 0 /.notdef put"), M{});
  EXPECT_EQ(parse("dup 65 /A put dup 66 /B put"), (M{{65, "A"}}));
  EXPECT_EQ(parse("  dup +066 /B put\r\ndup 66 /C put\ndup 67 /C put"), (M{{66, "C"}, {67, "C"}}));
  EXPECT_EQ(parse("dup 1 /a put\xFF"), M{});  // not UTF-8: an encrypted section
}

TEST(TextScanners, NotdefInHexOperand) {
  struct Row {
    std::string_view token;
    bool notdef;
  } rows[] = {
      {"<0000>", true},     {"<00 00>", true}, {"<0001 0000>", true},
      {"<00010000>", true}, {"<000>", false},  {"<10000>", false},
      {"(0000)", false},    {"", false},       {"<00010>", false},
  };
  for (const auto& r : rows) EXPECT_EQ(cid_hex_has_notdef(r.token), r.notdef) << r.token;
}

TEST(TextScanners, ShownByTextOperator) {
  auto shown = [](std::string_view content, std::string_view operand) {
    size_t start = content.find(operand);
    return is_in_text_operator(bytes_of(content), start, start + operand.size() - 1);
  };
  EXPECT_TRUE(shown("(abc) Tj", "(abc)"));
  EXPECT_TRUE(shown("(abc)\n\tTJx", "(abc)"));
  EXPECT_TRUE(shown("[(abc) 10 (d)] TJ", "(abc)"));
  EXPECT_FALSE(shown("(abc) '", "(abc)"));
  EXPECT_FALSE(shown("(abc)\0Tj", "(abc)"));
  EXPECT_FALSE(shown("[(abc) 10 (d)] Tj", "(abc)"));
  EXPECT_FALSE(shown("[" + std::string(600, ' ') + "(abc)] TJ", "(abc)"));
  EXPECT_TRUE(shown("[" + std::string(490, ' ') + "(abc)] TJ", "(abc)"));
  // More than 9 bytes of white space hide the operator.
  EXPECT_FALSE(shown("(abc)          Tj", "(abc)"));
}

pdf_syntax::Array array_of(std::string_view text) {
  pdf_syntax::Reader r(bytes_of(text));
  auto a = pdf_syntax::Array::read(r, pdf_syntax::ReaderContext::detached(false));
  EXPECT_TRUE(a) << text;
  return *a;
}

std::map<uint32_t, int32_t> as_map(const CidWidthMap& m) {
  std::map<uint32_t, int32_t> out;
  for (const auto& p : m.pieces())
    for (uint64_t c = p.first; c <= p.last; ++c)
      out[static_cast<uint32_t>(c)] = m.width_at(p, static_cast<uint32_t>(c));
  return out;
}

TEST(CidWidths, Readings) {
  using M = std::map<uint32_t, int32_t>;
  struct Row {
    std::string_view w;
    M with_ranges, lists_only;
  } rows[] = {
      {"[1 [500 600] 10 12 700]",
       {{1, 500}, {2, 600}, {10, 700}, {11, 700}, {12, 700}},
       {{1, 500}, {2, 600}}},
      {"[5 3 400 7 [1]]", {{7, 1}}, {{7, 1}}},
      {"[1 2]", {}, {}},
      {"[7]", {}, {}},
      {"[1 2 /x 4 [300]]", {{4, 300}}, {{4, 300}}},
      {"[1 [500 /x 600]]", {{1, 500}}, {{1, 500}}},
      {"[-5 [250]]", {{0, 250}}, {{0, 250}}},
      {"[4294967295 [1 2]]", {{4294967295u, 1}, {0, 2}}, {{4294967295u, 1}, {0, 2}}},
      {"[3.7 [9]]", {{3, 9}}, {{3, 9}}},
      {"[1 [500] 1 [700]]", {{1, 700}}, {{1, 700}}},
      // Later entries win, whichever their form.
      {"[0 4 100 2 [7 8] 3 3 9]", {{0, 100}, {1, 100}, {2, 7}, {3, 9}, {4, 100}}, {{2, 7}, {3, 8}}},
      {"[2 [7 8] 0 4 100]", {{0, 100}, {1, 100}, {2, 100}, {3, 100}, {4, 100}}, {{2, 7}, {3, 8}}},
      // A reference is neither a number nor an array.
      {"[5 0 R [1] 6 [2]]", {{6, 2}}, {{6, 2}}},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(as_map(parse_cidfont_w_array(array_of(r.w), true)), r.with_ranges) << r.w;
    EXPECT_EQ(as_map(parse_cidfont_w_array(array_of(r.w), false)), r.lists_only) << r.w;
  }
}

TEST(CidWidths, RangesAreIntervals) {
  auto m = parse_cidfont_w_array(array_of("[0 5 10000000000 2 [7]]"), true);
  EXPECT_EQ(m.width(0), 2147483647);
  EXPECT_EQ(m.width(2), 7);
  EXPECT_EQ(m.width(6), std::nullopt);
  EXPECT_EQ(m.size(), 6u);
  // A range over every CID is one record, not four billion.
  auto all = parse_cidfont_w_array(array_of("[0 4294967295 500 10 [1 2]]"), true);
  EXPECT_EQ(all.size(), uint64_t{1} << 32);
  EXPECT_LE(all.pieces().size(), 3u);
  EXPECT_EQ(all.width(11), 2);
  EXPECT_EQ(all.width(4000000000u), 500);
  EXPECT_EQ(all.min_cid(), 0u);
  EXPECT_EQ(all.max_cid(), 4294967295u);
  EXPECT_EQ(parse_cidfont_w_array(array_of("[0 4294967295 500]"), false).size(), 0u);
}

TEST(CidSets, BitMapAndListedCids) {
  const std::vector<uint8_t> bits = {0x40};  // CID 1 only
  EXPECT_FALSE(cidset_has(bits, 0));
  EXPECT_TRUE(cidset_has(bits, 1));
  EXPECT_FALSE(cidset_has(bits, 8));  // beyond the map
  struct Row {
    std::string_view w;
    std::optional<uint32_t> missing;
  } rows[] = {
      {"[1 [500 0 600]]", 3},  // CID 2 has width 0
      {"[0 [500]]", std::nullopt},
      {"[10 20 500]", std::nullopt},
      {"[1 [500] 10 20 500 7 [300]]", 7},
      {"[/x 1 [500]]", std::nullopt},
  };
  for (const auto& r : rows)
    EXPECT_EQ(first_listed_cid_missing(array_of(r.w), bits), r.missing) << r.w;
}

}  // namespace
