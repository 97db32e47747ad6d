// Lexing of numbers, names, strings, objects, dictionaries and arrays.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "pdf-syntax/object/date.hpp"
#include "pdf-syntax/object/object.hpp"
#include "pdf-syntax/xref/xref.hpp"
#include "support/log.hpp"
#include "test-support/bare_words.hpp"
#include "test-support/number_values.hpp"

using namespace pdf_syntax;
using support::log::CaptureSink;
using support::log::Level;

namespace {

// Runs the syntax readers over short literal texts and compares what they return with a table of
// expected results. Most cases wrap a text in a Reader, call one read or skip function, then check
// the value and the cursor together, because the next token is read from wherever the last one
// stopped. The context passed along decides between file syntax and content stream syntax, which
// treat damaged input differently. Cases about log messages create a CaptureSink before the read
// they watch.
Reader reader_of(std::string_view s) { return Reader(as_bytes(s)); }
// The false flag selects file syntax. Cases for content stream operands build detached(true)
// themselves, and some dictionary lookups of references use a context made over XRef::dummy()
// instead.
const ReaderContext kDetached = ReaderContext::detached(false);

// On a row where ok is false, integer and value are only fillers: the loop moves on once it has
// compared the cursor.
struct NumberRow {
  std::string input;
  bool ok;
  bool integer;
  double value;
  size_t end;  // cursor after the read (start when it fails)
};

}  // namespace

TEST(Number, Table) {
  // A lone "-" or "." counts as integer 0 and takes one character, so "--5" stops at 1 with the
  // second minus unread, while "+" and "+-5" fail. A minus after digits is swallowed with what
  // follows: "12-34" gives 12 with the cursor at 5, but "1-2.5" fails because a point comes after
  // that minus. Letters directly after digits fail the read, whereas a delimiter as in "12)"
  // simply ends it.
  const NumberRow rows[] = {
      {"42", true, true, 42, 2},     {"+42", true, true, 42, 3},     {"-42", true, true, -42, 3},
      {"007", true, true, 7, 3},     {"5.", true, false, 5.0, 2},    {".5", true, false, 0.5, 2},
      {"+.5", true, false, 0.5, 3},  {"-.5", true, false, -0.5, 3},  {"-0", true, true, 0, 2},
      {"1.2.3", false, false, 0, 0}, {"1..", false, false, 0, 0},    {"..", true, true, 0, 1},
      {"--5", true, true, 0, 1},     {"+-5", false, false, 0, 0},    {"-", true, true, 0, 1},
      {"+", false, false, 0, 0},     {"- ", true, true, 0, 1},       {". ", true, true, 0, 1},
      {"12-34", true, true, 12, 5},  {"1.5-3", true, false, 1.5, 5}, {"1-2.5", false, false, 0, 0},
      {"12)", true, true, 12, 2},    {"12a", false, false, 0, 0},    {"12+", false, false, 0, 0},
      {"1e5", false, false, 0, 0},   {"0.1", true, false, 0.1, 3},   {"12 0 R", true, true, 12, 2},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.input);
    Reader r = reader_of(row.input);
    auto n = Number::read(r, kDetached);
    ASSERT_EQ(n.has_value(), row.ok);
    // Compared before the failed rows are left, so these also prove that an unsuccessful read puts
    // the cursor back at 0.
    EXPECT_EQ(r.offset, row.end);
    if (!n) continue;
    EXPECT_EQ(n->is_integer(), row.integer);
    // Exact equality is intended: "0.1" has to give the very double that the literal 0.1 gives.
    EXPECT_EQ(n->as_f64(), row.value);
  }
  // Negative zero equals zero under ==, so only the sign bit can show that the minus survived. The
  // integer row "-0" above has no such sign to keep.
  Reader r = reader_of("-0.0");
  auto z = Number::read(r, kDetached);
  ASSERT_TRUE(z && z->is_real());
  EXPECT_TRUE(std::signbit(z->real_value()));
  // The digits make 25 and there are 25 of them after the point, so the value is 25 x 10^-25 =
  // 2.5e-24.
  Reader many = reader_of("0.0000000000000000000000025");  // 25 fraction digits
  auto m = Number::read(many, kDetached);
  ASSERT_TRUE(m);
  EXPECT_DOUBLE_EQ(m->real_value(), 2.5e-24);
  // Too many digits for 64 bits: reals keep their magnitude.
  const std::pair<std::string, double> wide[] = {
      {"1000000000000000000000000000000000000000.0", 1e39},
      {"-340300000000000000000000000000000000000.5", -3.403e38},
      {"0.000000000000000000000000000000000000001175", 1.175e-39},
      // The accumulator's edge: wraps on the twentieth digit, not on leading zeros.
      {"18446744073709551616.0", 18446744073709551616.0},
      {"0000000000000000000000012.5", 12.5},
      // Fraction digits past what a double holds change nothing.
      {"3.14159265358979323846" + std::string(400, '2'), 3.141592653589793},
      {"-" + std::string(30, '1') + "." + std::string(400, '7'), -1.111111111111111e29},
  };
  for (const auto& [text, value] : wide) {
    SCOPED_TRACE(text);
    Reader rr = reader_of(text);
    auto w = Number::read(rr, kDetached);
    ASSERT_TRUE(w && w->is_real());
    // The values run from about 1e-39 to 1e39, so the error is measured as a ratio; a fixed
    // tolerance would accept anything for the small ones. A wrong sign gives a ratio near -1 and
    // fails too.
    EXPECT_NEAR(w->real_value() / value, 1.0, 1e-12);
  }
  // Past 64 bits an object header's number and generation and a content
  // operand wrap modulo 2^64 (a damaged header "3 18446744073709551616 obj"
  // is generation 0); an object's value reads as null.
  Reader header = reader_of("3 18446744073709551616 obj");
  // 18446744073709551616 is exactly 2^64, so the generation wraps to 0 while the object number 3
  // is unaffected.
  EXPECT_EQ(ObjectIdentifier::read(header, kDetached), (ObjectIdentifier{3, 0}));
  // This is 2^64 + 1, which leaves 1 after wrapping. The same digits under kDetached, further
  // down, give no int64_t at all.
  Reader operand = reader_of("18446744073709551617");
  auto o = Number::read(operand, ReaderContext::detached(true));
  ASSERT_TRUE(o && o->is_integer());
  EXPECT_EQ(o->integer_value(), 1);
  Reader value = reader_of("18446744073709551617 ");
  EXPECT_FALSE(read_value<int64_t>(value, kDetached));
}

