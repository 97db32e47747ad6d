// Object headers, "endobj" and the implementation limits over the cache.
#include <gtest/gtest.h>

#include "check_util.hpp"
#include "pdf-compliance/document/checks.hpp"

namespace {

using namespace pdf_compliance;
using pdfa_fixture::Lines;
using L = PdfALevel;

// The packet declares 2b whatever level a test asks for; the checks go by the level handed to
// them.
const std::string kPacket = pdfa_fixture::packet("2", "B");

// Puts the raw object text just before the cross-reference table and runs the syntax check on the
// result. The text goes in after expansion, so its bytes reach the check exactly as written and
// the table has no entry for it. The objects before it keep their offsets. The document must
// contain "xref\n": without it find gives npos and insert throws.
Lines syntax(std::string_view object_text, L level) {
  std::string bytes = fixture::expand(pdfa_fixture::document(kPacket));
  bytes.insert(bytes.find("xref\n"), object_text);
  return pdfa_fixture::run_check_bytes(bytes, level,
                                       [&](RunContext& r) { pdfa::check_object_syntax(r, level); });
}

// One fault is reported per header even where two are present: "9 0  obj 1" has both a double
// space and no EOL after "obj", and only the spacing is named. The rule id depends on the part,
// 6.1.8 at part 1, 6.1.9 at part 2 and 6.1.8-obj at part 4, and is separate from the clause quoted
// in the message, which for the 1b row is 6.1.9.
TEST(ObjectSyntax, HeadersAndEndobj) {
  // Ends at the section sign; each row adds the clause number and the closing bracket.
  const std::string eol = "Keyword 'obj' not followed by EOL marker (PDF/A \u00a7";
  // The NUL rows pass a length because a string built from a bare pointer stops at the first NUL;
  // the count must follow each change of the text. Two of them split the literal after "\0", since
  // a digit right behind it would be read as part of the octal escape.
  struct Row {
    std::string text;
    L level;
    Lines want;
  } rows[] = {
      {"9 0 obj\n1\nendobj\n", L::A2b, {}},
      {"9 0 obj\r\n1\r\nendobj\r\n", L::A4, {}},
      {"9 0 obj 1\nendobj\n", L::A2b, {"6.1.9|" + eol + "6.1.9)"}},
      {"9 0 obj 1\nendobj\n", L::A1b, {"6.1.8|" + eol + "6.1.9)"}},
      {"9 0 obj\t1\nendobj\n", L::A4, {"6.1.8-obj|" + eol + "6.1.8)"}},
      {"9  0 obj\n1\nendobj\n",
       L::A2b,
       {"6.1.9|Extra spacing between object number and generation number (2 whitespace chars, "
        "expected 1)"}},
      {"9 0  obj 1\nendobj\n",
       L::A1b,
       {"6.1.8|Extra spacing before 'obj' keyword (2 whitespace chars, expected 1)"}},
      {"9 0  obj 1\nendobj\n",
       L::A4,
       {"6.1.8-obj|Extra spacing before 'obj' keyword (2 whitespace chars, expected 1)"}},
      {" 9 0 obj\n1\nendobj\n", L::A2b, {"6.1.9|Object number not preceded by EOL marker"}},
      // NUL is white space: one byte of it separates as a SPACE does, and
      // after "obj" it is white space but no EOL, as FF is.
      {std::string("9\0"
                   "0 obj\n1\nendobj\n",
                   17),
       L::A2b,
       {}},
      {std::string("9 0 obj\0"
                   "1\nendobj\n",
                   17),
       L::A2b,
       {"6.1.9|" + eol + "6.1.9)"}},
      {"9 0 obj\f1\nendobj\n", L::A2b, {"6.1.9|" + eol + "6.1.9)"}},
      {std::string("9 0\0\0obj\n1\nendobj\n", 18),
       L::A2b,
       {"6.1.9|Extra spacing before 'obj' keyword (2 whitespace chars, expected 1)"}},
      {"9 0 obj%\n1\nendobj\n",
       L::A2b,
       {"6.1.9|Keyword 'obj' not followed by proper whitespace/EOL"}},
      {"9 0 obj\n1 endobj\n", L::A2b, {"6.1.9|Keyword 'endobj' not preceded by EOL marker"}},
      {"9 0 obj\n1\nendobj%\n", L::A2b, {"6.1.9|Keyword 'endobj' not followed by EOL marker"}},
  };
  for (const auto& r : rows) EXPECT_EQ(syntax(r.text, r.level), r.want) << r.text;
}

TEST(ObjectSyntax, FileEdges) {
  // "endobj" as the last bytes, and a header at the file's start.
  std::string bytes = fixture::expand(pdfa_fixture::document(kPacket)) + "9 0 obj\n1\nendobj";
  // Nothing follows this "endobj", and the end of the file serves as well as an EOL there; the
  // "endobj%" row above shows what another byte does.
  EXPECT_EQ(pdfa_fixture::run_check_bytes(
                bytes, L::A2b, [](RunContext& r) { pdfa::check_object_syntax(r, L::A2b); }),
            Lines{});
}

// Runs one cache-based check over a document holding the given objects. These are still in
// template form, unlike the text given to syntax(), so they belong to the document before it is
// expanded.
Lines limit(std::string_view objects, void (*check)(RunContext&, const check::ObjectCache&),
            L level = L::A2b) {
  return pdfa_fixture::run_check(pdfa_fixture::document(kPacket, std::string(objects)), level,
                                 [&](RunContext& r) { check(r, r.objects()); });
}

// fmt turns each doubled brace into one, so obj(9, "1") starts with the marker {{obj 9 0}} that
// the fixture expands.
std::string obj(int n, std::string_view body) {
  return fmt::format("{{{{obj {} 0}}}}\n{}\nendobj\n", n, body);
}

// Integers are held to the signed 32-bit range, and reals to bounds that depend on the part. Each
// check reaches only so far into an object, and the cases with no issue pin that reach down as
// much as the ones with an issue.
TEST(ObjectLimits, Numbers) {
  const Lines ints = {"6.1.13|Integer value out of range"};
  auto integers = [&](std::string_view body) {
    return limit(obj(9, body), check::check_integer_range_cached);
  };
  // Both ends of the range are allowed. 2147483648.5 lies beyond it but has a fraction, so it is
  // no integer; 3000000000.0 below has none and is reported.
  EXPECT_EQ(integers("[2147483647 -2147483648 2147483648.5]"), Lines{});
  EXPECT_EQ(integers("2147483648"), ints);
  EXPECT_EQ(integers("<< /A [1 3000000000.0] >>"), ints);
  EXPECT_EQ(integers("<< /A << /B 3000000000 >> >>"), Lines{});  // nested dictionaries not read
  // The dictionary of a stream is read too; the value is one below the lowest allowed.
  EXPECT_EQ(integers(pdfa_fixture::stream("/N -2147483649", "x")), ints);
  // Past 64 bits an integer reads as null, and is still out of range.
  EXPECT_EQ(integers("99999999999999999999"), ints);
  // One below the lowest 64-bit integer.
  EXPECT_EQ(integers("[1 -9223372036854775809]"), ints);
  // This is 2 to the power 64, which would pass as 0 if it wrapped.
  EXPECT_EQ(integers("<< /A 18446744073709551616 >>"), ints);
  // So is a reference whose numbers no identifier holds, never wrapped.
  EXPECT_EQ(integers("<< /A 7 18446744073709551616 R >>"), ints);
  // The object number of a reference is held to the same range: 2147483648 is one too many.
  EXPECT_EQ(integers("[1 2147483648 0 R]"), ints);

  // 1.175e-38 as written, not the smallest normal float (1.175494e-38).
  const Lines tiny = {"6.1.13|Non-zero real value closer to 0 than ±1.175e-38"};
  // 1e-40 written out in digits, 39 zeros and a 1 after the point, as PDF objects have no exponent
  // form.
  const std::string e40 = "0." + std::string(39, '0') + "1";
  auto near = [&](std::string_view body, L level = L::A2b) {
    return limit(obj(9, body), check::check_near_zero_reals_cached, level);
  };
  // Zero itself, written as a real or an integer, is exempt.
  EXPECT_EQ(near("[0.0 0 " + std::string("0.0000000000000000000000000000000000000120") + "]"),
            Lines{});
  // With 37 zeros in front, 11752 makes 1.1752e-38 and 11749 makes 1.1749e-38, one on each side of
  // 1.175e-38. Both lie below 1.175494e-38, so the first would fail if that were the bound.
  const std::string zeros(37, '0');
  EXPECT_EQ(near("0." + zeros + "11752"), Lines{});
  EXPECT_EQ(near("0." + zeros + "11749"), tiny);
  EXPECT_EQ(near(e40, L::A1b), Lines{});  // PDF 1.4 sets no bound near zero
  EXPECT_EQ(near(e40), tiny);
  // The distance from zero counts, not the sign.
  EXPECT_EQ(near("[-" + e40 + "]"), tiny);
  EXPECT_EQ(near("<< /A " + e40 + " >>"), tiny);
  EXPECT_EQ(near("<< /A [" + e40 + "] >>"), Lines{});  // array values of dictionaries not read

  const Lines reals = {"6.1.13|Real value out of range (exceeds ±32767)"};
  auto large = [&](std::string_view body, L level = L::A1b) {
    return limit(obj(9, body), check::check_real_value_limits_cached, level);
  };
  EXPECT_EQ(large("40000.0"), reals);
  EXPECT_EQ(large("<< /A [1 -40000.5] >>"), reals);
  // 40000 is an integer and so not this check's concern, and 32767.0 is exactly at the limit.
  EXPECT_EQ(large("[40000 32767.0]"), Lines{});
  EXPECT_EQ(large(pdfa_fixture::stream("/A [40000.0]", "x")), Lines{});
  EXPECT_EQ(large("40000.0", L::A2b), Lines{});  // the later parts: the 32-bit float range
  // 1e39 in digits, above the 3.403e38 that bounds the later parts.
  const std::string e39 = "1" + std::string(39, '0') + ".0";
  for (L level : {L::A2b, L::A3b, L::A4})
    EXPECT_EQ(large("[1 -" + e39 + "]", level),
              Lines{"6.1.13|Real value out of range (exceeds ±3.403e+38)"});
}

TEST(ObjectLimits, StringsArraysAndNames) {
  // The length n counts the content only, without the parentheses.
  auto string_of = [](size_t n) { return "(" + std::string(n, 's') + ")"; };
  auto strings = [&](std::string_view objects, L level) {
    return limit(objects, check::check_name_length_limit_cached, level);
  };
  // 32767 bytes are still allowed, 32768 are not.
  EXPECT_EQ(strings(obj(9, string_of(32767)), L::A2b), Lines{});
  EXPECT_EQ(strings(obj(9, "<< /S " + string_of(32768) + " >>"), L::A3b),
            Lines{"6.1.13|String length exceeded 32767"});
  // Array elements are read through references.
  EXPECT_EQ(strings(obj(9, "[1 10 0 R]") + obj(10, string_of(32768)), L::A4),
            Lines{"6.1.13|String length exceeded 32767"});
  // PDF/A-1 has PDF 1.4's limit.
  EXPECT_EQ(strings(obj(9, string_of(40000)), L::A1b), Lines{});
  EXPECT_EQ(strings(obj(9, string_of(65536)), L::A1a),
            Lines{"6.1.13|String length exceeded 65535"});

  // Alternates references and integers, so n counts elements and not tokens: "9 0 R" is three
  // tokens but one element. The references point to object 9, which holds the array itself, so a
  // check that followed them would go in circles.
  auto array_of = [](size_t n) {
    std::string a = "[";
    for (size_t i = 0; i < n; ++i) a += i % 2 ? "1 " : "9 0 R ";
    return a + "]";
  };
  // The limit is inclusive: 8191 elements pass and 8192 fail, and the message gives the actual
  // count.
  auto arrays = [&](std::string_view body, L level) {
    return limit(obj(9, body), check::check_array_capacity_limit_cached, level);
  };
  EXPECT_EQ(arrays(array_of(8191), L::A1b), Lines{});
  EXPECT_EQ(arrays("<< /A " + array_of(8192) + " >>", L::A1b),
            Lines{"6.1.13|Array capacity (8192) exceeded 8191"});
  // Arrays are bounded by PDF 1.4's limits only.
  EXPECT_EQ(arrays("<< /A " + array_of(8192) + " >>", L::A2b), Lines{});

  const Lines bad = {"6.1.7-names|Name value is not a valid UTF-8 sequence"};
  // Bytes are written as #xx escapes and judged after decoding: C3 A9 is a valid UTF-8 pair, E9
  // alone is not.
  auto names = [&](std::string_view objects) {
    return limit(objects, check::check_name_utf8_cached);
  };
  // The same valid name as key, as value and inside an array value, the three places a dictionary
  // is searched.
  EXPECT_EQ(names(obj(9, "<< /#C3#A9 /#C3#A9 /A [/#C3#A9] >>")), Lines{});
  // A NUL byte makes a name invalid here, although UTF-8 can encode it.
  EXPECT_EQ(names(obj(9, "/A#00")), bad);
  EXPECT_EQ(names(obj(9, "<< /#E9 1 >>")), bad);
  EXPECT_EQ(names(obj(9, "<< /A [1 /#E9] >>")), bad);
  EXPECT_EQ(names(obj(9, "[/#E9]")), Lines{});  // top-level arrays not read
  EXPECT_EQ(names(obj(9, pdfa_fixture::stream("/X /#FF", "x"))), bad);
  // Four dictionary levels below the top one are read, not five.
  EXPECT_EQ(names(obj(9, "<< /A << /B << /C << /D << /E /#E9 >> >> >> >> >>")), bad);
  EXPECT_EQ(names(obj(9, "<< /A << /B << /C << /D << /E << /F /#E9 >> >> >> >> >> >>")), Lines{});
  // Through a reference only the named object itself is examined.
  EXPECT_EQ(names(obj(9, "<< /A 10 0 R >>") + obj(10, "/#E9")), bad);
  // The reference leads to an array, and its elements are left unread.
  EXPECT_EQ(names(obj(9, "<< /A 10 0 R >>") + obj(10, "[/#E9]")), Lines{});
}

}  // namespace
