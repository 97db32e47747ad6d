// Typed content operators: recognition of all 71 operators, their operand
// checks and the exact warnings, Fallback and the end on bad path operands.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pdf-syntax/content/ops.hpp"
#include "pdf-syntax/filter/dispatch.hpp"
#include "support/log.hpp"

using namespace pdf_syntax;
using support::log::CaptureSink;
using support::log::Level;

namespace {

// The operator set as published, independent of the library's table:
// text, order, operand signature (N number, / name, S string, A array,
// O any object, I inline image, * all numbers, + numbers and a name).
struct Spec {
  const char* text;
  // Doubles as the index of the operator's alternative in the typed variant and as its OpCode
  // value; the tests compare it with both.
  int order;
  // For fixed operators the length is the operand count, so "NNS" means three. "I" counts as one,
  // while "*" and "+" stand for lists of no fixed length.
  const char* sig;
};
const Spec kSpec[] = {
    {"BX", 0, ""},       {"EX", 1, ""},        {"q", 2, ""},         {"Q", 3, ""},
    {"cm", 4, "NNNNNN"}, {"w", 5, "N"},        {"J", 6, "N"},        {"j", 7, "N"},
    {"M", 8, "N"},       {"d", 9, "AN"},       {"ri", 10, "/"},      {"i", 11, "N"},
    {"gs", 12, "/"},     {"m", 13, "NN"},      {"l", 14, "NN"},      {"c", 15, "NNNNNN"},
    {"v", 16, "NNNN"},   {"y", 17, "NNNN"},    {"h", 18, ""},        {"re", 19, "NNNN"},
    {"S", 20, ""},       {"s", 21, ""},        {"f", 22, ""},        {"F", 23, ""},
    {"f*", 24, ""},      {"B", 25, ""},        {"B*", 26, ""},       {"b", 27, ""},
    {"b*", 28, ""},      {"n", 29, ""},        {"W", 30, ""},        {"W*", 31, ""},
    {"CS", 32, "/"},     {"cs", 33, "/"},      {"SC", 34, "*"},      {"SCN", 35, "+"},
    {"sc", 36, "*"},     {"scn", 37, "+"},     {"G", 38, "N"},       {"g", 39, "N"},
    {"RG", 40, "NNN"},   {"rg", 41, "NNN"},    {"K", 42, "NNNN"},    {"k", 43, "NNNN"},
    {"sh", 44, "/"},     {"Do", 45, "/"},      {"BI", 46, "I"},      {"Tc", 47, "N"},
    {"Tw", 48, "N"},     {"Tz", 49, "N"},      {"TL", 50, "N"},      {"Tf", 51, "/N"},
    {"Tr", 52, "N"},     {"Ts", 53, "N"},      {"BT", 54, ""},       {"ET", 55, ""},
    {"Td", 56, "NN"},    {"TD", 57, "NN"},     {"Tm", 58, "NNNNNN"}, {"T*", 59, ""},
    {"Tj", 60, "S"},     {"'", 61, "S"},       {"\"", 62, "NNS"},    {"TJ", 63, "A"},
    {"d0", 64, "NN"},    {"d1", 65, "NNNNNN"}, {"MP", 66, "/"},      {"DP", 67, "/O"},
    {"BMC", 68, "/"},    {"BDC", 69, "/O"},    {"EMC", 70, ""},
};
// Catches a lost or added row but not a repeated one, as only the length is compared.
static_assert(std::size(kSpec) == 71);

// For these operators a failed operand conversion ends the iteration; the others come back as
// Fallback and reading goes on.
bool is_path(std::string_view t) {
  return t == "m" || t == "l" || t == "c" || t == "v" || t == "y" || t == "h" || t == "re";
}

// Gives a literal that converts for the kind, without a trailing space, which callers add. The
// result is empty for I, * and +, so callers must build or skip those themselves.
std::string operand(char kind) {
  switch (kind) {
    case 'N':
      return "1.5";
    case '/':
      return "/X";
    case 'S':
      return "(s)";
    case 'A':
      return "[1 (a)]";
    case 'O':
      return "<< /A 1 >>";
  }
  return "";
}

// Typed instructions of `content`: the alternative index of each, -1 for
// the end.
std::vector<int> kinds(std::string_view content) {
  TypedIter it(as_bytes(content));
  // Nothing is appended when the iteration ends, so an early end shows as a shorter vector: "q 1 m
  // Q" gives {2}, not {2, 3}.
  std::vector<int> out;
  while (auto t = it.next()) out.push_back(int(t->index()));
  return out;
}

// Must match the log text to the letter, as some tests compare the whole message list. The length
// is that of the stack as found: "(s) 1 2 3 4 re" reports 5, expected 4.
std::string wrong_len(size_t len, std::string_view op, int n) {
  return fmt::format("wrong stack length {} for operator {}, expected {}", len, op, n);
}
// Comes after the length warning when operands are missing, and alone when the count is right but
// a type is wrong, as in "/x 1 l".
std::string unconverted(std::string_view op) {
  return fmt::format("failed to convert operands for operator {}", op);
}

// The operators take the indices 0 to 70, so the alternative for everything else follows directly.
constexpr int kFallback = 71;

}  // namespace