// The number rows the editable model's grammar is tested on: this model
// reads the same values.
TEST(Number, ValuesAsBothModelsReadThem) {
  using K = test_support::NumberValue::Kind;
  for (const auto& row : test_support::number_values()) {
    // Cut to 60 characters to keep the failure message readable for long rows.
    SCOPED_TRACE(row.text.substr(0, 60));
    Reader r = reader_of(row.text);
    // Reading through MaybeRef lets a row written as two integers and R come back as one
    // reference; Object::read would stop after the first integer.
    auto m = MaybeRef<Object>::read(r, kDetached);
    ASSERT_TRUE(m);
    EXPECT_EQ(r.offset, row.text.size());
    if (row.kind == K::Reference) {
      ASSERT_TRUE(m->is_ref());
      EXPECT_EQ(*m->as_ref(), (ObjRef{static_cast<int32_t>(row.integer), row.generation}));
      continue;
    }
    ASSERT_FALSE(m->is_ref());
    const Object* o = m->as_direct();
    // Both kinds must arrive as a direct null object, not as a failed read, and with the whole
    // text consumed.
    if (row.kind == K::Null || row.kind == K::Dangling) {
      EXPECT_TRUE(o->is_null());
      continue;
    }
    const Number* n = o->as_number();
    ASSERT_TRUE(n);
    EXPECT_EQ(n->is_integer(), row.kind == K::Integer);
    // The two branches compare different accessors, and both do so exactly, so the table has to
    // hold reals at the width that as_held_f32() returns.
    if (n->is_integer())
      EXPECT_EQ(n->integer_value(), row.integer);
    else
      EXPECT_EQ(n->as_held_f32(), row.real);
  }
}

TEST(Number, TypedReadersAndSkip) {
  // Set to Debug because the truncation message looked for below is logged at that level.
  CaptureSink sink(Level::Debug);
  {
    Reader r = reader_of("256 ");
    EXPECT_FALSE(read_value<uint8_t>(r, kDetached));
    EXPECT_EQ(r.offset, 3u);  // the number is consumed
    Reader g = reader_of("256 ");
    EXPECT_FALSE(g.read<uint8_t>(kDetached));
    EXPECT_EQ(g.offset, 0u);  // the generic read puts it back
  }
  {
    // The fraction is dropped before the range is judged: 255.9 becomes 255, which still fits a
    // uint8_t, and the loss is logged.
    Reader r = reader_of("255.9");
    EXPECT_EQ(read_value<uint8_t>(r, kDetached), 255);
    EXPECT_TRUE(sink.contains(Level::Debug, "float 255.9 was truncated to 255"));
  }
  {
    // Range edges: a negative number has no unsigned form, and 2147483648 is one more than int32_t
    // can hold. By contrast -0.5 truncates to 0 and is accepted as unsigned.
    Reader r = reader_of("-1");
    EXPECT_FALSE(read_value<uint64_t>(r, kDetached));
    Reader s = reader_of("2147483648");
    EXPECT_FALSE(read_value<int32_t>(s, kDetached));
    Reader t = reader_of("-0.5");
    EXPECT_EQ(read_value<uint8_t>(t, kDetached), 0);
  }
  struct BoolRow {
    std::string in;
    std::optional<bool> v;
    size_t end;
  };
  // Only the keyword's own letters are matched, in lower case, with no look at what follows, so
  // "falsehood" yields false and leaves the cursor at 5.
  for (const BoolRow& row : std::initializer_list<BoolRow>{{"true", true, 4},
                                                           {"false", false, 5},
                                                           {"True", {}, 0},
                                                           {"fals", {}, 0},
                                                           {"t", {}, 0},
                                                           {"falsehood", false, 5}}) {
    Reader r = reader_of(row.in);
    EXPECT_EQ(read_value<bool>(r, kDetached), row.v) << row.in;
    EXPECT_EQ(r.offset, row.end) << row.in;
  }
  struct SkipRow {
    std::string in;
    bool ok;
    size_t end;
  };
  // Skipping is looser than reading. "1-2.5" is passed over whole though Number::read refuses it,
  // and "--5" is consumed to 3 where the read stops at 1. A failed skip here leaves the cursor at
  // 1, so a caller wanting to try something else has to restore the offset itself.
  for (const SkipRow& row : std::initializer_list<SkipRow>{{"-(", true, 1},
                                                           {"-/", false, 1},
                                                           {"1-2-3 ", true, 5},
                                                           {"--5", true, 3},
                                                           {"1-2.5", true, 5},
                                                           {"..", false, 1},
                                                           {"-", false, 1}}) {
    Reader r = reader_of(row.in);
    EXPECT_EQ(Number::skip(r, false), row.ok) << row.in;
    EXPECT_EQ(r.offset, row.end) << row.in;
  }
}

