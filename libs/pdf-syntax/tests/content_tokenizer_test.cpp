// The content tokenizer: instructions, recovery from malformed content, and
// the three rules that find the end of an inline image.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "pdf-syntax/content/ops.hpp"
#include "pdf-syntax/content/tokenizer.hpp"
#include "support/log.hpp"
#include "support/tests/cpu_clock.hpp"

using namespace pdf_syntax;
using support::log::CaptureSink;
using support::log::Level;

namespace {

// Strings appear decoded, so <41> shows as (A), but arrays as raw source text. Dictionaries
// collapse to <<>>, so an expected value says nothing about their entries.
std::string show(const Object& o) {
  switch (o.kind()) {
    case Object::Kind::Null:
      return "null";
    case Object::Kind::Boolean:
      return *o.as_bool() ? "true" : "false";
    case Object::Kind::Number: {
      const Number& n = *o.as_number();
      // The r suffix keeps kinds apart: 0.5 prints as 0.5r, and an integer read as a real would
      // show.
      return n.is_integer() ? std::to_string(n.integer_value())
                            : fmt::format("{}r", n.real_value());
    }
    case Object::Kind::String:
      return fmt::format("({})", o.as_string()->text());
    case Object::Kind::Name:
      return fmt::format("/{}", o.as_name()->bytes_text());
    case Object::Kind::Dict:
      return "<<>>";
    case Object::Kind::Array:
      return fmt::format("[{}]", as_text(o.as_array()->data()));
    case Object::Kind::Stream:
      return fmt::format("img{{{}}}", as_text(o.as_stream()->raw_view()));
  }
  return "?";
}

// Instructions as "operand operand OP", joined by "|".
std::string tokens(std::string_view content) {
  // The untyped iterator checks neither operand counts nor types, so made-up operators such as x
  // come through with everything before them.
  UntypedIter it(as_bytes(content));
  std::string out;
  while (auto ins = it.next()) {
    if (!out.empty()) out += "|";
    // A space follows each operand, so an operator without any prints bare, as in "q|Q".
    for (const Object& o : ins->operands) out += show(o) + " ";
    out += ins->op.text();
  }
  return out;
}

struct Row {
  const char* name;
  // Held as std::string because content may contain NUL; such a row must pass its length, or the
  // literal would be cut at the NUL.
  std::string content;
  std::string expected;
};

}  // namespace

TEST(ContentTokenizer, Instructions) {
  // In the keyword row, true acts as an operator and takes the 1 with it, leaving 2 for m. In the
  // +x row the pending 1 is discarded together with the bad token, but the 2 after it counts. #71
  // is the hex escape for q.
  const Row rows[] = {
      {"six numbers then cm", "1 0 0 1 0.5 -2 cm", "1 0 0 1 0.5r -2 cm"},
      {"operators without operands", "q\nQ", "q|Q"},
      {"eight operands kept in order", "1 2 3 4 5 6 7 8 x", "1 2 3 4 5 6 7 8 x"},
      {"keywords are operators", "1 true 2 m", "1 true|2 m"},
      {"comment between operands", "1 % note\n2 m", "1 2 m"},
      {"white space and comments only", " \r\n%a\n\t% b", ""},
      {"operands at the end are dropped", "q 1 2", "q"},
      {"escaped operator", "#71 Q", "q|Q"},
      {"NUL is white space", std::string("q\0Q", 3), "q|Q"},
      {"operands of every kind", "(a) /N [1 2] <41> <</A 1>> sh", "(a) /N [1 2] (A) <<>> sh"},
      {"unreadable operand skipped with the pending operands", "1 +x 2 m", "2 m"},
      {"unterminated string ends the content", "q 1 (abc", "q"},
      {"operator token stops at a delimiter", "Tj(a)'", "Tj|(a) '"},
  };
  for (const Row& r : rows) EXPECT_EQ(tokens(r.content), r.expected) << r.name;
}

TEST(ContentTokenizer, UnreadableOperatorEndsWithWarning) {
  CaptureSink sink;
  // A closing bracket without an opening one is neither an operand nor an operator, so the Q
  // behind it is never reached.
  UntypedIter it(as_bytes("q 1 2 ] Q"));
  EXPECT_TRUE(it.next());
  EXPECT_FALSE(it.next());
  EXPECT_EQ(it.end_reason(), ContentEnd::BadOperator);
  EXPECT_TRUE(sink.contains(Level::Warn, "failed to read operator in content stream"));
  EXPECT_FALSE(it.next());  // the end is final
  // The content is nine bytes long: the offset stands at its end, not at the bracket at 6.
  EXPECT_EQ(it.offset(), 9u);
}