TEST(ContentOps, EveryOperatorWithGoodOperands) {
  for (const Spec& s : kSpec) {
    std::string sig = s.sig, content;
    if (sig == "I") {
      // A 1 by 1 gray image needs one byte of data, here the x.
      content = "BI /W 1 /H 1 /CS /G ID x EI";
    } else {
      // Each piece ends in a space so that neighbouring tokens stay apart. For "+" the name must
      // come after the numbers, which gives "1 2 3 /P SCN".
      for (char k : sig) content += (k == '*' || k == '+') ? "1 2 3 " : operand(k) + " ";
      if (sig == "+") content += "/P ";
      content += s.text;
    }
    CaptureSink sink;
    // The extra q shows that reading continues after the operator, path operators included, and
    // that no operand is left over to cause a second result.
    content += " q";
    TypedIter it(as_bytes(content));
    auto t = it.next();
    ASSERT_TRUE(t) << s.text;
    EXPECT_EQ(int(t->index()), s.order) << s.text;
    EXPECT_EQ(operator_text(*t), s.text);
    EXPECT_EQ(recognise_operator(as_bytes(s.text)), OpCode(s.order)) << s.text;
    // The streamed front() is evaluated only when the check fails, and then there is at least one
    // message.
    EXPECT_TRUE(sink.messages().empty()) << s.text << ": " << sink.messages().front();
    auto next = it.next();
    ASSERT_TRUE(next) << s.text;
    EXPECT_TRUE(std::holds_alternative<SaveState>(*next)) << s.text;
  }
}

TEST(ContentOps, EveryFixedOperatorWithTooFewAndTooManyOperands) {
  for (const Spec& s : kSpec) {
    std::string sig = s.sig;
    // Lists of any length have no expected count to miss; ColourComponentOperands covers them.
    if (sig == "*" || sig == "+") continue;
    // The tokenizer hands over an inline image as a single operand of BI.
    const int n = sig == "I" ? 1 : int(sig.size());
    // Too few: an empty stack.
    {
      CaptureSink sink;
      // An inline image without its end comes as "BI" without operands.
      auto got = kinds(sig == "I" ? "BI /F /Fl ID abc" : fmt::format("{} Q", s.text));
      // With no operands required, an empty stack is correct: no warning, and the Q (3) follows.
      if (n == 0) {
        EXPECT_EQ(got, (std::vector<int>{s.order, 3})) << s.text;
        EXPECT_TRUE(sink.messages().empty()) << s.text;
      } else {
        // Only containment is checked, because the BI case logs more: reading resumes at the last
        // byte of "abc", and that c is itself a path operator with an empty stack.
        EXPECT_TRUE(sink.contains(Level::Warn, wrong_len(0, s.text, n))) << s.text;
        EXPECT_TRUE(sink.contains(Level::Warn, unconverted(s.text))) << s.text;
        // The Q after a path operator must not appear, whereas after any other failure it does.
        if (is_path(s.text))
          EXPECT_TRUE(got.empty()) << s.text;
        else if (sig == "I")
          EXPECT_EQ(got.front(), kFallback);
        else
          EXPECT_EQ(got, (std::vector<int>{kFallback, 3})) << s.text;
      }
    }
    // The image operand comes from the content itself, and operand() has no literal for it.
    if (sig == "I") continue;
    // Too many: one surplus operand in front; the last N are used.
    {
      CaptureSink sink;
      // The surplus is a string so that using the first N operands instead of the last would fail
      // to convert wherever a number, name or array is expected first. For Tj and ' it has the
      // right type too, so there only the warning tells.
      std::string content = "(surplus) ";
      for (char k : sig) content += operand(k) + " ";
      auto got = kinds(content + s.text);
      EXPECT_EQ(got, (std::vector<int>{s.order})) << s.text;
      // Equality also rules out a conversion warning: a surplus is reported but does no harm.
      EXPECT_EQ(sink.messages(), (std::vector<std::string>{wrong_len(n + 1, s.text, n)})) << s.text;
    }
  }
}