TEST(Name, Table) {
  struct Row {
    std::string in;
    std::string name;
    size_t end;
  };
  // An escape needs two hexadecimal digits after the #; otherwise the # stays as it is, as in
  // "A#2" and "A#2G". In "/##41" the first # is followed by "#4" and is kept, then #41 decodes to
  // A, giving "#A". The cursor counts source bytes, so "/A#20B" ends at 6 although the name has
  // three characters.
  const Row rows[] = {
      {"/Type ", "Type", 5},      {"/ ", "", 1},       {"/", "", 1},
      {"/Name/Other", "Name", 5}, {"/Na(me", "Na", 3}, {"/A#20B", "A B", 6},
      {"/#41#42", "AB", 7},       {"/A#4a", "AJ", 5},  {"/A#2", "A#2", 4},
      {"/A#2G", "A#2G", 5},       {"/##41", "#A", 5},  {"/A#00", std::string("A\0", 2), 5},
  };
  for (const auto& row : rows) {
    Reader r = reader_of(row.in);
    auto n = Name::read(r, kDetached);
    ASSERT_TRUE(n) << row.in;
    EXPECT_EQ(n->bytes_text(), row.name) << row.in;
    EXPECT_EQ(r.offset, row.end) << row.in;
  }
  // from_text decodes escapes just as the reader does: 0x4A is J, so both spellings are one key.
  EXPECT_EQ(Name::from_text("A#4A"), Name::from_text("AJ"));
  // Without the slash the read fails and the cursor stays at 0, which is what lets skip_name_like
  // start on the same reader and take the four letters up to the space.
  Reader bare = reader_of("Type ");
  EXPECT_FALSE(Name::read(bare, kDetached));
  EXPECT_EQ(bare.offset, 0u);
  EXPECT_TRUE(skip_name_like(bare, false));
  EXPECT_EQ(bare.offset, 4u);
  Reader bracket = reader_of("[");
  EXPECT_FALSE(skip_name_like(bracket, false));
  // A lone 0xFF cannot be valid UTF-8, so as_str() gives the placeholder, while the valid two-byte
  // sequence c3 a9 comes back unchanged.
  EXPECT_EQ(Name::from_text("\xff").as_str(), "{non-ascii key}");
  EXPECT_EQ(Name::from_text("\xc3\xa9").as_str(), "\xc3\xa9");
  // 23 bytes is the longest name kept inside the object; the 24th moves it to the heap. The
  // comparison after that shows that the contents survive the change of storage.
  Name n23 = Name::from_text(std::string(23, 'x')), n24 = Name::from_text(std::string(24, 'x'));
  EXPECT_FALSE(n23.on_heap());
  EXPECT_TRUE(n24.on_heap());
  EXPECT_EQ(n24, std::string_view(std::string(24, 'x')));
}

TEST(String, Table) {
  struct Row {
    std::string in;
    // Empty when the closing delimiter is missing. The cursor is then expected at the end of the
    // input, not back at the start: "(abc" ends at 4.
    std::optional<std::string> out;
    size_t end;
  };
  // Each CR, LF or CR LF becomes one newline, so "\r\r\n\n\r" counts as four. A backslash before a
  // line end removes that one line end only. Octal escapes take at most three digits and keep the
  // low byte: \400 is 256 and gives 0, \777 is 511 and gives 0xFF, and "\4000" is \400 followed by
  // a plain "0". An unknown escape just loses its backslash.
  const Row rows[] = {
      {"(abc)", "abc", 5},
      {"()", "", 2},
      {"(a(b)c)", "a(b)c", 7},
      {"(a\\)b)", "a)b", 6},
      {"(a\\\\)", "a\\", 5},
      {"(a\r\nb)", "a\nb", 6},
      {"(a\rb)", "a\nb", 5},
      {"(a\n\n\nb)", "a\n\n\nb", 7},
      {"(a\r\r\n\n\rb)", "a\n\n\n\nb", 9},
      {"(a\\\r\nb)", "ab", 7},
      {"(a\\\n\nb)", "a\nb", 7},
      {"(\\101)", "A", 6},
      {"(\\0053)", "\0053", 7},
      {"(\\7)", "\7", 4},
      {"(\\12x)", "\nx", 6},
      {"(a\\400b)", std::string("a\0b", 3), 8},
      {"(\\777)", "\xFF", 6},
      {"(\\4000)", std::string(1, '\0') + "0", 7},
      {"(\\q)", "q", 4},
      {"(\\8)", "8", 4},
      {"(abc", std::nullopt, 4},
      {"<48656C6C6F>", "Hello", 12},
      {"<48 65 6c 6C 6f>", "Hello", 16},
      {"<414>", "A@", 5},
      {"<>", "", 2},
      {"<4G>", "", 4},
      {"<4142", std::nullopt, 5},
  };
  // In the hexadecimal rows an odd last digit is completed with 0, so "<414>" gives 0x41 0x40, or
  // "A@". A digit that is not hexadecimal still yields a string, an empty one, with the cursor
  // after the closing bracket.
  for (const auto& row : rows) {
    Reader r = reader_of(row.in);
    auto s = String::read(r, kDetached);
    ASSERT_EQ(s.has_value(), row.out.has_value()) << row.in;
    EXPECT_EQ(r.offset, row.end) << row.in;
    if (s) {
      EXPECT_EQ(s->text(), *row.out) << row.in;
    }
  }
  // Skipping balances the inner parentheses to reach 7, and later accepts "<zz>" although its
  // contents are not hexadecimal.
  Reader skip = reader_of("(a(b)c) <zz>");
  EXPECT_TRUE(String::skip(skip, false));
  EXPECT_EQ(skip.offset, 7u);
  skip.skip_white_spaces();
  EXPECT_TRUE(String::skip(skip, false));
}