TEST(ContentTokenizer, StackKeepsSixInlineAndSpills) {
  UntypedIter it(as_bytes("1 2 3 4 5 6 7 8 9 10 op"));
  auto ins = it.next();
  ASSERT_TRUE(ins);
  // Stops the test here on a wrong size, as the loop below indexes ten entries.
  ASSERT_EQ(ins->operands.size(), 10u);
  for (size_t i = 0; i < 10; ++i)
    EXPECT_EQ(ins->operands[i].as_number()->integer_value(), int64_t(i + 1));
  Stack moved = std::move(ins->operands);
  EXPECT_EQ(moved.size(), 10u);
  // A moved-from stack must really be empty, which has to hold for spilled operands as well as for
  // those stored inline.
  EXPECT_TRUE(ins->operands.empty());
  auto nums = moved.get_all();
  ASSERT_TRUE(nums);
  EXPECT_EQ(nums->size(), 10u);
  // One operand that is not a number makes get_all() fail as a whole instead of skipping it.
  moved.push(Object(Name::from_text("x")));
  EXPECT_FALSE(moved.get_all());
  // An empty stack still yields a list, an empty one. That is what lets SC without operands
  // succeed.
  EXPECT_TRUE(Stack().get_all()->empty());
}

TEST(ContentTokenizer, OperandRunsAreBounded) {
  std::string content;
  // With the six numbers below, the run is 16 operands over the limit.
  for (size_t i = 0; i < Stack::kMaxOperands + 10; ++i) content += std::to_string(i) + " ";
  content += "1 2 3 4 5 6 cm";
  CaptureSink sink;
  TypedIter it(as_bytes(content));
  auto t = it.next();
  ASSERT_TRUE(t);
  // The run is trimmed at its old end, so the operands next to the operator survive and cm still
  // converts.
  auto cm = std::get<Transform>(*t);  // the newest six
  EXPECT_EQ(cm.a, Number::integer(1));
  EXPECT_EQ(cm.f, Number::integer(6));
  EXPECT_TRUE(sink.contains(Level::Warn, "dropping the oldest"));
  EXPECT_LE(it.untyped().operands().size(), Stack::kMaxOperands);
}

TEST(ContentTokenizer, InlineImageEnds) {
  // The first rule needs a computable size: 4 by 2 gray pixels at 8 bits make 8 bytes. With /W 100
  // that size does not fit the content, so the EI search decides and the image keeps the space
  // before EI. An A85 filter looks for ~> followed by EI. Otherwise an EI counts only if what
  // follows looks like content. The literal before the last "EI" in the nested row is split
  // because E would be read as another digit of \x91.
  const Row rows[] = {
      {"computed size", "q BI /W 4 /H 2 /BPC 8 /CS /G ID 12345678EI Q", "q|img{12345678} BI|Q"},
      {"computed size skips the two bytes after the data whatever they are",
       "BI /W 2 /H 1 /CS /G ID ab XY Q", "img{ab} BI|Q"},
      {"CR LF after ID is one white space", "BI /W 2 /H 1 /CS /G ID\r\nab EI Q", "img{ab} BI|Q"},
      {"no white space after ID ends the content", "BI /W 2 /H 1 /CS /G IDab EI Q", ""},
      {"unreadable inline dictionary ends the content", "q BI 5 /W 2 ID ab EI Q", "q"},
      {"ASCII85 end marker", "BI /F /A85 ID abc~>\nEI Q", "img{abc~>} BI|Q"},
      {"ASCII85 marker as first of a filter array", "BI /Filter [/A85 /Fl] ID ab~> EI Q",
       "img{ab~>} BI|Q"},
      {"ASCII85 marker without EI after it is passed over", "BI /F /A85 ID a~>x b~>EIx c~> EI Q",
       "img{a~>x b~>EIx c~>} BI|Q"},
      {"EI followed by high bytes is rejected", "BI /F /Fl ID xEI\x90\x91 yy EI Q",
       "img{xEI\x90\x91 yy } BI|Q"},
      {"EI followed by content that does not tokenize is rejected", "BI /F /Fl ID aEI 1 2 ) EI Q",
       "img{aEI 1 2 ) } BI|Q"},
      {"EI followed by text showing is accepted", "BI /F /Fl ID aEI (x) Tj EI",
       "img{a} BI|(x) Tj|EI"},
      {"EI followed by fewer than two bytes is accepted", "BI /F /Fl ID abEIQ", "img{ab} BI|Q"},
      {"EI followed by another inline image is accepted",
       "BI /F /Fl ID xEI BI /F /Fl ID \x90\x91"
       "EI",
       "img{x} BI|img{\x90\x91} BI"},
      {"no EI: BI without an image, resuming at the last byte", "q BI /F /Fl ID abc", "q|BI|c"},
      {"size beyond the content falls to the EI search", "BI /W 100 /H 1 /CS /G ID ab EI Q",
       "img{ab } BI|Q"},
  };
  for (const Row& r : rows) EXPECT_EQ(tokens(r.content), r.expected) << r.name;
}

