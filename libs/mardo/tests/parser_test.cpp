#include "mardo/parser/parser.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <charconv>
#include <random>

#include "fixture.hpp"
#include "mardo/writer.hpp"
#include "test-support/bare_words.hpp"
#include "test-support/number_values.hpp"

namespace tarnwick_mardo::parser {
namespace {

using mardo_test::as_bytes;

std::optional<Object> parse(std::string_view text, std::size_t* end = nullptr) {
  Cursor c{as_bytes(text), 0};
  auto o = direct_object(c);
  if (end) *end = c.pos;
  return o;
}

TEST(Grammar, LiteralStrings) {
  const std::vector<std::pair<std::string, std::optional<std::string>>> rows = {
      {"(a\\\nb)", "ab"},
      {"(a\nb)", "a\nb"},
      {"(a\r\nb)", "a\r\nb"},
      {"(\\101)", "A"},
      {std::string("(\\0a)"), std::string("\0a", 2)},
      {"(\\400)", std::string("\0", 1)},
      {"(\\777)", "\xFF"},
      {"(\\q)", "q"},
      {"(\\n\\r\\t\\b\\f\\(\\)\\\\)", "\n\r\t\b\f()\\"},
      {"((a))", "(a)"},
      {"(a(b)", std::nullopt},
      {"(abc\\", std::nullopt},
  };
  for (const auto& [in, want] : rows) {
    const auto o = parse(in);
    if (!want) {
      EXPECT_FALSE(o) << in;
      continue;
    }
    ASSERT_TRUE(o) << in;
    EXPECT_EQ(*o, Object::string(*want)) << in;
  }
  // Built as whole strings: `"(" + std::string` trips a false overlap warning of g++ 12 at -O3.
  const std::string ok = std::string(101, '(') + std::string(101, ')');
  const std::string deep = std::string(102, '(') + std::string(102, ')');
  EXPECT_TRUE(parse(ok));
  EXPECT_FALSE(parse(deep));
}

TEST(Grammar, HexStringsNamesNumbers) {
  EXPECT_EQ(*parse("<41 42 4>"), Object::string("AB@", StringForm::Hexadecimal));
  EXPECT_EQ(*parse("<>"), Object::string("", StringForm::Hexadecimal));
  EXPECT_FALSE(parse("<4G>"));
  EXPECT_FALSE(parse("<41%>"));

  const std::vector<std::pair<std::string, std::string>> names = {
      {"/A#20B", "A B"}, {"/A#2", "A#2"}, {"/#", "#"},
      {"/", ""},         {"/A/B", "A"},   {"/a\x80z", "a\x80z"}};
  for (const auto& [in, want] : names) {
    const auto o = parse(in);
    ASSERT_TRUE(o) << in;
    EXPECT_EQ(*o, Object(Name{want})) << in;
  }

  std::size_t end = 0;
  EXPECT_EQ(*parse("+.5"), Object(0.5f));
  EXPECT_EQ(*parse("5."), Object(5.0f));
  EXPECT_EQ(*parse("-0"), Object(0));
  EXPECT_EQ(*parse("-9223372036854775808"), Object(std::numeric_limits<std::int64_t>::min()));
  EXPECT_FALSE(parse("9223372036854775808"));
  EXPECT_EQ(*parse("1e5", &end), Object(1));
  EXPECT_EQ(end, 1u);
  // Too large for a float: the largest one, which saving writes and loading reads back.
  EXPECT_EQ(*parse(std::string(1, '1').append(50, '0').append(".0")),
            Object(std::numeric_limits<float>::max()));
  EXPECT_EQ(*parse("-" + std::string(1, '1').append(50, '0').append(".0")),
            Object(-std::numeric_limits<float>::max()));
  EXPECT_EQ(*parse(writer::object_bytes(Object(std::numeric_limits<float>::max()))),
            Object(std::numeric_limits<float>::max()));
  EXPECT_EQ(*parse("nullx", &end), Object(Null{}));
  EXPECT_EQ(end, 4u);
  EXPECT_EQ(*parse("false"), Object(false));
}

// The number rows the read side's lexer is tested on: in a file's objects
// this model reads the same values, an integer past 64 bits as null; the
// content grammar still refuses it.
TEST(Grammar, NumberValuesAsBothModelsReadThem) {
  using K = test_support::NumberValue::Kind;
  for (const auto& row : test_support::number_values()) {
    SCOPED_TRACE(row.text.substr(0, 60));
    const std::string object = "7 0 obj\n<</V " + row.text + " /W 1>>\nendobj\n";
    LookupContext seen;
    auto o = indirect_object_at(as_bytes(object), 0, 0, std::nullopt, nullptr, seen);
    ASSERT_TRUE(o && o->object.dict());
    EXPECT_EQ(*o->object.dict()->find("W"), Object(1));
    const Object* v = o->object.dict()->find("V");
    ASSERT_TRUE(v);
    if (row.kind == K::Null) {
      EXPECT_TRUE(v->is_null());
      EXPECT_FALSE(parse(row.text));
    } else if (row.kind == K::Dangling) {
      EXPECT_TRUE(v->is_null());
      std::size_t end = 0;
      EXPECT_EQ(parse(row.text, &end), Object());
      EXPECT_EQ(end, row.text.size());
    } else if (row.kind == K::Reference) {
      EXPECT_EQ(*v, Object(ObjectId{static_cast<std::uint32_t>(row.integer),
                                    static_cast<std::uint16_t>(row.generation)}));
    } else if (row.kind == K::Integer) {
      EXPECT_EQ(*v, Object(row.integer));
    } else {
      EXPECT_EQ(*v, Object(row.real));
    }
  }
}

// Reals take a quick path for short decimals: every value, its sign of zero
// and where the cursor stops must match the correctly rounded reading.
TEST(Grammar, RealsRoundAsFromChars) {
  const auto reference = [](std::string_view t) {
    const bool negative = t.front() == '-';
    if (t.front() == '+' || t.front() == '-') t.remove_prefix(1);
    std::string s(t);
    if (s.front() == '.') s.insert(0, "0");
    if (s.back() == '.') s += '0';
    float v = 0;
    std::from_chars(s.data(), s.data() + s.size(), v);
    return negative ? -v : v;
  };
  const auto check = [&](const std::string& text) {
    Cursor c{as_bytes(text), 0};
    const auto got = real(c);
    ASSERT_TRUE(got) << text;
    EXPECT_EQ(c.pos, text.size()) << text;
    EXPECT_EQ(std::bit_cast<std::uint32_t>(*got), std::bit_cast<std::uint32_t>(reference(text)))
        << text;
  };
  for (const char* text : {"0.0",
                           "-0.0",
                           "-.0",
                           "-0.",
                           "+.5",
                           ".5",
                           "1.",
                           "5.000000000000000",
                           "0.1",
                           "0.3",
                           "-2.5",
                           "16777216.0",
                           "16777216.5",
                           "16777217.",
                           "1677721.7",
                           "167772.17",
                           "0.16777217",
                           "0.0000000001",
                           "0.00000000001",
                           "123456.789",
                           "3.14159265358979",
                           "000000000000001.5",
                           "99999999999999999999.0",
                           "0.000000000000000000000000000000000000000000001401298"})
    check(text);
  // Many digit strings around the quick path's limits: up to 9 digits before
  // the point and 12 after, runs of zeros and nines included.
  std::mt19937 rng(81);
  const char kDigits[] = "0123456789000999";
  for (int i = 0; i < 50000; ++i) {
    std::string text = (i % 3 == 0) ? "-" : "";
    const int whole = static_cast<int>(rng() % 10);
    const int fraction = static_cast<int>(rng() % 13);
    for (int k = 0; k < whole; ++k) text += kDigits[rng() % 16];
    text += '.';
    for (int k = 0; k < fraction; ++k) text += kDigits[rng() % 16];
    if (whole == 0 && fraction == 0) text += '5';
    check(text);
  }
  // Not reals: the cursor stays, and an integer or operator reading follows.
  for (const char* text : {"--5", "+-1", ".", "-.", "+", "12", "-7", ".e5", "a.5"}) {
    Cursor c{as_bytes(text), 0};
    EXPECT_FALSE(real(c)) << text;
    EXPECT_EQ(c.pos, 0u) << text;
  }
  std::size_t end = 0;
  EXPECT_EQ(*parse("1.5.3", &end), Object(1.5f));
  EXPECT_EQ(end, 3u);
}

TEST(Grammar, ReferencesArraysDictionaries) {
  EXPECT_EQ(*parse("1 0 R"), Object(ObjectId{1, 0}));
  EXPECT_EQ(*parse("1 0"), Object(1));
  std::size_t end = 0;
  // Numbers no object identifier holds: a reference to nothing, never an integer.
  EXPECT_EQ(*parse("4294967296 0 R", &end), Object());
  EXPECT_EQ(end, 14u);
  EXPECT_EQ(*parse("[1 2 R]"), Object(Array{Object(ObjectId{1, 2})}));
  EXPECT_EQ(*parse("[1 %c\n 2]"), Object(Array{Object(1), Object(2)}));
  EXPECT_FALSE(parse("[1 %c"));
  const auto d = parse("<</A 1 /A 2 /B (x)>>");
  ASSERT_TRUE(d);
  ASSERT_EQ(d->dict()->size(), 2u);
  EXPECT_EQ(d->dict()->entries()[0].first, "A");
  EXPECT_EQ(*d->dict()->entries()[0].second.integer(), 2);
  EXPECT_FALSE(parse("<</A>>"));
  EXPECT_FALSE(parse("<<1 2>>"));
}

// What a file's object holds where a dictionary key belongs but no name
// stands is passed over, and a key whose value is a bare word is dropped, or
// null where the word reads as a keyword, as the read side reads them (the
// rows its tests read too); in content the
// dictionary is not taken. A word that ends an object never is passed over.
TEST(Grammar, DamagedDictionariesInObjects) {
  for (const auto& row : test_support::kBareWordDicts) {
    const std::string object = "7 0 obj\n" + std::string(row.dict) + "\nendobj\n";
    LookupContext seen;
    auto o = indirect_object_at(as_bytes(object), 0, 0, std::nullopt, nullptr, seen);
    if (!row.keys) {
      EXPECT_FALSE(o && o->object.dict()) << row.dict;
      continue;
    }
    ASSERT_TRUE(o && o->object.dict()) << row.dict;
    std::vector<std::string> keys;
    for (const auto& [key, value] : *o->object.dict()) keys.push_back(key);
    std::sort(keys.begin(), keys.end());
    std::string joined;
    for (const auto& key : keys) joined += (joined.empty() ? "" : " ") + key;
    EXPECT_EQ(joined, *row.keys) << row.dict;
    if (row.dict != "<</Length 40>>") {
      EXPECT_FALSE(parse(std::string(row.dict))) << row.dict;  // content
    }
  }
  // A word that ends objects, which the read side takes for a keyword value,
  // is never passed over here: the dictionary could run into stream data.
  {
    LookupContext seen;
    auto o = indirect_object_at(as_bytes("7 0 obj\n<</A stream /B 1>>\nendobj\n"), 0, 0,
                                std::nullopt, nullptr, seen);
    EXPECT_FALSE(o && o->object.dict());
  }
  LookupContext seen;
  auto catalog = indirect_object_at(
      as_bytes("1 0 obj\n<</Type/Catalog/Pages 2      junk 15 0 R/Outlines 9 0 R>>"), 0, 0,
      std::nullopt, nullptr, seen);
  EXPECT_EQ(*catalog->object.dict()->find("Pages"), Object(2));
  // Among an array's elements a bare word (a number run into letters too)
  // reads as null in its place, the array kept.
  for (const auto& row : test_support::kBareWordArrays) {
    const std::string node =
        "2 0 obj\n<</Type/Pages/Kids" + std::string(row.array) + ">>\nendobj\n";
    auto tree = indirect_object_at(as_bytes(node), 0, 0, std::nullopt, nullptr, seen);
    ASSERT_TRUE(tree) << row.array;
    std::string elements;
    for (const Object& e : *tree->object.dict()->find("Kids")->array()) {
      elements += elements.empty() ? "" : " ";
      if (const ObjectId* r = e.reference())
        elements += std::to_string(r->number) + " " + std::to_string(r->generation) + " R";
      else if (const std::int64_t* i = e.integer())
        elements += std::to_string(*i);
      else if (e.dict())
        elements += "<<>>";
      else
        elements += e.is_null() ? "null" : "?";
    }
    EXPECT_EQ(elements, row.elements) << row.array;
  }
  EXPECT_FALSE(parse("[1 R4 2]"));
}

TEST(Grammar, NestingIsBounded) {
  const auto nest = [](int n) {
    return std::string(static_cast<std::size_t>(n), '[') +
           std::string(static_cast<std::size_t>(n), ']');
  };
  EXPECT_TRUE(parse(nest(256)));
  EXPECT_FALSE(parse(nest(257)));
  std::string dicts;
  for (int i = 0; i < 257; ++i) dicts += "<</A ";
  for (int i = 0; i < 257; ++i) dicts += ">>";
  EXPECT_FALSE(parse(dicts));
  EXPECT_FALSE(parse(std::string(100000, '[')));  // no stack exhaustion
}

Result<IndirectObject> indirect(std::string_view text,
                                std::optional<ObjectId> expected = std::nullopt) {
  LookupContext seen;
  return indirect_object_at(as_bytes(text), 0, 0, expected, nullptr, seen);
}

TEST(Grammar, IndirectObjectsAndStreams) {
  // (text, data; none for a bare dictionary). /Length gives the data when only
  // white space stands between its end and "endstream"; otherwise the data runs
  // to the first "endstream", less the white space before it, and /Length is
  // corrected.
  struct Row {
    std::string text;
    std::optional<std::string> data;
  };
  const std::vector<Row> rows = {
      {"<< /Length 5 >> stream\r\nhello\nendstream endobj", "hello"},
      {"<< /Length 5 >> stream\r\nhello \nendstream endobj", "hello"},
      {"<< /Length 0 >> stream\n\nendstream endobj", ""},
      {"<< /Length 5 >> stream \t\rhello\nendstream", "hello"},
      {"<< /Length 3 >> stream\nhello\nendstream endobj", "hello"},     // too short
      {"<< /Length 50 >> stream\nhello\r\nendstream endobj", "hello"},  // too long
      {"<< /Length -1 >> stream\nhello\nendstream endobj", "hello"},
      {"<< /Length 5.0 >> stream\nhello\nendstream endobj", "hello"},
      {"<< >> stream\nhello\rendstream endobj", "hello"},                // missing
      {"<< /Length 9 0 R >> stream\nhello\nendstream endobj", "hello"},  // unresolved
      {"<< /Length 7 >> stream\nhello\n\nendstream endobj", "hello\n\n"},
      {"<< /Length 5 >> streamhello\nendstream endobj", std::nullopt},  // no end-of-line
      {std::string("<< >> stream\nhello\0\n\0endstream endobj", 37), std::string("hello\0", 6)},
      // Without an "endstream" before the next object the data stops at its
      // "endobj", header or "stream" keyword (a header hidden by a comment),
      // never running into a later stream's data, whatever /Length says; it
      // runs to the end of the file when no object follows.
      {"<< >> stream\nhello\nendsream endobj 2 0 obj<</Length 1>>stream\nx\nendstream",
       "hello\nendsream"},
      {"<< >> stream\nhello\n2 0 obj<</Length 1>>stream\nx\nendstream", "hello"},
      {"<< >> stream\nab 2%c\n0 obj<<>>stream\r\nx\nendstream", "ab 2%c\n0 obj<<>>"},
      {"<< >> stream\nhello 2 0 obj", "hello"},
      {"<< /Length 5 >> stream\nhello endobj", "hello"},
      {"<< /Length 99 >> stream\nhello endobj", "hello"},
      {"<< /Length 2 >> stream\nhello", "hello"},
      {"<< >> stream\nhello \n", "hello \n"},
  };
  for (const Row& row : rows) {
    auto r = indirect("1 0 obj " + row.text);
    ASSERT_TRUE(r) << row.text;
    if (!row.data) {
      EXPECT_TRUE(r->object.dict()) << row.text;
      continue;
    }
    const Stream* stream = r->object.stream();
    ASSERT_TRUE(stream) << row.text;
    EXPECT_EQ(mardo_test::to_string(stream->content), *row.data) << row.text;
    EXPECT_EQ(**stream->dict.get("Length"), Object(static_cast<std::int64_t>(row.data->size())))
        << row.text;
  }
  {
    auto r = indirect("7 1 obj 5", ObjectId{7, 0});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, ErrorKind::ObjectIdMismatch);
    EXPECT_TRUE(indirect("7 1 obj 5", ObjectId{7, 1}));  // endobj may be missing
  }
  {
    auto r = indirect("x 0 obj 5 endobj");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, ErrorKind::IndirectObject);
  }
}

}  // namespace
}  // namespace tarnwick_mardo::parser