TEST(Object, Dispatch) {
  struct Row {
    std::string in;
    std::optional<Object::Kind> kind;
    size_t end;
    bool own_value = false;  // read as an indirect object's value
  };
  // The first own_value row has no /Length, yet the stream is read through "endstream" at 36. In
  // the second no "stream" follows, so the result is a dictionary, and the cursor has already
  // passed the blanks and the comment to stand on /B at 15. Read as an ordinary value, the same
  // kind of text stops right after ">>" at 8. Unknown words such as "bar" and "endobj" are
  // consumed as null.
  const Row rows[] = {
      {"12 0 R", Object::Kind::Number, 2},
      {"<<", std::nullopt, 0},
      {"<", std::nullopt, 0},
      {"<</A 1>>  % c\n stream\r\nxyz\nendstream", Object::Kind::Stream, 36, true},
      {"<</A 1>>  % c\n /B", Object::Kind::Dict, 15, true},
      // Elsewhere "stream" and its data are the next tokens.
      {"<</A 1>>  % c\n stream\r\nxyz\nendstream", Object::Kind::Dict, 8},
      {"truex", Object::Kind::Boolean, 4},
      {"tru", std::nullopt, 0},
      {"nul", std::nullopt, 0},
      {"foo", std::nullopt, 0},  // f, t, n start only their keywords
      {"bar", Object::Kind::Null, 3},
      {"endobj", Object::Kind::Null, 6},
      {"}", std::nullopt, 0},
      {"-/", Object::Kind::Number, 1},
      {".", Object::Kind::Number, 1},
      {"+", std::nullopt, 0},
      {"null", Object::Kind::Null, 4},
      {"[1 (a) /B]", Object::Kind::Array, 10},
  };
  for (const auto& row : rows) {
    Reader r = reader_of(row.in);
    // The switch is a field of the Reader, not an argument, so it has to be set before the read.
    r.own_value = row.own_value;
    auto o = Object::read(r, kDetached);
    ASSERT_EQ(o.has_value(), row.kind.has_value()) << row.in;
    if (o) {
      // The cursor is compared for successful rows only; the end given for a failing row is not
      // checked.
      EXPECT_EQ(o->kind(), *row.kind) << row.in;
      EXPECT_EQ(r.offset, row.end) << row.in;
    }
  }
  // An indirect object's value is its own (what it holds is read as the
  // bare-word rows show, a value on its own as the rows above).
  const std::string_view stream = "7 0 obj <</Length 2>>stream\nab\nendstream endobj";
  Reader indirect = reader_of(stream);
  auto io = IndirectObject<Object>::read(indirect, kDetached);
  ASSERT_TRUE(io);
  EXPECT_EQ(io->value.kind(), Object::Kind::Stream);
  EXPECT_EQ(indirect.offset, stream.size());
  // IndirectObject::read must leave the switch off, or a later dictionary read from the same
  // Reader could take a following "stream" as its own data.
  EXPECT_FALSE(indirect.own_value);
  Reader lit = reader_of("(a\\)b)");
  EXPECT_TRUE(Object::skip(lit, false));
  // The input ends on the backslash itself, so there is no escaped byte to step over and the skip
  // has to report failure.
  Reader cut = reader_of("(ab\\");
  EXPECT_FALSE(Object::skip(cut, false));
  EXPECT_FALSE(dict_or_stream(Object(Name::from_text("X"))));
}

TEST(Object, NestingLimit) {
  for (int depth : {256, 257}) {
    // A new sink for each depth keeps the warning raised at 257 apart from the result at 256.
    CaptureSink sink(Level::Warn);
    std::string s = std::string(depth, '[') + std::string(depth, ']');
    Reader r = reader_of(s);
    auto o = Object::read(r, kDetached);
    EXPECT_EQ(o.has_value(), depth == 256) << depth;
    // The depth counter lives on the Reader and must return to 0 after the aborted read as well as
    // the complete one; otherwise later reads would have fewer levels left.
    EXPECT_EQ(r.depth, 0);
    EXPECT_EQ(sink.contains(Level::Warn, "Inline object nesting depth exceeds 256, aborting"),
              depth == 257);
    // Skipping obeys the same limit as reading, shown on a Reader of its own because the first one
    // has moved.
    Reader sk = reader_of(s);
    EXPECT_EQ(Object::skip(sk, false), depth == 256) << depth;
  }
  // Nested dictionaries are guarded alike, and their lookups count afresh.
  std::string d;
  for (int i = 0; i < 300; ++i) d += "<</A ";
  for (int i = 0; i < 300; ++i) d += ">>";
  Reader r = reader_of(d);
  EXPECT_FALSE(Object::read(r, kDetached));
}

