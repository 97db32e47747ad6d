/*
 * Checks the PostScript scanner and the decoders for string and name tokens. Most tests feed a
 * literal through `bytes` into a `ps::Scanner`, turn each result into a short text with
 * `describe`, and compare that with the expected text, so one table row covers both the object's
 * type and its content. Decoding is tested apart from scanning, by building `String` and `Name`
 * values directly from raw bytes. The last test runs generated input through both stages and only
 * asks that reading comes to an end.
 */
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "pdf-font/postscript/scanner.hpp"

namespace ps = pdf_font::postscript;

namespace {

// The span borrows the characters and copies nothing, so the text must outlive every scanner or
// token built on it. String literals do, and so does the local `input` of the generated-data test,
// which is declared before its scanner.
std::span<const std::uint8_t> bytes(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}
std::string text(std::span<const std::uint8_t> s) { return {s.begin(), s.end()}; }
std::string text(const std::vector<std::uint8_t>& s) { return {s.begin(), s.end()}; }

// One object as a short description: "int 12", "real 1.5", "/name", "name",
// "lit(...)", "hex<...>", "a85<~...~>", "[...]", or "err K".
std::string describe(const std::expected<ps::PsObject, ps::ScanError>& o) {
  if (!o) return "err " + std::to_string(o.error().kind);
  return std::visit(
      [](const auto& v) -> std::string {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, ps::Number>) {
          if (v.is_integer()) return "int " + std::to_string(v.integer);
          // `std::to_string` prints a floating value with six decimals, which is why the expected
          // texts read `real 1500.000000` for `1.5e3`.
          std::string s = std::to_string(v.real);
          return "real " + s;
        } else if constexpr (std::is_same_v<T, ps::name::Name>) {
          return (v.literal ? "/" : "") + text(v.bytes);
        } else if constexpr (std::is_same_v<T, ps::string::String>) {
          switch (v.kind) {
            case ps::string::Kind::Literal:
              return "lit(" + text(v.raw) + ")";
            case ps::string::Kind::Hex:
              return "hex<" + text(v.raw) + ">";
            case ps::string::Kind::Ascii85:
              return "a85<~" + text(v.raw) + "~>";
          }
          return "?";
        } else {
          return "[" + text(v.raw) + "]";
        }
      },
      *o);
}

// Every object of the input until the scanner reaches its end or fails.
std::vector<std::string> scan_all(std::string_view input) {
  ps::Scanner s(bytes(input));
  std::vector<std::string> out;
  // The guard stops a scanner that returns objects without advancing. The test then fails on a
  // list of 64 entries instead of hanging, so a table row must stay below 64 objects.
  for (int guard = 0; guard < 64 && !s.at_end(); ++guard) {
    auto o = s.parse_object();
    out.push_back(describe(o));
    // A failure ends the list, so an `err K` entry can only come last and whatever follows the bad
    // token is not checked.
    if (!o) break;
  }
  return out;
}

struct ScanCase {
  std::string_view input;
  std::vector<std::string> objects;
};

}  // namespace

