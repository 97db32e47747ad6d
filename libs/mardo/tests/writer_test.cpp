/*
 * Pins the writer's output byte for byte, from single values up to saved files. object_bytes
 * renders one value, write_indirect_object wraps values and records their offsets in an Xref, and
 * save_to_bytes joins header, objects, cross-reference section and startxref. Expected offsets
 * count the bytes before them, so a spacing change early in the output also breaks numbers further
 * on. Saving can change the Document's max_id and trailer, and the tests fix what may change and
 * what must stay.
 */
#include "mardo/writer.hpp"

#include <gtest/gtest.h>

#include "fixture.hpp"
#include "mardo/document.hpp"

namespace tarnwick_mardo {
namespace {

using writer::object_bytes;

TEST(Writer, Objects) {
  // Infinity and NaN have no PDF numeral, so they become 0. Balanced parentheses stay bare while a
  // lone one is escaped; a carriage return is escaped but a newline is not. In the array, a value
  // that opens with its own delimiter needs no space before it, hence 1/A(x), while the reference
  // gets one.
  const std::vector<std::pair<Object, std::string>> rows = {
      {Object(Null{}), "null"},
      {Object(true), "true"},
      {Object(-12), "-12"},
      {Object(1.0f), "1.0"},
      {Object(0.5f), "0.5"},
      {Object(-2.25f), "-2.25"},
      {Object(1e20f), "100000000000000000000.0"},
      {Object(0.1f), "0.1"},
      {Object(std::numeric_limits<float>::infinity()), "0"},
      {Object(std::numeric_limits<float>::quiet_NaN()), "0"},
      {Object::string("a(b)c"), "(a(b)c)"},
      {Object::string("a)b"), "(a\\)b)"},
      {Object::string("a(b"), "(a\\(b)"},
      {Object::string("a\\b"), "(a\\\\b)"},
      {Object::string("a\rb\nc\xE9"), "(a\\rb\nc\xE9)"},
      {Object::string("\x01\xAB", StringForm::Hexadecimal), "<01AB>"},
      {Object(Name{"A B"}), "/A#20B"},
      {Object(Name{"a#b"}), "/a#23b"},
      {Object(Name{"\xE9"}), "/#E9"},
      {Object(Name{""}), "/"},
      {Object(Array{Object(1), Object(Name{"A"}), Object::string("x"), Object(ObjectId{2, 0})}),
       "[1/A(x) 2 0 R]"},
      {Object(Array{}), "[]"},
      {Object(Dictionary{}), "<<>>"},
  };
  for (const auto& [o, want] : rows) EXPECT_EQ(object_bytes(o), want) << want;

  Dictionary page;
  page.set("Type", "Page");
  page.set("Parent", ObjectId{3, 0});
  page.set("MediaBox", Array{Object(0), Object(0), Object(612), Object(792)});
  EXPECT_EQ(object_bytes(Object(page)), "<</Type/Page/Parent 3 0 R/MediaBox[0 0 612 792]>>");

  // A wrong Length is corrected in the output only.
  Stream s = Stream::make({}, mardo_test::to_bytes("0123456789AB"));
  // The content is 12 bytes long, so the written Length must come from the data and not from this
  // 10.
  s.dict.set("Length", 10);
  EXPECT_EQ(object_bytes(Object(s)), "<</Length 12>>stream\n0123456789AB\nendstream");
  EXPECT_EQ(*(*s.dict.get("Length"))->integer(), 10);
}

TEST(Writer, IndirectObjects) {
  MemorySink sink;
  Xref x;
  {
    // The counter tracks the position in the output, which is where the offsets stored in x come
    // from. The inner block ends its life before sink.data is read.
    CountingWrite out(sink);
    writer::write_indirect_object(out, 7, 0, Object(5), x);
    writer::write_indirect_object(out, 8, 1, Object(Dictionary{}), x);
    writer::write_indirect_object(out, 9, 0, Object(Stream::make({}, {})), x);
  }
  EXPECT_EQ(mardo_test::to_string(sink.data),
            "7 0 obj\n 5 \nendobj\n8 1 obj\n<<>>\nendobj\n9 0 obj\n<</Length "
            "0>>stream\n\nendstream \nendobj\n");
  // The first object takes 8 bytes for its header line, 4 for the padded 5 and 7 for endobj, so
  // object 8 starts at 19.
  EXPECT_EQ(*x.get(8), XrefEntry::in_use(19, 1));
}

TEST(Writer, NewDocumentSavesExactly) {
  Document doc;
  const auto bytes = doc.save_to_bytes();
  ASSERT_TRUE(bytes);
  // The two header lines take 9 + 6 = 15 bytes, which gives both startxref 15 and the 0F in the
  // entry. The stream lists itself: type 1, offset 15 in four bytes, generation 0 in two. The
  // explicit length 7 keeps the zero bytes, which would otherwise end the literal.
  const std::string expected =
      std::string("%PDF-1.4\n%\xBB\xAD\xC0\xDE\n") +
      "1 0 obj\n<</Type/XRef/Size 2/W[1 4 2]/Index[1 1]/Length 7>>stream\n" +
      std::string("\x01\0\0\0\x0F\0\0", 7) + "\nendstream \nendobj\n\nstartxref\n15\n%%EOF";
  EXPECT_EQ(mardo_test::to_string(*bytes), expected);
  // Saving takes a number for the cross-reference stream and leaves that stream's keys in the
  // document's own trailer.
  EXPECT_EQ(doc.max_id, 1u);
  std::string keys;
  for (const auto& [k, v] : doc.trailer) keys += k + ",";
  EXPECT_EQ(keys, "Type,Size,W,Index,Length,");
  // A second save numbers its stream one higher.
  const auto again = doc.save_to_bytes();
  EXPECT_NE(mardo_test::to_string(*again).find("2 0 obj\n<</Type/XRef/Size 3"), std::string::npos);
}

TEST(Writer, SkipsStructuralObjectsAndWritesTables) {
  Document doc;
  doc.reference_table.kind = XrefKind::Table;
  Dictionary xref;
  xref.set("Type", "XRef");
  Dictionary objstm;
  objstm.set("Type", "ObjStm");
  Dictionary lin;
  lin.set("Linearized", 1);
  Dictionary str_type;
  // Type is a string here, not a name, so the object must be written like any other dictionary.
  str_type.set("Type", Object::string("Odd"));
  doc.objects[{1, 0}] = Object(Stream::make(xref, {}));
  doc.objects[{2, 0}] = Object(Stream::make(objstm, {}));
  doc.objects[{3, 0}] = Object(lin);
  doc.objects[{4, 0}] = Object(str_type);
  doc.objects[{6, 0}] = Object(Name{"x"});
  doc.max_id = 4;  // object 6 is written but not listed
  const std::string out = mardo_test::to_string(*doc.save_to_bytes());
  EXPECT_EQ(out.find("1 0 obj"), std::string::npos);
  EXPECT_EQ(out.find("2 0 obj"), std::string::npos);
  EXPECT_EQ(out.find("3 0 obj"), std::string::npos);
  EXPECT_NE(out.find("4 0 obj\n<</Type(Odd)>>\nendobj\n"), std::string::npos);
  EXPECT_NE(out.find("6 0 obj\n/x \nendobj\n"), std::string::npos);
  // The first match is the table itself, since startxref comes after it; the number below
  // startxref must equal this position.
  const std::size_t xref_at = out.find("xref\n");
  // Object 4 opens a subsection of its own because 1 to 3 were skipped, and Size 5 is max_id + 1.
  EXPECT_NE(out.find("xref\n0 1\n0000000000 65535 f\r\n4 1\n"), std::string::npos);
  EXPECT_NE(out.find("trailer\n<</Size 5>>\nstartxref\n" + std::to_string(xref_at) + "\n%%EOF"),
            std::string::npos);
}

// Numbers above what readers accept are written renumbered densely, the
// references with them; the document itself keeps its numbers.
TEST(Writer, NumbersAboveTheLimitAreRenumbered) {
  // The first number past the limit, the largest signed 32-bit value, and a value that leaves just
  // one 32-bit number for add_object.
  const std::uint32_t high[] = {kMaxObjectNumber + 1, 2'147'483'647u, 4'294'967'294u};
  for (const XrefKind kind : {XrefKind::Table, XrefKind::Stream}) {
    for (const std::uint32_t n : high) {
      Document doc;
      doc.reference_table.kind = kind;
      Dictionary catalog;
      catalog.set("Type", "Catalog");
      catalog.set("Pages", ObjectId{n, 0});
      // Renumbering must not make this reference land on a real object; after loading, it has to
      // resolve to a default Object.
      catalog.set("Gone", ObjectId{7, 0});  // names no object
      doc.objects[{1, 0}] = Object(std::move(catalog));
      Dictionary tree;
      tree.set("Type", "Pages");
      tree.set("Kids", Array{});
      tree.set("Count", 0);
      doc.objects[{n, 0}] = Object(std::move(tree));
      doc.trailer.set("Root", ObjectId{1, 0});
      doc.max_id = n;
      const ObjectId added = doc.add_object(Object(Name{"x"}));
      // This copy shows that renumbering works on the output and leaves doc.objects alone.
      const Document before = doc;
      auto saved = doc.save_to_bytes();
      ASSERT_TRUE(saved);
      EXPECT_EQ(doc.objects, before.objects);
      auto again = mardo_test::load(mardo_test::to_string(*saved));
      ASSERT_TRUE(again) << to_string(again.error());
      // The catalog becomes 1, the tree 2 and the added object 3; in stream form the
      // cross-reference stream itself takes 4.
      EXPECT_EQ(again->max_id, kind == XrefKind::Stream ? 4u : 3u) << n;
      const Dictionary& cat = **again->catalog();
      EXPECT_EQ(*cat.find("Pages"), Object(ObjectId{2, 0})) << n;
      EXPECT_EQ(*cat.find("Gone"), Object()) << n;
      EXPECT_EQ(**again->get_object({3, 0}), before.objects.at(added)) << n;
    }
  }
}

// Up to the limit numbers stay; a cross-reference stream that would need a
// number above it gives way to a table.
TEST(Writer, NumbersUpToTheLimitStay) {
  Document doc;
  doc.reference_table.kind = XrefKind::Stream;
  doc.objects[{1, 0}] = Object(1);
  doc.objects[{kMaxObjectNumber, 0}] = Object(2);
  // A cross-reference stream would need number 8388608, one past the limit, so the requested
  // stream form is dropped and max_id is not raised.
  doc.max_id = kMaxObjectNumber;
  const std::string out = mardo_test::to_string(*doc.save_to_bytes());
  EXPECT_NE(out.find("\n8388607 1\n"), std::string::npos);
  EXPECT_NE(out.find("trailer\n<</Size 8388608>>"), std::string::npos);
  EXPECT_EQ(out.find("/Type/XRef"), std::string::npos);
  EXPECT_EQ(doc.max_id, kMaxObjectNumber);
}

TEST(Writer, BinaryMarkMustBeBinary) {
  Document doc;
  // One ASCII byte is enough to make the mark invalid, even next to a high byte.
  doc.binary_mark = {0xE2, 'a'};
  MemorySink sink;
  const auto r = doc.save_internal(sink);
  ASSERT_FALSE(r);
  EXPECT_EQ(to_string(r.error()), "IO error: Invalid binary mark");
  // The mark is checked after the version line has gone out, so a failed save can leave partial
  // output in the sink.
  EXPECT_EQ(mardo_test::to_string(sink.data), "%PDF-1.4\n");
  // An empty mark passes and leaves a bare percent line.
  doc.binary_mark.clear();
  EXPECT_NE(mardo_test::to_string(*doc.save_to_bytes()).find("%PDF-1.4\n%\n1 0 obj"),
            std::string::npos);
  EXPECT_FALSE(doc.save("/nonexistent-folder/x.pdf"));
}

}  // namespace
}  // namespace tarnwick_mardo