TEST(Dict, Lookups) {
  ReaderContext shared = ReaderContext::create(XRef::dummy(), false);
  // The Reader is gone by the time the returned dictionary is queried, so lookups cannot depend on
  // it. The literals passed in outlive both.
  auto read = [&](std::string_view s, const ReaderContext& c) {
    Reader r = reader_of(s);
    return Dict::read(r, c);
  };
  auto empty = read("<< >>", kDetached);
  ASSERT_TRUE(empty);
  // data() covers the delimiters too: "<< >>" is five bytes, though there are no entries.
  EXPECT_EQ(empty->data().size(), 5u);
  EXPECT_EQ(empty->len(), 0u);

  auto d = read("<< /Type /Page /Count 3 % c\n /Kids [1 0 R] >>", kDetached);
  ASSERT_TRUE(d);
  EXPECT_EQ(d->get<Name>("Type"), Name::from_text("Page"));
  EXPECT_EQ(d->get<int32_t>("Count"), 3);
  // Asking for the wrong type gives nothing, the same answer as for a missing key; no conversion
  // is tried.
  EXPECT_FALSE(d->get<Name>("Count"));
  EXPECT_FALSE(d->get<int32_t>("Missing"));

  // Dict::read expects the cursor to be on "<<" already and does not pass over a leading space.
  Reader space = reader_of(" << >>");
  EXPECT_FALSE(Dict::read(space, kDetached));

  // A key whose value is a bare word (here a length run into a stray byte)
  // is dropped and the rest read, outside content streams.
  auto bare = read("<< /Length 221\x17 /N 8 /F 4x9 >>", kDetached);
  ASSERT_TRUE(bare);
  // Both /Length and /F are dropped, which leaves only /N.
  EXPECT_EQ(bare->keys().size(), 1u);
  EXPECT_EQ(bare->get<int32_t>("N"), 8);
  EXPECT_FALSE(read("<< /Length 221\x17 /N 8 >>", ReaderContext::detached(true)));

  auto dup = read("<< /A 1 /A 2 >>", kDetached);
  // The later entry replaces the earlier one, and the key is counted once.
  EXPECT_EQ(dup->get<int32_t>("A"), 2);
  EXPECT_EQ(dup->keys().size(), 1u);

  auto ref = read("<< /A 1 0 R >>", shared);
  EXPECT_FALSE(ref->get<int32_t>("A"));  // resolves (to nothing), never 1
  // get_ref and get_raw show the reference itself, whereas get follows it. The last lookups of
  // this group find the same split in a content stream context.
  EXPECT_EQ(ref->get_ref("A"), (ObjRef{1, 0}));
  EXPECT_TRUE(ref->get_raw<Object>("A")->is_ref());
  ReaderContext content = ReaderContext::detached(true);
  auto in_content = read("<< /A 1 0 R >>", content);
  ASSERT_TRUE(in_content);
  EXPECT_FALSE(in_content->get<int32_t>("A"));
  EXPECT_EQ(in_content->get_ref("A"), (ObjRef{1, 0}));

  // /A takes the first number, and the 0 left before /B is passed over. A stray value before the
  // first key is tolerated in the same way, but only in file syntax: read_inner with the content
  // context refuses it.
  auto stray = read("<< /A 1 0 /B 2 >>", kDetached);
  EXPECT_EQ(stray->get<int32_t>("A"), 1);
  EXPECT_EQ(stray->get<int32_t>("B"), 2);
  EXPECT_EQ(read("<< 5 /A 1 >>", kDetached)->get<int32_t>("A"), 1);
  Reader inl = reader_of("5 /W 1 ID");
  EXPECT_FALSE(Dict::read_inner(inl, content, "", "ID"));
  // A key with no value makes the whole dictionary fail, as does a missing ">>".
  EXPECT_FALSE(read("<< /A >>", kDetached));
  EXPECT_FALSE(read("<< /A", kDetached));

  // Names pair up strictly in order: the first key, with 0x79 decoded to y, takes /X as its value,
  // the lone slash is then a key whose value is 1, and /N holds null.
  auto esc = read("<< /T#79pe /X / 1 /N null >>", kDetached);
  EXPECT_TRUE(esc->contains_key("Type"));
  EXPECT_FALSE(esc->contains_key("type"));
  EXPECT_EQ(esc->get<int32_t>(""), 1);
  // A null entry still counts as present. It can be fetched as an Object, but not as a Dict.
  EXPECT_TRUE(esc->contains_key("N"));
  EXPECT_TRUE(esc->get<Object>("N")->is_null());
  EXPECT_FALSE(esc->get<Dict>("N"));

  // An inline image's dictionary has no "<<" and ends at the word ID. The body keeps the leading
  // space and ID itself, but not " rest".
  Reader img = reader_of(" /W 4 /H 2 /BPC 8 /CS /G ID rest");
  auto inline_dict = Dict::read_inner(img, content, "", "ID");
  ASSERT_TRUE(inline_dict.has_value());
  EXPECT_EQ(as_text(inline_dict->data()), " /W 4 /H 2 /BPC 8 /CS /G ID");
  EXPECT_EQ(inline_dict->get<int32_t>("H"), 2);

  Dict e1 = Dict::empty(), e2 = Dict::empty();
  // same_body is not a comparison of contents: two separately made empty dictionaries are told
  // apart.
  EXPECT_FALSE(e1.same_body(e2));
  EXPECT_TRUE(e1.keys().empty());
  EXPECT_FALSE(e1.get<Object>("A"));
}

TEST(Dict, EntriesOrderAndDebugForm) {
  Reader r = reader_of("<< /b 1 /B 2 /Ab 3 /A 4 /R 7 0 R >>");
  auto d = Dict::read(r, kDetached);
  ASSERT_TRUE(d);
  auto it = d->entries();
  std::vector<std::string> keys;
  while (auto e = it.next()) keys.emplace_back(e->first.bytes_text());
  // Entries come out in byte order of the key, not in file order. Capitals precede small letters,
  // so "b" is last although it was written first.
  EXPECT_EQ(keys, (std::vector<std::string>{"A", "Ab", "B", "R", "b"}));

  Reader one = reader_of("<< /A 1 >>");
  EXPECT_EQ(debug_string(*Dict::read(one, kDetached)), "Dict { \"A\": Number(Integer(1)) }");
  Reader ref = reader_of("<< /R 7 0 R >>");
  EXPECT_EQ(debug_string(*Dict::read(ref, kDetached)),
            "Dict { \"R\": ObjRef { obj_number: 7, gen_number: 0 } }");
  EXPECT_EQ(debug_string(Dict::empty()), "Dict");
  Reader bad = reader_of("<< /A 1 >>");
  // The second argument asks for the indented form, which puts a comma after the last entry too.
  EXPECT_EQ(debug_string(*Dict::read(bad, kDetached), true),
            "Dict {\n    \"A\": Number(Integer(1)),\n}");
}