TEST(ContentTokenizer, InlineImageLookAheadCountsTwentyOneInstructions) {
  // Builds an image with a candidate EI directly after "a ", then k operators and a closing EI.
  auto content = [](int k) {
    std::string s = "BI /F /Fl ID a EI";
    for (int i = 0; i < k; ++i) s += " q";
    return s + " EI";
  };
  // 20 operators and the trailing EI make 21 instructions: the first EI is taken.
  std::string long_content = content(20);
  // The iterator reads from the string's own bytes, so the string is a named variable that
  // outlives it.
  UntypedIter pass(as_bytes(long_content));
  auto first = pass.next();
  ASSERT_TRUE(first);
  ASSERT_EQ(first->operands.size(), 1u);
  EXPECT_EQ(as_text(first->operands[0].as_stream()->raw_view()), "a ");
  // One fewer and the look-ahead fails: the image runs to the last EI.
  std::string short_content = content(19);
  UntypedIter fail(as_bytes(short_content));
  auto only = fail.next();
  ASSERT_TRUE(only);
  // The data starts at offset 13, after "BI /F /Fl ID ", and stops before the two bytes of the
  // last EI. For 19 operators the content is 58 bytes long and the image 43. That last EI is
  // accepted because fewer than two bytes follow it.
  EXPECT_EQ(as_text(only->operands[0].as_stream()->raw_view()),
            short_content.substr(13, short_content.size() - 13 - 2));
  EXPECT_FALSE(fail.next());
}

TEST(ContentTokenizer, ComputedInlineImageSize) {
  struct SizeRow {
    const char* dict;
    // Empty when the dictionary does not settle the size, in which case the end has to be found by
    // searching.
    std::optional<uint64_t> size;
  };
  // Rows are padded to whole bytes: a mask 9 wide needs 2 bytes per row, so 4 for two rows, and 3
  // RGB pixels at 1 bit are also 9 bits. CMYK has four components, so 2 by 3 gives 8 times 3, or
  // 24. Bits default to 8, a mask ignores its colour space, fractions are cut off and a negative
  // width counts as 0. An unusable /W falls through to /Width. A filter entry, even an empty
  // array, rules out a computed size.
  const SizeRow rows[] = {
      {"/W 4 /H 2 /BPC 8 /CS /G", 8},
      {"/IM true /W 9 /H 2", 4},
      {"/ImageMask true /W 9 /H 2 /CS /Lab", 4},
      {"/W 3 /H 2 /BPC 1 /CS /RGB", 4},
      {"/Width 2 /Height 3 /ColorSpace /DeviceCMYK", 24},
      {"/W 2 /H 1 /CS /I /BPC 4", 1},
      {"/W 2.9 /H 1 /CS /G", 2},
      {"/W -3 /H 5 /CS /G", 0},
      {"/W /x /Width 2 /H 1 /CS /G", 2},
      {"/W 4 /H 2 /CS /Lab", std::nullopt},
      {"/W 4 /H 2 /CS [/Indexed /DeviceRGB 1 <00>]", std::nullopt},
      {"/W 4 /H 2", std::nullopt},
      {"/W 4 /CS /G", std::nullopt},
      {"/W 4 /H 2 /CS /G /F /AHx", std::nullopt},
      {"/W 4 /H 2 /CS /G /Filter []", std::nullopt},
      {"/W 4294967296 /H 4294967296 /CS /G", 0},  // wraps in 64 bits
  };
  for (const SizeRow& r : rows) {
    // The inline dictionary has no >> of its own; the ID keyword closes it and so must be present.
    std::string text = std::string(r.dict) + " ID";
    Reader reader(as_bytes(text));
    auto dict = Dict::read_inner(reader, ReaderContext::detached(true), "", "ID");
    ASSERT_TRUE(dict) << r.dict;
    EXPECT_EQ(compute_raw_inline_image_size(*dict), r.size) << r.dict;
  }
}

