// The conservative ToUnicode reader: accepted shapes, every refusal, the stub.
#include "pdf-redact/tounicode.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace pdf_redact::tounicode {
namespace {

// The span borrows the caller's bytes; a temporary string lasts to the end of the full expression,
// which covers the call it is passed to.
std::span<const std::uint8_t> bytes(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// Folds the outcomes into one string that a table can compare: accepted, another kind of error, or
// the reason of a refusal. For a refusal it also checks that the font name handed in comes back.
std::string reason_of(std::string_view cmap) {
  auto r = extract_tounicode_codes(bytes(cmap), "F1");
  if (r) return "accepted";
  const auto* u = std::get_if<error::RedactError::UnsupportedToUnicode>(&r.error().v);
  if (!u) return "other error";
  EXPECT_EQ(u->font, "F1");
  return u->reason;
}

// Declares the two-byte codespace 0000 to FFFF, so that a row which adds to it fails on its own
// block; rows about the codespace leave it out.
const char kHead[] =
    "/CIDInit /ProcSet findresource begin 12 dict begin begincmap\n"
    "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
    "1 begincodespacerange <0000> <FFFF> endcodespacerange\n";

TEST(ConservativeReader, EveryRefusalReason) {
  const std::string h = kHead;
  struct Row {
    std::string cmap;
    const char* reason;
  };
  // An odd last digit is padded with zero, so 10000 is the three bytes 10 00 00 and does not match
  // the two of 0000. The range 000000 to 010000 spans 65,537 codes, one more than a full two-byte
  // range; its three-byte codes fit no declared codespace either, so the span is checked before
  // that. Sources of zero and of five bytes are both refused.
  const Row rows[] = {
      {h + "1 beginbfchar 0041 <0041> endbfchar", "expected hex string"},
      {h + "1 beginbfchar <00G1> <0041> endbfchar", "non-hex char"},
      {"1 begincodespacerange <00> <FF>", "unterminated codespacerange block"},
      {"1 begincodespacerange <00>", "missing codespace hi value"},
      {"1 begincodespacerange <00> <00FF> endcodespacerange",
       "codespace range with mismatched or out-of-bounds byte length"},
      {"1 begincodespacerange <0000000000> <00000000FF> endcodespacerange",
       "codespace range with mismatched or out-of-bounds byte length"},
      {"1 begincodespacerange <> <> endcodespacerange",
       "codespace range with mismatched or out-of-bounds byte length"},
      {h + "1 beginbfchar <0041> <0041>", "unterminated bfchar block"},
      {h + "1 beginbfchar <0041>", "bfchar entry missing destination"},
      {h + "1 beginbfchar <> <0041> endbfchar", "bfchar source has unsupported byte length"},
      {h + "1 beginbfchar <0000000041> <0041> endbfchar",
       "bfchar source has unsupported byte length"},
      {h + "1 beginbfrange <0000> <0001> <0041>", "unterminated bfrange block"},
      {h + "1 beginbfrange <0000>", "bfrange entry missing srcHi"},
      {h + "1 beginbfrange <0000> <0001>", "bfrange entry missing destination"},
      {h + "1 beginbfrange <0000> <10000> <0041> endbfrange",
       "bfrange src bounds with mismatched or out-of-bounds byte length"},
      {h + "1 beginbfrange <0002> <0001> <0041> endbfrange", "bfrange srcHi < srcLo"},
      {h + "1 beginbfrange <000000> <010000> <0041> endbfrange",
       "bfrange span exceeds safety cap (refused as malformed/adversarial)"},
      {h + "1 begincidrange <0041> <0042> 97 endcidrange", "cidchar or cidrange block"},
      {"1 beginbfchar <0041> <0041> endbfchar", "no codespacerange declared"},
      {h + "endcmap", "no bfchar/bfrange entries extracted"},
      {"1 begincodespacerange <00> <FF> endcodespacerange 1 beginbfchar <0041> <0041> endbfchar",
       "code byte-length does not match any codespacerange"},
      // Tokens that are cut short by the end of the data.
      {h + "1 beginbfchar <0041", "expected hex string"},
      {h + "1 beginbfchar <0041> <00", "unterminated bfchar block"},
      // A comment to the end of the data ends the scan inside the block.
      {h + "1 beginbfchar <0041> % <0042> endbfchar", "bfchar entry missing destination"},
  };
  for (const Row& r : rows) EXPECT_EQ(reason_of(r.cmap), r.reason) << r.cmap;

  // The cumulative cap: sixteen full two-byte ranges fill it, one more code overflows.
  std::string full = h + "16 beginbfrange\n";
  // The same range sixteen times over is 16 x 65,536 = 1,048,576 codes. Repeats count, as the cap
  // is on codes extracted and not on distinct ones, and a map exactly at the cap still passes.
  for (int i = 0; i < 16; ++i) full += "<0000> <FFFF> <0041>\n";
  full += "endbfrange\n";
  EXPECT_EQ(reason_of(full), "accepted");
  EXPECT_EQ(
      reason_of(full + "1 beginbfchar <0041> <0041> endbfchar"),
      "cumulative extracted-code count exceeds safety cap (refused as malformed/adversarial)");
}

// Codes come out block by block in the order written, with the repeated 41 kept twice. The range
// 00FE to 0100 carries into the high byte: 00FE, 00FF, 0100. Arrays are taken as destinations, and
// the comment, the dictionary and usecmap yield no codes.
TEST(ConservativeReader, ReadsCodesInCMapOrder) {
  const std::string cmap = std::string(
      "%!PS comment <FF>\n/CIDInit /ProcSet findresource begin\n"
      "<< /Registry (Adobe) >> /CMapName /X def /X usecmap\n"
      "2 begincodespacerange <00> <7F> <8000> <FFFF> endcodespacerange\n"
      "2 beginbfchar <41> <0041> <8140> [<0042>] endbfchar\n"
      "2 beginbfrange <00FE> <0100> [<0041> <0042> <0043>] <10> <11> <0061> endbfrange\n"
      "1 beginbfchar <41> <0041> endbfchar endcmap");
  auto r = extract_tounicode_codes(bytes(cmap), "F");
  ASSERT_TRUE(r.has_value()) << error::to_string(r.error());
  std::vector<CodeBytes> want = {{0x41},       {0x81, 0x40}, {0x00, 0xFE}, {0x00, 0xFF},
                                 {0x01, 0x00}, {0x10},       {0x11},       {0x41}};
  EXPECT_EQ(r->codes, want);
  ASSERT_EQ(r->codespace_ranges.size(), 2u);
  EXPECT_EQ(r->codespace_ranges[1].first, (CodeBytes{0x80, 0x00}));
  // Code values are not compared with the ranges: 0x41 lies outside <00> <0F> and passes.
  EXPECT_EQ(reason_of("1 begincodespacerange <00> <0F> endcodespacerange "
                      "1 beginbfchar <41> <0041> endbfchar"),
            "accepted");
}

TEST(ConservativeReader, HexStringsAndTokens) {
  struct Row {
    const char* token;
    CodeBytes want;
  };
  // A missing last digit counts as zero, so 1 reads as 10; white space between digits is dropped,
  // and an empty string gives no bytes and no error.
  const Row rows[] = {
      {"<1>", {0x10}}, {"<0 1>", {0x01}}, {"<>", {}}, {"<\t0a\nB c>", {0x0A, 0xBC}}};
  for (const Row& r : rows) {
    auto b = parse_hex_string(r.token, "F");
    ASSERT_TRUE(b.has_value()) << r.token;
    EXPECT_EQ(*b, r.want) << r.token;
  }
  EXPECT_FALSE(parse_hex_string("<", "F"));
  EXPECT_FALSE(parse_hex_string("<0\x01>", "F"));  // only the five white-space bytes are skipped

  // "<<" runs to the first ">", "[" to its match; "%" ends a plain token.
  const std::string text = "<< /A 1 >> [a [b] c] d/e%x\n>f( g";
  // The dictionary token stops at the first closing bracket, which leaves the second as a token of
  // its own. A slash does not split d/e, and the rest of the line after the percent sign is
  // skipped.
  Scanner s{bytes(text), 0};
  std::vector<std::string> tokens;
  while (auto t = s.next_token()) tokens.push_back(*t);
  EXPECT_EQ(tokens, (std::vector<std::string>{"<< /A 1 >", ">", "[a [b] c]", "d/e", ">f(", "g"}));
  // The whole 0000..FFFF range is accepted: 65,536 codes.
  auto r = extract_tounicode_codes(
      bytes(std::string(kHead) + "1 beginbfrange <0000> <FFFF> <0041> endbfrange"), "F");
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->codes.size(), 65536u);
}

// The stub keeps the codes but gives each one the replacement character FFFD, so the map still
// covers them and no longer tells their text.
TEST(StubCMap, BlocksOfHundredAndRecognition) {
  TounicodeCodes codes;
  codes.codespace_ranges = {{{0x00, 0x00}, {0xFF, 0xFF}}};
  for (std::uint32_t i = 0; i < 250; ++i)
    codes.codes.push_back({static_cast<std::uint8_t>(i >> 8), static_cast<std::uint8_t>(i)});
  codes.codes[0x41] = {0x00, 0x41};
  const std::string stub = build_stub_cmap(codes);
  EXPECT_EQ(
      stub.rfind("/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n/CIDSystemInfo\n"
                 "<< /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
                 "/CMapName /Adobe-Identity-UCS def\n/CMapType 2 def\n1 begincodespacerange\n"
                 "<0000> <FFFF>\nendcodespacerange\n100 beginbfchar\n<0000> <FFFD>\n",
                 0),
      0u);
  EXPECT_NE(stub.find("\n<0041> <FFFD>\n"), std::string::npos);
  // Code 99 is 0063, the last of the first hundred, so the next block opens with 0064. In the same
  // way 199 is 00C7, and the 50 codes left run from 00C8 to 00F9.
  EXPECT_NE(stub.find("\n<0063> <FFFD>\nendbfchar\n100 beginbfchar\n<0064> <FFFD>\n"),
            std::string::npos);
  EXPECT_NE(stub.find("\n<00C7> <FFFD>\nendbfchar\n50 beginbfchar\n<00C8> <FFFD>\n"),
            std::string::npos);
  EXPECT_TRUE(stub.ends_with(
      "<00F9> <FFFD>\nendbfchar\nendcmap\nCMapName currentdict /CMap defineresource pop\nend\n"
      "end\n"));
  EXPECT_TRUE(is_safe_stub_cmap(bytes(stub)));
  // The stub reads back to the same codes.
  auto again = extract_tounicode_codes(bytes(stub), "F");
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(again->codes, codes.codes);

  // With a codespace but no codes there is no entry to recognise, so the map does not pass as a
  // stub.
  TounicodeCodes none;
  none.codespace_ranges = codes.codespace_ranges;
  EXPECT_FALSE(is_safe_stub_cmap(bytes(build_stub_cmap(none))));

  struct Row {
    const char* cmap;
    bool safe;
  };
  // A map passes with at least one bfchar entry, closed blocks and FFFD as every destination, in
  // either letter case and with white space allowed. One real destination spoils it, and so does a
  // bfrange block even when it leads to FFFD, or usecmap, which brings in another map's entries. A
  // codespace is not asked for.
  const Row rows[] = {
      {"1 beginbfchar <01> <fffd> endbfchar", true},
      {"1 beginbfchar <01> < FF fD > endbfchar", true},
      {"1 beginbfchar <01> <FFFE> endbfchar", false},
      {"1 beginbfchar <01> <FFFD> <02> <0041> endbfchar", false},
      {"1 beginbfchar endbfchar", false},
      {"1 beginbfchar <01> <FFFD> endbfchar /X usecmap", false},
      {"1 beginbfchar <01> <FFFD> endbfchar 1 beginbfrange <00> <01> <FFFD> endbfrange", false},
      {"1 beginbfchar <01> <FFFD>", false},
      {"1 beginbfchar <01>", false},
      {"", false},
  };
  for (const Row& r : rows) EXPECT_EQ(is_safe_stub_cmap(bytes(r.cmap)), r.safe) << r.cmap;
}

}  // namespace
}  // namespace pdf_redact::tounicode