TEST(Array, IteratorsAndTypedReaders) {
  CaptureSink sink(Level::Warn);
  auto arr = [](std::string_view s, const ReaderContext& c = kDetached) {
    Reader r = reader_of(s);
    return Array::read(r, c);
  };
  auto empty = arr("[]");
  ASSERT_TRUE(empty);
  // An array's data() leaves its brackets out, unlike that of a dictionary read from "<< >>",
  // which includes the delimiters.
  EXPECT_TRUE(empty->data().empty());
  EXPECT_FALSE(empty->raw_iter().next());

  auto commented = arr("[1 % two\n 2]");
  EXPECT_EQ(commented->collect<int32_t>(), (std::vector<int32_t>{1, 2}));
  Reader open = reader_of("[1 2 3");
  EXPECT_FALSE(Array::read(open, kDetached));
  // An unclosed array puts the cursor back at its start, whereas an unclosed string leaves it at
  // the end.
  EXPECT_EQ(open.offset, 0u);

  auto refs = arr("[1 0 R 2]");
  auto raw = refs->raw_iter();
  // "1 0 R" is one element and is handed over unresolved, so the next element is 2.
  EXPECT_TRUE(raw.next()->is_ref());
  EXPECT_EQ(raw.next()->as_direct()->as_number()->integer_value(), 2);
  EXPECT_FALSE(raw.next());

  auto mixed = arr("[1 /A 2]");
  auto flex = mixed->flex_iter();
  EXPECT_EQ(flex.next<float>(), 1.0f);
  // A type that does not match leaves the iterator where it is. The second attempt fails alike,
  // and the name can then still be taken.
  EXPECT_FALSE(flex.next<float>());
  EXPECT_FALSE(flex.next<float>());
  EXPECT_EQ(flex.next<Name>(), Name::from_text("A"));
  EXPECT_EQ(flex.next<float>(), 2.0f);
  // collect stops at the first element of another type, so the 2 behind /A is not picked up.
  EXPECT_EQ(mixed->collect<float>().size(), 1u);

  using F2 = std::array<float, 2>;
  auto fixed = [&](std::string_view s) {
    Reader r = reader_of(s);
    return read_value<F2>(r, kDetached);
  };
  EXPECT_EQ(fixed("[1 2]"), (F2{1, 2}));
  EXPECT_FALSE(sink.contains("found excess elements in array"));
  // Only a further element that reads as a float counts as excess: /X is ignored without a
  // warning, while the 3 in "[1 2 3]" refuses the whole array. That case comes last because the
  // sink keeps its records for the rest of the test.
  EXPECT_EQ(fixed("[1 2 /X]"), (F2{1, 2}));
  EXPECT_FALSE(fixed("[1]"));
  EXPECT_FALSE(sink.contains("found excess elements in array"));
  EXPECT_FALSE(fixed("[1 2 3]"));
  EXPECT_TRUE(sink.contains(Level::Warn, "found excess elements in array"));

  Reader sv = reader_of("[1 2 3 4 5 /x]");
  auto small = read_value<SmallVec<uint16_t, 4>>(sv, kDetached);
  ASSERT_TRUE(small);
  // The 4 in SmallVec is not a limit, as five elements fit. Reading ends at /x, which is no
  // number.
  EXPECT_EQ(small->size(), 5u);

  using T2 = std::tuple<uint32_t, Array>;
  // A tuple is read from consecutive tokens, without brackets around them.
  Reader t = reader_of("3 [1 2]");
  auto tup = read_value<T2>(t, kDetached);
  ASSERT_TRUE(tup);
  EXPECT_EQ(std::get<0>(*tup), 3u);
  Reader bad = reader_of("3 4 5");
  EXPECT_FALSE(read_value<T2>(bad, kDetached));
  // The 3 was read before the second member failed on 4, and the cursor stays there, past the 3
  // and its space.
  EXPECT_EQ(bad.offset, 2u);
  auto widths = arr("[3 4 5]");
  auto wit = widths->flex_iter();
  // Unlike the plain read, the iterator returns to the 3 when the tuple fails. The next tuple can
  // therefore take 3, 4 and 5, which the check of its last member confirms.
  EXPECT_FALSE(wit.next<T2>());
  auto range = wit.next<std::tuple<uint32_t, uint32_t, float>>();
  ASSERT_TRUE(range);
  EXPECT_EQ(std::get<2>(*range), 5.0f);

  EXPECT_EQ(debug_string(*arr("[1 (a) 2 0 R]")),
            "[Number(Integer(1)), String(\"a\"), ObjRef { obj_number: 2, gen_number: 0 }]");

  // A bare word among the elements (a number run into letters, a stray
  // byte) reads as null in its place, as a widths array must keep its
  // positions; typed readers stop there as at any null. Not in a content
  // stream, where it ends the array.
  struct Bare {
    std::string_view text;
    std::optional<std::string_view> elements;
    // What collect<int32_t> is expected to return. It stops at the null, so "[1 4x9 2]" gives just
    // 1 although 2 keeps its place in the array.
    std::vector<int32_t> numbers;
    bool in_content = false;
  };
  for (const Bare& row : {
           Bare{"[1 4x9 2]", "[Number(Integer(1)), Null(Null), Number(Integer(2))]", {1}},
           Bare{"[1 \x17 2 0 R x]",
                "[Number(Integer(1)), Null(Null), ObjRef { obj_number: 2, gen_number: 0 }, "
                "Null(Null)]",
                {1}},
           Bare{"[4x9]", "[Null(Null)]", {}},
           Bare{"[1 4x9 2]", std::nullopt, {}, true},
       }) {
    auto a = arr(row.text, ReaderContext::detached(row.in_content));
    ASSERT_EQ(a.has_value(), row.elements.has_value()) << row.text;
    if (a) {
      EXPECT_EQ(debug_string(*a), *row.elements) << row.text;
      EXPECT_EQ(a->collect<int32_t>(), row.numbers) << row.text;
    }
  }
  EXPECT_TRUE(sink.contains(Level::Warn, "a bare word passed over"));
}