// Crafted content with many candidate ends, nested inline images and
// unterminated look-ahead must finish in time linear in its size.
TEST(ContentTokenizer, InlineImageSearchIsBounded) {
  auto repeat = [](std::string_view unit, size_t bytes) {
    // The /Fl filter rules out both a computed size and the ASCII85 marker, so this outer image
    // depends on the EI search.
    std::string s = "q BI /F /Fl ID ";
    while (s.size() < bytes) s += unit;
    return s;
  };
  // Each content is about 2 MiB. With the 4-byte unit "EI (" that makes some 524,000 candidate
  // ends, and a look-ahead running to the end of the content from each of them would be quadratic.
  const std::pair<const char*, std::string> cases[] = {
      {"unterminated strings after each EI", repeat("EI (", 2 << 20)},
      {"unterminated arrays after each EI", repeat("EI [", 2 << 20)},
      {"BI with dictionaries that never close", repeat("EI BI /a BI /a ", 2 << 20)},
      {"nested inline images", repeat("EI BI /F /Fl ID ", 2 << 20)},
      {"nested images with bad operators", repeat("EI BI /F /Fl ID ) ", 2 << 20)},
      {"many short operand runs", repeat("EI 1 2 3 4 5 6 7 8 9 0 ", 2 << 20)},
      {"A85 markers that never end", repeat("BI /F /A85 ID ~> ~>EIx ", 2 << 20)},
  };
  for (const auto& [name, content] : cases) {
    CaptureSink quiet(Level::Error);
    // CPU time of this thread, so a busy machine does not push a case over the limit.
    auto t0 = support::testing::ThreadCpuClock::now();
    TypedIter it(as_bytes(content));
    // The count stops an iterator that returns instructions without advancing: ten million is more
    // than the content has bytes.
    size_t n = 0;
    while (it.next() && n < 10'000'000) ++n;
    double secs =
        std::chrono::duration<double>(support::testing::ThreadCpuClock::now() - t0).count();
    EXPECT_LT(secs, 10.0) << name;  // unbounded, each case would take hours
  }
}

// Random content from content-stream fragments: tokenizing always ends and
// every image operand lies within the content.
TEST(ContentTokenizer, RandomFragmentsEnd) {
  // Fragments are joined without separators, so they also fuse into new tokens, such as q and Q
  // into qQ, unless a white space fragment falls between them.
  const char* fragments[] = {"BI",
                             "ID",
                             "EI",
                             " ",
                             "\n",
                             "\r",
                             "(",
                             ")",
                             "[",
                             "]",
                             "<<",
                             ">>",
                             "<",
                             ">",
                             "/F /A85",
                             "/F /Fl",
                             "/W 2 /H 1 /CS /G",
                             "/IM true",
                             "~>",
                             "1",
                             "-0.5",
                             "q",
                             "Q",
                             "Tj",
                             "TJ",
                             "m",
                             "re",
                             "scn",
                             "%",
                             "\x90",
                             "\0",
                             "#71",
                             "/",
                             "BDC",
                             "{",
                             "}",
                             "true",
                             "12345678"};
  CaptureSink quiet(Level::Error);
  // The fixed seed makes each run produce the same contents, so a failure can be repeated. It must
  // not be zero, as the shifts and XORs below would then return zero forever.
  uint64_t state = 0x9E3779B97F4A7C15ULL;
  auto rnd = [&] {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
  };
  for (int round = 0; round < 3000; ++round) {
    std::string content;
    // From 0 to 79 fragments, so empty content occurs too.
    const size_t parts = rnd() % 80;
    for (size_t i = 0; i < parts; ++i) content += fragments[rnd() % std::size(fragments)];
    const Bytes bytes = as_bytes(content);
    TypedIter it(bytes);
    size_t n = 0;
    while (auto t = it.next()) {
      // Allows at most one instruction more than the content has bytes. As an ASSERT it leaves the
      // test at once, so an iterator that makes no progress fails here instead of looping.
      ASSERT_LT(++n, content.size() + 2) << content;
      if (auto* img = std::get_if<InlineImage>(&*t)) {
        Bytes raw = img->image.raw_view();
        // An empty view is exempt because its pointer need not lie in the content. The upper bound
        // is inclusive, since an image may reach up to the last byte.
        EXPECT_TRUE(raw.empty() || (raw.data() >= bytes.data() &&
                                    raw.data() + raw.size() <= bytes.data() + bytes.size()));
      }
    }
  }
}