TEST(PostscriptScanner, ObjectSequences) {
  // Radix numbers are worked out digit by digit: `36#zz` is 35 * 36 + 35 = 1295 and `8#777` is 7 *
  // 64 + 7 * 8 + 7 = 511. Integers must fit in 32 signed bits, so `16#7FFFFFFF` passes,
  // `16#FFFFFFFF` and `2147483648` fail, and `-2147483648` is the lowest value accepted. Arrays
  // keep their inner text unparsed, and a `]` inside a nested string, an ASCII85 block or a
  // comment must not close them. `\x0b` is scanned as a name because vertical tab does not count
  // as white space here.
  const ScanCase cases[] = {
      // at_end does not skip ">>", so the final read fails at the end.
      {"<< /Registry (Adobe) >>", {"/Registry", "lit(Adobe)", "err 0"}},
      {"16#FF", {"int 255"}},
      {"8#777 36#zz 2#101", {"int 511", "int 1295", "int 5"}},
      {"+16#FF", {"err 0"}},
      {"37#1", {"err 0"}},
      {"1#1", {"err 0"}},
      {"16#FFFFFFFF", {"err 0"}},
      {"16#7FFFFFFF", {"int 2147483647"}},
      {"16#", {"err 0"}},
      {"16#FG", {"err 0"}},
      {"2147483648", {"err 0"}},
      {"-2147483648", {"int -2147483648"}},
      {"+7", {"int 7"}},
      {"1.5e3", {"real 1500.000000"}},
      {"1. .5 -.5 +2.5E-1", {"real 1.000000", "real 0.500000", "real -0.500000", "real 0.250000"}},
      {".", {"err 0"}},
      {"-.", {"err 0"}},
      {"1e", {"err 0"}},
      {"1e+", {"err 0"}},
      {"12/Name", {"int 12", "/Name"}},
      {"12abc", {"err 0"}},
      {"-foo", {"err 0"}},
      {"1(x)", {"int 1", "lit(x)"}},
      {"3%c\n4", {"int 3", "int 4"}},
      {"/", {"/"}},
      {"/ /a/b", {"/", "/a", "/b"}},
      {"begincmap endcmap", {"begincmap", "endcmap"}},
      {"\x80\xff", {"\x80\xff"}},
      {"]", {"err 0"}},
      {")", {"err 0"}},
      {"}", {"err 0"}},
      {"{ 1 }", {"err 2"}},
      {">", {"err 0"}},
      {"(a(b)c)", {"lit(a(b)c)"}},
      {"(a\\)b)", {"lit(a\\)b)"}},
      {"(open", {"err 0"}},
      {"(trailing\\", {"err 0"}},
      {"<41 42>", {"hex<41 42>"}},
      {"<>", {"hex<>"}},
      {"<4142", {"err 0"}},
      {"<~87cURD]i,\"Ebo80~>", {"a85<~87cURD]i,\"Ebo80~>"}},
      {"<~abc~", {"err 0"}},
      {"<~abc~x", {"err 0"}},
      {"<~abc", {"err 0"}},
      {"[1 [2] (]) <5D>]", {"[1 [2] (]) <5D>]"}},
      {"[<~]~>] 1", {"[<~]~>]", "int 1"}},
      {"[% ]\n]", {"[% ]\n]"}},
      {"[<<]", {"[<<]"}},
      {"[{ } ]", {"[{ } ]"}},
      {"[1 (", {"err 0"}},
      {"[1 <", {"err 0"}},
      {"[1 <~", {"err 0"}},
      {"[ [ ]", {"err 0"}},
      {"\x0b", {"\x0b"}},
      {"%only a comment", {}},
      {"", {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(scan_all(c.input), c.objects) << "input: " << c.input;
  }
}

// A leftover `>>` is not the end of input, yet reading it yields no object. The failed read still
// consumes the brackets, which is why `at_end` turns true afterwards.
TEST(PostscriptScanner, AtEndDoesNotSkipDictionaryBrackets) {
  ps::Scanner s(bytes(">>"));
  EXPECT_FALSE(s.at_end());
  auto o = s.parse_object();
  ASSERT_FALSE(o);
  EXPECT_EQ(o.error().kind, 0);
  EXPECT_TRUE(s.at_end());

  // `at_end` itself skips white space and comments, so this input counts as finished without a
  // single read.
  ps::Scanner ws(bytes(" \t\r\n\f%x\r"));
  EXPECT_TRUE(ws.at_end());
}

TEST(PostscriptScanner, ProcedureIsConsumedAndRefused) {
  ps::Scanner s(bytes("{dup} 5"));
  auto o = s.parse_object();
  ASSERT_FALSE(o);
  EXPECT_EQ(o.error().kind, ps::ScanError::kProcedure);
  // Only the opening brace has been consumed. `dup} 5` is still unread, so a caller that wants to
  // go on after the procedure has to deal with its body.
  EXPECT_EQ(s.offset(), 1u);
}

TEST(PostscriptScanner, TypedReadsRejectOtherVariants) {
  ps::Scanner s(bytes("/a 1 (s) 2 {"));
  EXPECT_TRUE(s.parse_name());
  // The mismatching object is consumed all the same: the `1` is gone after this failure, and the
  // next read finds `(s)`.
  EXPECT_FALSE(s.parse_name());  // a number
  auto str = s.parse_string();
  ASSERT_TRUE(str);
  EXPECT_EQ(text(str->raw), "s");
  auto n = s.parse_number();
  ASSERT_TRUE(n);
  EXPECT_EQ(n->integer, 2);
  auto p = s.parse_number();
  ASSERT_FALSE(p);
  // A typed read passes the scanner's own error through, so a caller can tell a procedure from an
  // object of the wrong type.
  EXPECT_EQ(p.error().kind, ps::ScanError::kProcedure);
}

TEST(PostscriptScanner, ArrayElementsRescan) {
  ps::Scanner s(bytes("[ <00> <FFFF> /x ]"));
  auto o = s.parse_object();
  ASSERT_TRUE(o);
  // An array is only delimited by the first pass. Its elements come from a second scanner over
  // `raw`, which excludes the outer brackets.
  ps::Scanner inner(std::get<ps::Array>(*o).raw);
  std::vector<std::string> got;
  while (!inner.at_end()) got.push_back(describe(inner.parse_object()));
  EXPECT_EQ(got, (std::vector<std::string>{"hex<00>", "hex<FFFF>", "/x"}));
}

namespace {

// An empty `decoded` means that decoding must fail, which differs from an expected empty string.
struct DecodeCase {
  ps::string::Kind kind;
  std::string_view raw;
  std::optional<std::string> decoded;
};

}  // namespace

TEST(PostscriptStrings, Decoding) {
  using K = ps::string::Kind;
  using namespace std::string_literals;
  // The `s` suffix keeps embedded zero bytes, which a plain literal converted to `std::string`
  // would lose. An octal escape takes at most three digits, so `\0611` is `\061` followed by `1`.
  // An odd final hex digit is padded with zero, so `41 4` gives 0x41 0x40. A final ASCII85 group
  // of n characters yields n - 1 bytes, so `!!` gives one byte and a lone `!` fails. `s8W-!` is
  // the largest 32-bit value, and raising its last character by one overflows.
  const DecodeCase cases[] = {
      {K::Literal, "a\r\n\r\nb", "a\nb"s},
      {K::Literal, "a\rb\nc", "a\nb\nc"s},
      {K::Literal, "\\101", "A"s},
      {K::Literal, "\\0611", "11"s},
      {K::Literal, "\\777x", "x"s},
      {K::Literal, "\\7", "\x07"s},
      {K::Literal, "\\x", "x"s},
      {K::Literal, "\\n\\r\\t\\b\\f", "\n\r\t\b\f"s},
      {K::Literal, "\\(\\)\\\\", "()\\"s},
      {K::Literal, "a\\\r\n\nb", "ab"s},
      {K::Literal, "(nested)", "(nested)"s},
      {K::Literal, "end\\", std::nullopt},
      {K::Hex, "41 4", "\x41\x40"s},
      {K::Hex, "4\n1\t4\f2", "AB"s},
      {K::Hex, "", ""s},
      {K::Hex, "4G", std::nullopt},
      {K::Ascii85, "z", "\0\0\0\0"s},
      {K::Ascii85, "!!", "\0"s},
      {K::Ascii85, "!", std::nullopt},
      {K::Ascii85, "87cURD]i,\"Ebo80", "Hello World!"s},
      {K::Ascii85, "87cU RD]i\n,\"Ebo8", "Hello World"s},
      {K::Ascii85, "!!z", "\0\0\0\0\0"s},
      {K::Ascii85, "s8W-!", "\xff\xff\xff\xff"s},
      {K::Ascii85, "s8W-\"", std::nullopt},
      {K::Ascii85, "!!v", std::nullopt},
      {K::Ascii85, "", ""s},
  };
  for (const auto& c : cases) {
    // `raw` holds the text between the delimiters, as the scanner would deliver it, so no
    // parentheses or angle brackets are written in the cases.
    ps::string::String s{c.kind, bytes(c.raw)};
    auto got = s.decode();
    if (!c.decoded) {
      EXPECT_FALSE(got) << "raw: " << c.raw;
      continue;
    }
    // This must be an assertion that leaves the test, because the next line dereferences `got`.
    ASSERT_TRUE(got) << "raw: " << c.raw;
    EXPECT_EQ(text(*got), *c.decoded) << "raw: " << c.raw;
  }
}

// The buffer starts with two bytes, so appending instead of replacing would give `xyA`.
TEST(PostscriptStrings, DecodeIntoClearsTheBuffer) {
  std::vector<std::uint8_t> buf{'x', 'y'};
  ps::string::String s{ps::string::Kind::Hex, bytes("41")};
  ASSERT_TRUE(s.decode_into(buf));
  EXPECT_EQ(text(buf), "A");
}

TEST(PostscriptNames, Decoding) {
  struct Case {
    std::string_view raw;
    std::optional<std::string> decoded;
  };
  // `#` must be followed by two hex digits of either case, so `A#42` becomes `AB` because 0x42 is
  // `B`. A short or invalid escape fails the whole name instead of being kept as text.
  const Case cases[] = {
      {"A#42", "AB"},        {"a#2f#2F", "a//"},     {"plain", "plain"},  {"", ""},
      {"A#4", std::nullopt}, {"A#4G", std::nullopt}, {"#", std::nullopt},
  };
  for (const auto& c : cases) {
    ps::name::Name n{bytes(c.raw), true};
    auto got = n.decode();
    if (!c.decoded) {
      EXPECT_FALSE(got) << c.raw;
      continue;
    }
    ASSERT_TRUE(got) << c.raw;
    EXPECT_EQ(text(*got), *c.decoded) << c.raw;
  }
  // `as_str` returns the raw text without resolving escapes, so `#41` stays as written. It returns
  // nothing when the bytes are not valid text, as with 0xFF.
  const ps::name::Name raw{bytes("x#41"), false};
  EXPECT_EQ(raw.as_str(), "x#41");
  const ps::name::Name bad{bytes("\xff"), false};
  EXPECT_FALSE(bad.as_str());
}

TEST(PostscriptScanner, ArbitraryBytesTerminate) {
  // Every read either consumes bytes or fails; scanning random data must end.
  std::uint32_t seed = 12345;
  const std::string_view alphabet = "()<>[]{}/%~\\#+-.eE019azAZ \n\r\x80";
  for (int round = 0; round < 2000; ++round) {
    std::string input;
    for (int i = 0; i < 40; ++i) {
      // The unsigned arithmetic wraps, so the fixed seed gives the same inputs on every run and a
      // failure can be repeated. The high bits pick the character because the low bits of such a
      // generator repeat after a short cycle.
      seed = seed * 1103515245u + 12345u;
      input.push_back(alphabet[(seed >> 16) % alphabet.size()]);
    }
    ps::Scanner s(bytes(input));
    std::size_t reads = 0;
    while (!s.at_end() && reads < 100) {
      std::size_t before = s.offset();
      auto o = s.parse_object();
      ++reads;
      // A failure that consumes nothing would come back forever, so it counts as a proper end of
      // the scan.
      if (!o && s.offset() == before) break;
      if (o && std::holds_alternative<ps::string::String>(*o))
        (void)std::get<ps::string::String>(*o).decode();
      if (o && std::holds_alternative<ps::name::Name>(*o))
        (void)std::get<ps::name::Name>(*o).decode();
    }
    // Forty bytes allow far fewer than 100 reads if each one advances. Reaching 100 therefore
    // means that a read succeeded without consuming anything.
    EXPECT_LT(reads, 100u) << input;
  }
}
