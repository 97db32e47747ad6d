// decode_or_warn and the cache keys of the read-only model's values.
#include "pdf-interpret/stream_decode.hpp"

#include <gtest/gtest.h>

#include "pdf-interpret/cache.hpp"
#include "pdf_fixture.hpp"
#include "support/log.hpp"

namespace pdf_interpret {
namespace {

using interpret::InterpreterWarning;
using pdf_interpret::testing::Doc;
using pdf_interpret::testing::Objects;

// Checks how decode_or_warn reports failures and which objects share a cache key. A Recorder
// gathers the warnings sent to its sink, and each decoding case starts a fresh one so that its
// list holds that case's warnings alone. The sink captures the Recorder's address, so it must stay
// in place while the sink is in use. The key tests compare parsed objects first, then streams that
// differ only in their data, and finally use those keys in a real cache.
struct Recorder {
  std::vector<InterpreterWarning> got;
  interpret::WarningSink sink =
      interpret::make_warning_sink([this](InterpreterWarning w) { got.push_back(w); });
};

TEST(DecodeOrWarn, LimitIsReportedOtherFailuresAreSilent) {
  Objects objs;
  const auto plain = *objs.parse("<</Length 4>>").as_dict();
  const auto broken = *objs.parse("<</Length 4/Filter/DCTDecode>>").as_dict();
  const auto raw = pdf_syntax::as_bytes("abcd");
  {
    // A limit equal to the data's size is still allowed: four bytes pass under a limit of 4.
    Recorder r;
    auto out = decode_or_warn(pdf_syntax::Stream::create(raw, plain, 4), r.sink);
    ASSERT_TRUE(out);
    EXPECT_EQ(std::string(out->begin(), out->end()), "abcd");
    EXPECT_TRUE(r.got.empty());
  }
  {
    Recorder r;
    EXPECT_FALSE(decode_or_warn(pdf_syntax::Stream::create(raw, plain, 3), r.sink));
    ASSERT_EQ(r.got.size(), 1u);
    // The warning carries the size and then the limit: four bytes against 3.
    EXPECT_EQ(r.got[0], (InterpreterWarning{InterpreterWarning::StreamLimitExceeded{4, 3}}));
  }
  {
    Recorder r;
    support::log::CaptureSink quiet;
    // The limit of 100 is far from reached; decoding fails because the four bytes are not JPEG
    // data, and that must leave the sink untouched.
    EXPECT_FALSE(decode_or_warn(pdf_syntax::Stream::create(raw, broken, 100), r.sink));
    EXPECT_TRUE(r.got.empty());
  }
  // The default sink is an empty handle.
  EXPECT_FALSE(decode_or_warn(pdf_syntax::Stream::create(raw, plain, 3), {}));
}

TEST(CacheKey, ObjectsWrittenAlikeShareAKey) {
  using cache::cache_key;
  Objects objs;
  struct Row {
    const char* a;
    const char* b;
    // Numbers are keyed by value, and names and strings by their decoded bytes whatever their
    // notation: <41> is the byte 0x41, which is the letter A.
    bool same;
  } rows[] = {
      {"1", "1.0", true},
      {"1", "1.5", false},
      {"/A", "(A)", true},
      {"/A", "<41>", true},
      {"(A)", "(B)", false},
      {"null", "null", true},
      {"true", "false", false},
      {"<</N 3>>", "<</N 3>>", true},
      {"<</N 3>>", "<< /N 3 >>", false},  // the source text counts, spacing included
      {"[1 2 0 R]", "[1 2 0 R]", true},
      {"[1 2]", "<</1 2>>", false},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(std::string(r.a) + " vs " + r.b);
    EXPECT_EQ(cache_key(objs.parse(r.a)) == cache_key(objs.parse(r.b)), r.same);
  }
  // The message layout: a dictionary is its text, an array the text between brackets.
  const auto dict = objs.parse("<</N 3>>");
  // The brackets << and >> belong to a dictionary's text, whereas an array's outer brackets are
  // left out below.
  EXPECT_EQ(cache_key(dict), cache::key_of_bytes(pdf_syntax::as_bytes("<</N 3>>")));
  EXPECT_EQ(cache_key(*dict.as_dict()), cache_key(dict));
  EXPECT_EQ(cache_key(objs.parse("[1 2]")), cache::key_of_bytes(pdf_syntax::as_bytes("1 2")));
  EXPECT_EQ(cache_key(objs.parse("2.5")), cache::key_of_number(2.5));
  static_assert(cache::CacheKey<pdf_syntax::Object> && cache::CacheKey<pdf_syntax::Dict>);
}

TEST(CacheKey, StreamsDifferByData) {
  // Two streams at different object numbers with identical dictionaries.
  Doc doc({{3, "<</N 1/Length 4>>\nstream\nAAAA\nendstream"},
           {4, "<</N 1/Length 4>>\nstream\nBBBB\nendstream"},
           {5, "<</N 1/Length 4>>\nstream\nAAAA\nendstream"}});
  const auto a = doc.get(3), b = doc.get(4), c = doc.get(5);
  ASSERT_TRUE(a.as_stream() && b.as_stream());
  using cache::cache_key;
  EXPECT_NE(cache_key(a), cache_key(b));
  EXPECT_EQ(cache_key(a), cache_key(c));  // same dictionary text and same data
  // The key is the same whether the stream is passed as a general object or as a stream.
  EXPECT_EQ(cache_key(a), cache_key(*a.as_stream()));
  // A stream's key covers its data as well, so it differs from the key of its dictionary alone.
  EXPECT_NE(cache_key(a), cache_key(a.as_stream()->dict()));

  // So two ICC-like streams never share a cache entry.
  cache::Cache cache;
  int builds = 0;
  // Each build returns a new number, so the value handed back tells which call made the entry.
  auto build = [&] { return std::optional<int>(++builds); };
  EXPECT_EQ(cache.get_or_insert_with<int>(cache_key(a), build), 1);
  EXPECT_EQ(cache.get_or_insert_with<int>(cache_key(b), build), 2);
  // The third lookup finds the entry built for a and returns 1; a rebuild would have given 3.
  EXPECT_EQ(cache.get_or_insert_with<int>(cache_key(c), build), 1);
}

}  // namespace
}  // namespace pdf_interpret
