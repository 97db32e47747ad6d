#include "mardo/content.hpp"

#include <gtest/gtest.h>

#include <tuple>

#include "fixture.hpp"
#include "mardo/content_spans.hpp"
#include "support/log.hpp"

namespace tarnwick_mardo {
namespace {

using mardo_test::as_bytes;

std::string ops(std::string_view text, TrailingOperands trailing = TrailingOperands::Refuse) {
  auto c = Content::decode(as_bytes(text), trailing);
  if (!c) return "error";
  std::string out;
  for (const Operation& op : c->operations) {
    if (!out.empty()) out += ",";
    out += op.op + "/" + std::to_string(op.operands.size());
  }
  return out;
}

TEST(Content, DecodeTable) {
  const std::vector<std::pair<std::string, std::string>> rows = {
      {"", ""},
      {" \r\n\t", ""},
      {"q 1 0 0 1 50 50 cm BT /F1 12 Tf (Hi) Tj ET Q", "q/0,cm/6,BT/0,Tf/2,Tj/1,ET/0,Q/0"},
      {"0.5 g .5 G 5. w", "g/1,G/1,w/1"},
      {"T* (a) ' 1 2 (b) \"", "T*/0,'/1,\"/3"},
      // Operators are runs of regular characters: d0 and d1 read whole.
      {"0 0 d0 1 0 0 0 1 1 d1", "d0/2,d1/6"},
      // A comment line between operators, with or without indentation after it.
      {"q\n% note\nQ", "q/0,Q/0"},
      {"q\n% note\n Q", "q/0,Q/0"},
      {"q % trailing comment", "q/0"},
      // NUL and form feed separate tokens like other white space.
      {std::string("q\0Q\fq", 5), "q/0,Q/0,q/0"},
      {"[1 0 R] Do", "Do/1"},
      {"1 0 R", "R/2"},
      {"<</A 1>> BDC EMC", "BDC/1,EMC/0"},
      // Decoding that stops before the end is an error, not a shortened page.
      {"q 1 2", "error"},
      {"q ) Q", "error"},
      {"q { Q", "error"},
  };
  for (const auto& [in, want] : rows) EXPECT_EQ(ops(in), want) << in;
  // Where the bytes end what a reader draws, operands left at the end go as
  // the reader drops them; nothing else that does not parse is let through.
  const std::vector<std::pair<std::string, std::string>> drop_rows = {
      {"q 1 2", "q/0"},  {"q [1 (a)] <</A 1>> % note", "q/0"},
      {"1 2", ""},       {"q ) Q", "error"},
      {"q (a", "error"}, {"q [1 2", "error"},
  };
  for (const auto& [in, want] : drop_rows) EXPECT_EQ(ops(in, TrailingOperands::Drop), want) << in;
  // Where each operation lies, from its first operand to past its operator,
  // and what is dropped: from the first operand no operator follows
  // (comments and white space before it stay) to the end.
  const std::vector<std::tuple<std::string, std::string, std::size_t, std::size_t>> span_rows = {
      {"q Q", "0-1 2-3", 3, 0},
      {"q Q \n", "0-1 2-3", 5, 0},
      {"q % (a)\n1 (a)", "0-1", 8, 2},
      {"1 2", "", 0, 2},
      {"q [1 (a)] /N", "0-1", 2, 2},
      {" (a) % c\n 1 2 Tj", "1-16", 16, 0},
      {"BI /W 1 /H 1 /BPC 8 /CS /DeviceGray ID x EI 5", "0-43", 44, 1},
  };
  for (const auto& [in, spans, offset, count] : span_rows) {
    const auto d = decode_with_spans(as_bytes(in));
    ASSERT_TRUE(d) << in;
    std::string got;
    for (const auto& [begin, end] : d->spans)
      got += (got.empty() ? "" : " ") + std::to_string(begin) + "-" + std::to_string(end);
    EXPECT_EQ(got, spans) << in;
    EXPECT_EQ(d->operations.size(), d->spans.size()) << in;
    EXPECT_EQ(d->dropped.offset, offset) << in;
    EXPECT_EQ(d->dropped.operands.size(), count) << in;
  }
  EXPECT_FALSE(decode_with_spans(as_bytes("q (a")));
  const auto c = Content::decode(as_bytes("0.5 g [1 0 R] d"));
  ASSERT_TRUE(c);
  EXPECT_EQ(c->operations[0].operands[0], Object(0.5f));
  EXPECT_EQ(c->operations[1].operands[0], Object(Array{Object(ObjectId{1, 0})}));
}

// Operands and array elements are gathered on one scratch stack: each operation
// and each array must get exactly its own elements, in order, and an array that
// fails to close must leave nothing behind.
TEST(Content, OperandsAndArraysTakeOnlyTheirOwnElements) {
  const auto c = Content::decode(as_bytes("1 [(a) [2 3] -4 (b)] 5 x [] 0 d 7 y [(c) -2] TJ"));
  ASSERT_TRUE(c);
  const auto str = [](const char* t) { return Object::string(t); };
  const std::vector<Operation> want = {
      Operation::make(
          "x", {Object(1),
                Object(Array{str("a"), Object(Array{Object(2), Object(3)}), Object(-4), str("b")}),
                Object(5)}),
      Operation::make("d", {Object(Array{}), Object(0)}),
      Operation::make("y", {Object(7)}),
      Operation::make("TJ", {Object(Array{str("c"), Object(-2)})}),
  };
  EXPECT_EQ(c->operations, want);
  EXPECT_FALSE(Content::decode(as_bytes("1 [2 (a) Tj")));
  EXPECT_FALSE(Content::decode(as_bytes("[1 [2 3] Tj")));
}

TEST(Content, InlineImages) {
  support::log::CaptureSink logs;
  auto c = Content::decode(as_bytes("q BI /W 2 /H 2 /BPC 8 /CS /DeviceGray ID abcd EI Q"));
  ASSERT_TRUE(c);
  ASSERT_EQ(c->operations.size(), 3u);
  const Operation& bi = c->operations[1];
  EXPECT_EQ(bi.op, "BI");
  ASSERT_EQ(bi.operands.size(), 1u);
  const Stream* s = bi.operands[0].stream();
  ASSERT_TRUE(s);
  EXPECT_EQ(mardo_test::to_string(s->content), "abcd");
  std::string keys;
  for (const auto& [k, v] : s->dict) keys += k + ",";
  EXPECT_EQ(keys, "W,H,BPC,CS,Length,");

  // The data may begin with white-space bytes: only the one separator after ID is skipped.
  c = Content::decode(as_bytes("BI /W 4 /H 1 /BPC 8 /CS /G ID  \n\tx EI"));
  EXPECT_FALSE(c);
  c = Content::decode(as_bytes("BI /W 4 /H 1 /BPC 8 /CS /Gray ID  \n\tx EI"));
  ASSERT_TRUE(c);
  EXPECT_EQ(mardo_test::to_string(c->operations[0].operands[0].stream()->content), " \n\tx");

  // Image mask: 10 pixels wide, 3 high: 2 bytes a row.
  c = Content::decode(as_bytes("BI /IM true /W 10 /H 3 /BPC 1 ID 123456 EI"));
  ASSERT_TRUE(c);
  EXPECT_EQ(c->operations[0].operands[0].stream()->content.size(), 6u);

  const std::vector<std::string> failures = {
      "BI /W 2 /H 2 /BPC 8 /CS /G ID abcd EI",
      "BI /W 2 /H 2 /BPC 8 /CS /DeviceGray /F /AHx ID abcd EI",
      "BI /W 2 /H 2 /BPC 8 /CS /DeviceGray ID abc",
      "BI /W 2 /H 2 /BPC 8 /CS /DeviceGray ID abcd",
      "BI /W 2 /H 2 /BPC 8 /CS /Pattern ID abcd EI",
      "BI /W 2 /H 2 /BPC 8 ID abcd EI",
      "BI /W 2 /BPC 8 /CS /RGB ID abcd EI",
      "BI /W 99999999999 /H 99999999999 /BPC 8 /CS /RGB ID abcd EI",
  };
  for (const std::string& f : failures) {
    const auto r = Content::decode(as_bytes(f));
    ASSERT_FALSE(r) << f;
    EXPECT_EQ(to_string(r.error()), "couldn't parse input: invalid content stream") << f;
  }
  EXPECT_TRUE(logs.contains("Filters for inline images are not yet implemented"));
  EXPECT_TRUE(logs.contains("Pattern colorspace is not allowed in inline images"));
  EXPECT_TRUE(logs.contains("Colorspace of inline image not recognized / not yet implemented"));
}

TEST(Content, Encode) {
  Content c;
  EXPECT_TRUE(c.encode()->empty());
  c.operations.push_back(Operation::make("q", {}));
  c.operations.push_back(Operation::make(
      "cm", {Object(1), Object(0), Object(0), Object(1), Object(0.5f), Object(-2)}));
  c.operations.push_back(Operation::make("Tf", {Object(Name{"F1"}), Object(12)}));
  c.operations.push_back(Operation::make("TJ", {Object(Array{Object::string("a("), Object(-5)})}));
  c.operations.push_back(Operation::make("Q", {}));
  EXPECT_EQ(mardo_test::to_string(*c.encode()),
            "q\n1 0 0 1 0.5 -2 cm\n/F1 12 Tf\n[(a\\() -5] TJ\nQ");
  // Round trip through the decoder.
  const auto back = Content::decode(*c.encode());
  ASSERT_TRUE(back);
  EXPECT_EQ(back->operations, c.operations);
}

}  // namespace
}  // namespace tarnwick_mardo