TEST(ContentOps, NumbersKeepTheirKind) {
  TypedIter it(as_bytes("5 w 0.5 w 1 2 3 w 1 2 3 4 5 6 7 cm"));
  auto a = std::get<LineWidth>(*it.next());
  EXPECT_EQ(a.width, Number::integer(5));
  EXPECT_EQ(std::get<LineWidth>(*it.next()).width, Number::real(0.5));
  // Three operands for one place: the last, 3, is used.
  EXPECT_EQ(std::get<LineWidth>(*it.next()).width, Number::integer(3));
  auto cm = std::get<Transform>(*it.next());
  // Seven numbers are on the stack, so the six used run from 2 to 7 and the leading 1 is ignored.
  EXPECT_EQ(cm.a, Number::integer(2));
  EXPECT_EQ(cm.f, Number::integer(7));
  EXPECT_FALSE(it.next());
}

TEST(ContentOps, MixedOperandLists) {
  CaptureSink sink;
  TypedIter it(
      as_bytes("/F1 12 Tf 12 /F1 Tf [3 1] 0 d [3 1] d /Tag /P BDC /Tag <</MCID 0>> BDC "
               "/Tag 7 DP 1 2 (hi) \" 5 Tj (after) Tj"));
  auto tf = std::get<TextFont>(*it.next());
  EXPECT_EQ(tf.font, "F1");
  EXPECT_EQ(tf.size, Number::integer(12));
  // The count is right but the order is not, so conversion fails without a length warning.
  EXPECT_EQ(std::get<Fallback>(*it.next()).op, "Tf");
  EXPECT_TRUE(sink.contains(Level::Warn, unconverted("Tf")));
  auto d = std::get<DashPattern>(*it.next());
  // The array keeps its source text between the brackets.
  EXPECT_EQ(as_text(d.array.data()), "3 1");
  EXPECT_EQ(std::get<Fallback>(*it.next()).op, "d");
  EXPECT_TRUE(sink.contains(Level::Warn, wrong_len(1, "d", 2)));
  EXPECT_TRUE(sink.contains(Level::Warn, unconverted("d")));
  // The second operand may be any object, so a name, a dictionary and, for DP below, a plain
  // number all convert.
  EXPECT_EQ(*std::get<BeginMarkedContentWithProperties>(*it.next()).properties.as_name(), "P");
  EXPECT_TRUE(std::get<BeginMarkedContentWithProperties>(*it.next()).properties.as_dict());
  EXPECT_TRUE(std::get<MarkedContentPointWithProperties>(*it.next()).properties.as_number());
  auto quote = std::get<ShowTextWithParameters>(*it.next());
  EXPECT_EQ(quote.text.text(), "hi");
  // Of "1 2 (hi)" the second number is the character spacing.
  EXPECT_EQ(quote.char_spacing, Number::integer(2));
  EXPECT_EQ(std::get<Fallback>(*it.next()).op, "Tj");
  // The failed Tj before this one must not leave its 5 behind on the stack.
  EXPECT_EQ(std::get<ShowText>(*it.next()).text.text(), "after");
  EXPECT_FALSE(it.next());
}

