/*
 * Exercises the content editor from bytes to operations and back: decoding with its nesting limit,
 * removing operations, encoding with inline images, matrix arithmetic, compression and cutting
 * inline images out of raw bytes. Most tests are tables of inputs and wanted results, with small
 * helpers that reduce a decoded stream to a short string so that a failing row can be read at
 * once. Round trips compare operations rather than bytes, because the encoder settles spacing and
 * number forms its own way.
 */
#include "pdf-manip/content_editor.hpp"

#include <gtest/gtest.h>

#include "doc.hpp"
#include "mardo/writer.hpp"

namespace pdf_manip::content_editor {
namespace {

using manip_test::as_bytes;
using manip_test::text;
using tarnwick_mardo::Array;
using tarnwick_mardo::Dictionary;
using tarnwick_mardo::Stream;

// Folds success and failure into one string, so a single table column can hold either an operation
// count or the exact error text.
std::string decode_result(std::string_view content) {
  auto e = ContentEditor::from_stream(as_bytes(content));
  if (!e) return "error: " + error::to_string(e.error());
  return std::to_string(e->operations.size()) + " ops";
}

std::string ops(const ContentEditor& e) {
  std::string out;
  for (const Operation& op : e.operations) out += (out.empty() ? "" : ",") + op.op;
  return out;
}

// A failed decode is recorded as a test failure but still gives an empty editor, so the calling
// test goes on instead of reading a result that is not there.
ContentEditor editor(std::string_view content) {
  auto e = ContentEditor::from_stream(as_bytes(content));
  EXPECT_TRUE(e) << content;
  return e ? std::move(*e) : ContentEditor{};
}

TEST(ContentEditor, BracketGuard) {
  // 64 open brackets are the deepest nesting accepted; the second row wraps one more pair around
  // them and is refused. Rows with 70 brackets that still decode show that those brackets were not
  // counted.
  const std::string open64(64, '['), close64(64, ']');
  const std::string nesting = "rejected: array nesting too deep";
  const std::vector<std::pair<std::string, std::string>> rows = {
      {open64 + close64 + " TJ", "1 ops"},
      {"[" + open64 + close64 + "] TJ", "error: content stream " + nesting},
      // "]" before any "[" cannot buy headroom for later ones.
      {"]]] " + std::string(65, '[') + " TJ", "error: content stream " + nesting},
      // Brackets inside strings, comments and inline-image data open no array.
      {"(" + std::string(70, '[') + ") Tj", "1 ops"},
      {"(a\\) " + std::string(70, '[') + ") Tj", "1 ops"},
      {"((" + std::string(70, '[') + ")) Tj", "1 ops"},
      {"<" + std::string(70, '[') + "> Tj",
       "error: content decode: couldn't parse input: invalid content stream"},
      {"% " + std::string(70, '[') + "\n0 g", "1 ops"},
      {"BI /W 70 /H 1 /BPC 8 /CS /DeviceGray ID " + std::string(70, '[') + " EI", "1 ops"},
      // A dictionary's "<<" opens no hex string that could hide the brackets after it.
      {"/P <</A 1>> BDC " + std::string(65, '[') + " TJ", "error: content stream " + nesting},
      // A string closed early leaves the rest counted.
      {"(a) " + std::string(65, '[') + " TJ", "error: content stream " + nesting},
      {"q ) Q", "error: content decode: couldn't parse input: invalid content stream"},
      {"", "0 ops"},
  };
  for (const auto& [in, want] : rows) EXPECT_EQ(decode_result(in), want) << in.substr(0, 80);
}

TEST(ContentEditor, RemoveRange) {
  struct Row {
    std::size_t start, end;
    std::string want;
  };
  // The five operations have indexes 0 to 4 and the end is exclusive: 1 to 3 takes out cm and re.
  // An end past the last operation is cut back to it, while an empty range or a start at 5 or
  // beyond removes nothing.
  const std::vector<Row> rows = {
      {1, 3, "q,f,Q"},        {4, 4, "q,cm,re,f,Q"}, {5, 9, "q,cm,re,f,Q"},
      {9, 12, "q,cm,re,f,Q"}, {3, 99, "q,cm,re"},    {0, 5, ""},
      {2, 2, "q,cm,re,f,Q"},
  };
  for (const Row& r : rows) {
    ContentEditor e = editor("q 1 0 0 1 0 0 cm 0 0 1 1 re f Q");
    e.remove_range(r.start, r.end);
    EXPECT_EQ(ops(e), r.want) << r.start << ".." << r.end;
  }
}

TEST(ContentEditor, EncodeWithoutImagesIsTheContentEncoder) {
  const std::string content = "q 2 0 0 2 0.5 -1 cm BT /F1 12 Tf [(a\\)) -250 <00ff>] TJ ET Q";
  ContentEditor e = editor(content);
  // The same operations go through the library's own encoder, and the bytes must be equal; the
  // literal below then pins the form itself, with hexadecimal digits in upper case.
  tarnwick_mardo::Content whole{e.operations};
  EXPECT_EQ(*e.encode(), *whole.encode());
  EXPECT_EQ(text(*e.encode()),
            "q\n2 0 0 2 0.5 -1 cm\nBT\n/F1 12 Tf\n[(a\\)) -250<00FF>] TJ\nET\nQ");
}

// Builds an image by hand to pin what each kind of value turns into. Filter and DecodeParms do not
// appear in the output, a nested dictionary and a reference are written as null, and whole floats
// keep one decimal, as in 3.0.
TEST(ContentEditor, EncodeInlineImage) {
  Dictionary d;
  d.set("W", Object(2));
  d.set("H", Object(1));
  d.set("BPC", Object(8));
  d.set("CS", Object("DeviceGray"));
  d.set("Filter", Object("AHx"));
  d.set("X", Object(3.0f));
  d.set("Y", Object(0.5f));
  d.set("Z", Object(-2.0f));
  d.set("D", Object(Dictionary{}));
  d.set("R", Object(ObjectId{4, 0}));
  d.set("A", Object(Array{Object(1), Object("N"), Object::string("s"), Object(true), Object()}));
  d.set("DecodeParms", Object(Dictionary{}));
  std::vector<Object> image;
  image.emplace_back(Stream::make(std::move(d), {'a', 'b'}));
  image.emplace_back(7);  // operands after the stream are not written
  ContentEditor e;
  e.operations = {Operation::make("q", {}), Operation::make("BI", image),
                  Operation::make("BI", {}),  // not an image: an ordinary operation
                  Operation::make("Q", {})};
  EXPECT_EQ(text(*e.encode()),
            "q\nBI\n/W 2\n/H 1\n/BPC 8\n/CS /DeviceGray\n/X 3.0\n/Y 0.5\n/Z -2.0\n/D null\n"
            "/R null\n/A [1 /N (s) true null]\nID ab\nEI\nBI\nQ");

  // Two images in a row, nothing else: each on its own, one line feed between.
  e.operations = {e.operations[1]};
  const std::string one = text(*e.encode());
  e.operations = {e.operations[0], e.operations[0]};
  EXPECT_EQ(text(*e.encode()), one + "\n" + one);
}

TEST(ContentEditor, InlineValuesReadBack) {
  // Names and strings with bytes that cannot stand plainly come back unchanged.
  const std::vector<Object> values = {Object("A B/C#(D)"), Object("plain-name_1"),
                                      Object::string("a(b\\c\rd"), Object::string("bal(an)ced"),
                                      Object(Array{Object(Array{Object(1.25f)})})};
  for (const Object& v : values) {
    // Each value is written alone and then read back as an operand.
    Bytes out;
    write_inline_value(out, v);
    const std::string written = text(out);
    // The added x serves as an operator: decoding yields operations, so a value needs one after it
    // to show up as its operand.
    auto back = tarnwick_mardo::Content::decode(as_bytes(written + " x"));
    ASSERT_TRUE(back) << written;
    EXPECT_EQ(back->operations.at(0).operands.at(0), v) << written;
  }
  // Balanced parentheses need no backslash, so the text stays as it is.
  Bytes out;
  write_inline_value(out, Object::string("bal(an)ced"));
  EXPECT_EQ(text(out), "(bal(an)ced)");
}

TEST(ContentEditor, EncodeDecodeRoundTrip) {
  // The third image holds 3 pixels of 3 bytes, so its data is the 9 bytes from the line feed to
  // the "d". The EI inside them must not end the image. The last row mixes number forms, an
  // escaped name and a reference as operands.
  const std::vector<std::string> contents = {
      "q 1 0 0 1 50 50 cm BT /F1 12 Tf (Hi) Tj ET Q",
      "BI /W 2 /H 2 /BPC 8 /CS /DeviceGray ID abcd EI",
      "q BI /W 3 /H 1 /BPC 8 /CS /RGB /D [1 0] /I true ID \n\r EIabcd EI Q 0 g",
      "/P <</MCID 3 /A [1 2.5 (x)]>> BDC (\\(unbalanced) Tj EMC [(a) -3 <0102>] TJ",
      "1000 0.000001 -0 .5 5. Td /A#20B Do null true false 3 0 R d0",
  };
  for (const std::string& c : contents) {
    ContentEditor e = editor(c);
    auto encoded = e.encode();
    ASSERT_TRUE(encoded);
    ContentEditor again = editor(text(*encoded));
    EXPECT_EQ(again.operations, e.operations) << c;
  }
}

TEST(ContentEditor, Matrices) {
  const auto m = [](std::vector<Object> operands) {
    return extract_matrix(std::span<const Object>(operands));
  };
  // Five operands are too few, and a name among the first six gives no matrix either; a seventh
  // operand is passed over, whatever its type.
  EXPECT_FALSE(m({Object(1), Object(0), Object(0), Object(1), Object(0)}));
  EXPECT_FALSE(m({Object(1), Object(0), Object("x"), Object(1), Object(0), Object(0)}));
  EXPECT_EQ(m({Object(1), Object(0.5f), Object(0), Object(2), Object(3), Object(-4), Object("y")}),
            (Matrix{1, 0.5, 0, 2, 3, -4}));
  // The second applied inside the first: (0,0) -> (10,10) -> (20,20).
  const Matrix ab = multiply_matrix({1, 0, 0, 1, 10, 10}, {2, 0, 0, 2, 0, 0});
  EXPECT_EQ(ab, (Matrix{2, 0, 0, 2, 20, 20}));
  // Distinct factors show a swapped order or index: the first entry is 1*7 + 2*9 = 25, and the
  // fifth is 5*7 + 6*9 + 11 = 100.
  EXPECT_EQ(multiply_matrix({1, 2, 3, 4, 5, 6}, {7, 8, 9, 10, 11, 12}),
            (Matrix{25, 28, 57, 64, 100, 112}));
}

TEST(ContentEditor, CompressFlate) {
  const std::string big(100000, 'q');
  const Bytes z = compress_flate(as_bytes(big));
  ASSERT_LT(z.size(), 1000u);
  EXPECT_EQ(z[0], 0x78);  // zlib header
  // Reading back through the stream's own Flate filter shows that the output is a whole zlib
  // stream and not just a short one.
  Stream s = Stream::make(Dictionary{}, z);
  s.dict.set("Filter", Object("FlateDecode"));
  EXPECT_EQ(text(*s.decompressed_content()), big);
  // Empty input still gives a full stream: 2 bytes of header, 2 for an empty block and 4 of
  // checksum.
  EXPECT_EQ(compress_flate({}).size(), 8u);
}

TEST(StripInlineImages, Table) {
  struct Row {
    std::string in, out;
    std::vector<std::string> removed;
  };
  // A removed image leaves one line feed in its place, so the text on either side does not run
  // together; the blanks around it stay. An image lacking ID or a closing EI is left untouched. A
  // bracket before BI counts as a boundary, a letter does not.
  const std::vector<Row> rows = {
      {"q BI /W 1 ID x EI", "q \n", {"BI /W 1 ID x EI"}},
      {"q BI /W 1 ID x EI Q", "q \n Q", {"BI /W 1 ID x EI"}},
      {"ABI ID x EI", "ABI ID x EI", {}},
      {"q BIT ID x EI", "q BIT ID x EI", {}},
      {"BI /W 1 ID xyz", "BI /W 1 ID xyz", {}},
      {"BI x EI", "BI x EI", {}},
      {"BI", "BI", {}},
      {"BI\nI", "BI\nI", {}},
      // Keywords must stand alone: xEI and EIx inside the data do not end it.
      {"BI ID\nxEI EIx EI\nQ", "\n\nQ", {"BI ID\nxEI EIx EI"}},
      {"BI ID a EI BI ID b EI", "\n \n", {"BI ID a EI", "BI ID b EI"}},
      {"[(a)]BI ID\r\nEI", "[(a)]\n", {"BI ID\r\nEI"}},
      // The scanner knows nothing of strings.
      {"(x BI ID y EI z) Tj", "(x \n z) Tj", {"BI ID y EI"}},
  };
  for (const Row& r : rows) {
    const StrippedContent s = strip_inline_images(as_bytes(r.in));
    EXPECT_EQ(text(s.content), r.out) << r.in;
    std::vector<std::string> removed;
    for (const Bytes& b : s.removed) removed.push_back(text(b));
    EXPECT_EQ(removed, r.removed) << r.in;
  }
}

TEST(ContentEditor, HostileInputEndsQuickly) {
  EXPECT_EQ(decode_result(std::string(1000000, '[')),
            "error: content stream rejected: array nesting too deep");
  // The dictionary claims 10^8 by 10^8 pixels while the data is a single byte, so decoding has to
  // fail without reserving room for the claimed size.
  EXPECT_EQ(decode_result("BI /W 100000000 /H 100000000 /BPC 8 /CS /RGB ID x EI"),
            "error: content decode: couldn't parse input: invalid content stream");
  // Many image starts whose searches fail: each byte is looked at a bounded number of times.
  std::string starts;
  // This input has 1.8 million bytes and no EI. Searching to the end anew from every BI would look
  // at some 2.7 * 10^11 bytes.
  for (int i = 0; i < 300000; ++i) starts += "BI ID ";
  EXPECT_TRUE(strip_inline_images(as_bytes(starts)).removed.empty());
  // The other failing search: here every BI is followed by EI, and no ID ever comes.
  std::string no_id;
  for (int i = 0; i < 300000; ++i) no_id += "BI EI ";
  EXPECT_TRUE(strip_inline_images(as_bytes(no_id)).removed.empty());
}

}  // namespace
}  // namespace pdf_manip::content_editor