// The bare-word rows the editable model's grammar is tested on: this model
// passes the same words over and refuses the same dictionaries.
TEST(Dict, BareWordsAsBothModelsReadThem) {
  for (const auto& row : test_support::kBareWordDicts) {
    Reader r = reader_of(row.dict);
    auto d = Dict::read(r, kDetached);
    ASSERT_EQ(d.has_value(), row.keys.has_value()) << row.dict;
    if (!d) continue;
    // Keys are joined with single spaces in the iterator's order, so the table has to list them in
    // byte order.
    std::string keys;
    auto it = d->entries();
    while (auto e = it.next()) {
      keys += (keys.empty() ? "" : " ") + std::string(e->first.bytes_text());
      const auto* value = e->second.as_direct();
      // A dictionary entry cannot be a stream, so a stray word "stream" after an inner dictionary
      // must not turn it into one.
      EXPECT_FALSE(value && value->as_stream()) << row.dict;
    }
    EXPECT_EQ(keys, *row.keys) << row.dict;
  }
  for (const auto& row : test_support::kBareWordArrays) {
    Reader r = reader_of(row.array);
    auto a = Array::read(r, kDetached);
    ASSERT_TRUE(a) << row.array;
    std::string elements;
    auto it = a->raw_iter();
    while (auto e = it.next()) {
      elements += elements.empty() ? "" : " ";
      // The reference test has to come first, since the later branches use as_direct() as a
      // pointer. Any element that is not a reference, number, dictionary or null is written as
      // "?".
      if (const ObjRef* ref = e->as_ref())
        elements += std::to_string(ref->obj_number) + " " + std::to_string(ref->gen_number) + " R";
      else if (const Number* n = e->as_direct()->as_number())
        elements += std::to_string(n->as_i64());
      else if (e->as_direct()->as_dict())
        elements += "<<>>";
      else
        elements += e->as_direct()->is_null() ? "null" : "?";
    }
    EXPECT_EQ(elements, row.elements) << row.array;
  }
}

TEST(Rect, ThroughF32AndNormalised) {
  struct Row {
    std::string in;
    std::optional<Rect> out;
  };
  // Corners are sorted, so "[10 20 0 5]" becomes 0, 5, 10, 20, and a fifth number is ignored.
  // Values pass through a float on the way, which is why 0.1 is expected as 0.10000000149011612.
  const Row rows[] = {
      {"[10 20 0 5]", Rect{0, 5, 10, 20}},
      {"[0 0 612 792 1]", Rect{0, 0, 612, 792}},
      {"[0 0 612]", std::nullopt},
      {"[]", std::nullopt},
      {"[0.1 0 1 1]", Rect{0.10000000149011612, 0, 1, 1}},
  };
  for (const auto& row : rows) {
    Reader r = reader_of(row.in);
    EXPECT_EQ(Rect::read(r, kDetached), row.out) << row.in;
    // The cursor ends behind the closing bracket even when too few numbers make the rectangle
    // fail.
    EXPECT_EQ(r.offset, row.in.size()) << row.in;
  }
}

TEST(Reference, ReadSkipAndMaybeRef) {
  Reader a = reader_of("12 0 R");
  auto m = MaybeRef<int32_t>::read(a, kDetached);
  ASSERT_TRUE(m && m->is_ref());
  EXPECT_EQ(*m->as_ref(), (ObjRef{12, 0}));
  EXPECT_EQ(a.offset, 6u);
  // The first two integers look like a reference, but "obj" follows in place of R. The attempt is
  // undone and only 12 is taken, which leaves the cursor at 2.
  Reader b = reader_of("12 0 obj");
  auto d = MaybeRef<int32_t>::read(b, kDetached);
  ASSERT_TRUE(d && !d->is_ref());
  EXPECT_EQ(b.offset, 2u);
  // Reading wants white space before the R, while skipping does not. Skipping does not check the
  // range either, so the object number below, too big for int32_t, passes.
  Reader c = reader_of("1 0R");
  EXPECT_FALSE(ObjRef::read(c, kDetached));
  c.offset = 0;
  EXPECT_TRUE(ObjRef::skip(c, false));
  Reader big = reader_of("99999999999 0 R");
  EXPECT_TRUE(ObjRef::skip(big, false));
  Reader real = reader_of("1.5 0 R");  // a real names no object, truncated or not
  EXPECT_FALSE(ObjRef::read(real, kDetached));
  // A comment between the numbers spoils a reference but is allowed in an object header.
  Reader comment = reader_of("1 %c\n0 R");
  EXPECT_FALSE(ObjRef::read(comment, kDetached));
  Reader header = reader_of("1 %c\n0 %c\nobj");
  EXPECT_EQ(ObjectIdentifier::read(header, kDetached), (ObjectIdentifier{1, 0}));

  struct Row {
    std::string in;
    size_t end;
  };
  // "endobj" is consumed along with the blanks and comments before it when it is there. When it is
  // missing the object is still accepted, and the cursor stays right after the value, at 10.
  for (const Row& row :
       std::initializer_list<Row>{{"7 0 obj 42", 10},
                                  {"7 0 obj 42 endobj", 17},
                                  {"7 0 obj 42 % x\nendobj", 21},
                                  // A value run into "endobj", as other readers read it.
                                  {"7 0 obj\n42endobj", 16}}) {
    Reader r = reader_of(row.in);
    auto io = IndirectObject<int32_t>::read(r, kDetached);
    ASSERT_TRUE(io) << row.in;
    EXPECT_EQ(io->id, (ObjectIdentifier{7, 0}));
    EXPECT_EQ(io->value, 42);
    EXPECT_EQ(r.offset, row.end) << row.in;
  }
  Reader glued = reader_of("7 0 obj 4x2endobj");
  EXPECT_FALSE(IndirectObject<int32_t>::read(glued, kDetached));
  // The cursor is left at the start of the bad value, behind "7 0 obj ".
  EXPECT_EQ(glued.offset, 8u);
  Reader neg = reader_of("-3 0 obj 1");
  EXPECT_EQ(IndirectObject<int32_t>::read(neg, kDetached)->id.obj_number, -3);
}