TEST(ContentOps, BadPathOperandsEndTheContent) {
  struct Row {
    const char* content;
    std::vector<int> kinds;
    std::vector<std::string> warnings;
  };
  // A missing operand is reported by length before any type is looked at, even with a string among
  // the operands. The h row goes on to Q because h needs no operands, so a surplus cannot make its
  // conversion fail.
  const Row rows[] = {
      {"q 1 m Q", {2}, {wrong_len(1, "m", 2), unconverted("m")}},
      {"q (s) 1 2 re Q", {2}, {wrong_len(3, "re", 4), unconverted("re")}},
      {"(s) 1 2 3 4 re Q", {19, 3}, {wrong_len(5, "re", 4)}},
      {"/x 1 l Q", {}, {unconverted("l")}},
      {"1 h Q", {18, 3}, {wrong_len(1, "h", 0)}},
      {"1 q", {2}, {wrong_len(1, "q", 0)}},
  };
  for (const Row& r : rows) {
    CaptureSink sink;
    EXPECT_EQ(kinds(r.content), r.kinds) << r.content;
    // Comparing whole lists also fixes the order: the length warning comes first.
    EXPECT_EQ(sink.messages(), r.warnings) << r.content;
  }
}

TEST(ContentOps, ColourComponentOperands) {
  CaptureSink sink;
  TypedIter it(as_bytes("SC 1 /N SC /P0 scn /P0 0.5 scn /A /B 1 SCN (s) scn 0 1 0 sc"));
  // No components at all is valid for SC and gives an empty list, not a Fallback.
  EXPECT_TRUE(std::get<StrokeColor>(*it.next()).components.empty());
  // SC takes numbers only; a name is accepted by SCN and scn alone.
  EXPECT_EQ(std::get<Fallback>(*it.next()).op, "SC");
  EXPECT_EQ(sink.messages(), (std::vector<std::string>{unconverted("SC")}));
  auto p0 = std::get<NonStrokeColorNamed>(*it.next());
  EXPECT_TRUE(p0.components.empty());
  EXPECT_EQ(*p0.name, "P0");
  // The name may stand before the numbers: "/P0 0.5" still gives the component 0.5 and the name
  // P0.
  auto p1 = std::get<NonStrokeColorNamed>(*it.next());
  EXPECT_EQ(p1.components, (NumberVec{Number::real(0.5)}));
  EXPECT_EQ(*p1.name, "P0");
  // Of two names the later one wins, and the number after them is still collected.
  auto ab = std::get<StrokeColorNamed>(*it.next());
  EXPECT_EQ(*ab.name, "B");
  EXPECT_EQ(ab.components.size(), 1u);
  // Drops the earlier SC warning so that the next comparison sees only what scn logs.
  sink.clear();
  EXPECT_EQ(std::get<Fallback>(*it.next()).op, "scn");
  EXPECT_EQ(sink.messages(), (std::vector<std::string>{
                                 "encountered unknown object String(\"s\") when parsing scn/SCN",
                                 unconverted("scn")}));
  EXPECT_EQ(std::get<NonStrokeColor>(*it.next()).components.size(), 3u);
  EXPECT_FALSE(it.next());
}

TEST(ContentOps, UnknownOperatorsFallBackSilently) {
  CaptureSink sink;
  // BDCX and Tjj begin with known operators, so recognition has to compare the whole token.
  TypedIter it(as_bytes("1 2 foo BDCX Tjj 3 sh"));
  for (const char* op : {"foo", "BDCX", "Tjj"}) {
    auto t = it.next();
    ASSERT_TRUE(t);
    EXPECT_EQ(std::get<Fallback>(*t).op, op);
  }
  // Must be checked before sh is read, since its failed conversion does warn.
  EXPECT_TRUE(sink.messages().empty());
  EXPECT_EQ(std::get<Fallback>(*it.next()).op, "sh");  // a number is not a name
  EXPECT_FALSE(TypedIter(Bytes{}).next());
}

TEST(ContentOps, InlineImageBetweenInstructions) {
  TypedIter it(as_bytes("q BI /W 2 /H 1 /CS /G ID ab EI Q"));
  EXPECT_TRUE(std::holds_alternative<SaveState>(*it.next()));
  auto img = std::get<InlineImage>(*it.next());
  EXPECT_EQ(as_text(img.image.raw_view()), "ab");
  // The dictionary keeps the short key as written; it is not renamed to Width.
  EXPECT_EQ(img.image.dict().get<int32_t>("W"), 2);
  // Without a filter the decoded bytes equal the raw ones.
  auto decoded = img.image.decoded();
  ASSERT_TRUE(decoded);
  EXPECT_EQ(std::string(decoded->begin(), decoded->end()), "ab");
  EXPECT_TRUE(std::holds_alternative<RestoreState>(*it.next()));
  EXPECT_FALSE(it.next());
}