TEST(Context, CopyOnWrite) {
  ReaderContext a = ReaderContext::create(XRef::dummy(), false);
  // Copying shares the data; the first change made through b must give it data of its own. The
  // checks on a confirm that none of the three changes leaked back.
  ReaderContext b = a;
  EXPECT_TRUE(a.shares_data_with(b));
  b.set_current_object_id({5, 0});
  b.push({5, 0});
  b.set_decryption_suppressed(true);
  EXPECT_FALSE(a.shares_data_with(b));
  EXPECT_FALSE(a.current_object_id());
  EXPECT_EQ(a.stack_len(), 0u);
  EXPECT_FALSE(a.decryption_suppressed());
  EXPECT_EQ(b.current_object_id(), (ObjectIdentifier{5, 0}));
  ReaderContext det = ReaderContext::detached(true);
  // A detached context silently ignores the object id. Its xref() can still be called and answers
  // as an empty table.
  det.set_current_object_id({1, 0});
  EXPECT_FALSE(det.current_object_id());
  EXPECT_EQ(det.xref().len(), 0u);
  EXPECT_FALSE(det.xref().root_id());
  EXPECT_EQ(det.xref().metadata(), nullptr);
}

TEST(Trivia, WhiteSpaceAndComments) {
  // Comments ending in CR LF and in LF alternate with blanks, so the skipping has to repeat until
  // neither is found.
  Reader r = reader_of("%a\r\n%b\n  /X");
  r.skip_white_spaces_and_comments();
  EXPECT_EQ(r.cur(), '/');
  Reader end = reader_of("  % trailing");
  end.skip_white_spaces_and_comments();
  EXPECT_TRUE(end.at_end());
  // The length is given because a C string would end at the NUL. read_white_space refuses NUL,
  // while the general skipping passes over it and stops at the x.
  Reader nul = reader_of(std::string_view("\0x", 2));
  EXPECT_FALSE(nul.read_white_space());
  nul.skip_white_spaces_and_comments();
  EXPECT_EQ(nul.offset, 1u);
  // One call takes one white-space unit: CR LF counts as a single unit, but LF CR does not, so the
  // CR stays unread.
  for (auto [in, n] : {std::pair{"\r\n", 2u}, {"\r", 1u}, {"\n\r", 1u}}) {
    Reader w = reader_of(in);
    EXPECT_TRUE(w.read_white_space());
    EXPECT_EQ(w.offset, n);
  }
  // A tag matches as a prefix, with no check that the word ends there. Input shorter than the tag
  // fails without moving the cursor.
  Reader tag = reader_of("streamX");
  EXPECT_TRUE(tag.forward_tag("stream"));
  EXPECT_EQ(tag.cur(), 'X');
  Reader cut = reader_of("strea");
  EXPECT_FALSE(cut.forward_tag("stream"));
  EXPECT_EQ(cut.offset, 0u);
}

TEST(Date, Table) {
  const std::string d14 = "D:20230415103000";
  struct Row {
    std::string in;
    std::optional<DateTime> out;
  };
  // Missing months and days become 1 and missing times 0. In "D:20231345" month 13 is refused, and
  // everything after the year falls back to its default. In "D:2023-04-15" the minus after the
  // year starts a zone offset, hence -4 hours. The final flag is also true for Z, and for the odd
  // digit left over in "D:2023041", but false when the text ends cleanly after a field.
  const Row rows[] = {
      {d14 + "+02'00'", DateTime{2023, 4, 15, 10, 30, 0, 2, 0, true}},
      {d14 + "-05'30'", DateTime{2023, 4, 15, 10, 30, 0, -5, 30, true}},
      {d14 + "Z", DateTime{2023, 4, 15, 10, 30, 0, 0, 0, true}},
      {d14, DateTime{2023, 4, 15, 10, 30, 0, 0, 0, false}},
      {"D:2023", DateTime{2023, 1, 1, 0, 0, 0, 0, 0, false}},
      {"D:202304", DateTime{2023, 4, 1, 0, 0, 0, 0, 0, false}},
      {"20230415103000", std::nullopt},
      {"D:23", std::nullopt},
      {"D:ABCD", std::nullopt},
      {"D:20231345", DateTime{2023, 1, 1, 0, 0, 0, 0, 0, false}},
      {"D:2023041510+01", DateTime{2023, 4, 15, 10, 0, 0, 1, 0, true}},
      {"D:2023-04-15", DateTime{2023, 1, 1, 0, 0, 0, -4, 0, true}},
      {d14 + "+0530", DateTime{2023, 4, 15, 10, 30, 0, 5, 30, true}},
      {"D:2023041", DateTime{2023, 4, 1, 0, 0, 0, 0, 0, true}},
  };
  for (const auto& row : rows) EXPECT_EQ(DateTime::from_bytes(as_bytes(row.in)), row.out) << row.in;
}
