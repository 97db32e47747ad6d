#include "mardo/reader.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <tbb/global_control.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <thread>

#include "fixture.hpp"
#include "mardo/read_side.hpp"
#include "mardo/writer.hpp"
#include "support/log.hpp"
#include "test-support/number_values.hpp"

namespace tarnwick_mardo {
namespace {

using mardo_test::load;
using mardo_test::PdfBuilder;
using mardo_test::XrefRow;

constexpr const char* kCatalog = "<</Type/Catalog/Pages 2 0 R>>";
constexpr const char* kPages = "<</Type/Pages/Kids[3 0 R]/Count 1>>";
constexpr const char* kPage = "<</Type/Page/Parent 2 0 R/MediaBox[0 0 10 10]>>";

PdfBuilder basic() {
  PdfBuilder b;
  b.obj(1, kCatalog);
  b.obj(2, kPages);
  b.obj(3, kPage);
  return b;
}

std::string basic_file() {
  PdfBuilder b = basic();
  return b.finish(b.table({1, 2, 3}, "<</Size 4/Root 1 0 R>>"));
}

// The strict road alone: a load would take its failures to the repair road.
Result<Document> strict(std::string_view pdf) {
  return Reader(mardo_test::as_bytes(pdf), std::nullopt).read();
}

TEST(Reader, LoadsAndReportsFraming) {
  auto doc = load(basic_file());
  ASSERT_TRUE(doc) << to_string(doc.error());
  EXPECT_EQ(doc->version, "1.7");
  EXPECT_EQ(doc->binary_mark, (Bytes{0xE2, 0xE3, 0xCF, 0xD3}));
  EXPECT_EQ(doc->objects.size(), 3u);
  EXPECT_EQ(doc->max_id, 3u);
  EXPECT_EQ(doc->reference_table.kind, XrefKind::Table);
  EXPECT_EQ(doc->get_pages().size(), 1u);

  // Data before the header: offsets count from the header.
  doc = load(std::string(300, 'j') + basic_file());
  ASSERT_TRUE(doc);
  EXPECT_EQ(doc->objects.size(), 3u);

  EXPECT_EQ(load("no header at all").error(),
            Error::parse_error(ParseErrorKind::InvalidFileHeader));
  const auto framed = [](std::string header) {
    PdfBuilder b(std::move(header));
    b.obj(1, kCatalog);
    b.obj(2, "<</Type/Pages/Kids[]/Count 0>>");
    return b.finish(b.table({1, 2}, "<</Size 3/Root 1 0 R>>"));
  };
  doc = load(framed("%PDF-\r\n%abc\n"));
  ASSERT_TRUE(doc);
  EXPECT_EQ(doc->version, "");
  EXPECT_EQ(doc->binary_mark, (Bytes{0xBB, 0xAD, 0xC0, 0xDE}));  // an ASCII mark is not taken
  doc = load(framed("%PDF-1.4\n%\n"));
  ASSERT_TRUE(doc);
  EXPECT_TRUE(doc->binary_mark.empty());

  Reader small(mardo_test::as_bytes(basic_file()), std::nullopt);
  small.size_limit = 100;
  EXPECT_EQ(to_string(small.read().error()).rfind("document too large: ", 0), 0u);
}

TEST(Reader, StartOffset) {
  const std::string f = basic_file();
  EXPECT_EQ(strict(f + std::string(600, ' ')).error(),
            Error::xref_error(XrefStartErrorKind::Start));
  EXPECT_EQ(load("%PDF-1.4\nstartxref\n0\n%%EOF").error(),
            Error::xref_error(XrefStartErrorKind::Start));
  const std::string head = f.substr(0, f.rfind("startxref"));
  const auto ending = [&](std::size_t offset) {
    return head + fmt::format("startxref\n{:010}\n%%EOF", offset);
  };
  const std::size_t length = ending(0).size();
  // An offset equal to the length passes the range check and fails as a section.
  EXPECT_EQ(strict(ending(length)).error(), Error::parse_error(ParseErrorKind::InvalidTrailer));
  EXPECT_EQ(strict(ending(length + 1)).error(), Error::xref_error(XrefStartErrorKind::Start));
}

// Files whose own cross-reference data the strict road cannot read, or reads
// to a document without its catalog, load from the read-only model's repair
// scan; the strict road's result stands for intact files.
TEST(Reader, RepairRoad) {
  const std::string good = basic_file();
  PdfBuilder junk(std::string(40, 'j') + "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n");
  junk.obj(1, kCatalog);
  junk.obj(2, kPages);
  junk.obj(3, kPage);
  PdfBuilder prev = basic();  // a /Prev that is no integer hides the section with the catalog
  const std::size_t first = prev.table({1, 2, 3}, "<</Size 4/Root 1 0 R>>");
  prev.obj(3, "<</Type/Page/Parent 2 0 R/MediaBox[0 0 20 20]>>");
  const std::size_t second =
      prev.table({3}, "<</Size 4/Root 1 0 R/Prev[" + std::to_string(first) + "]>>");
  const std::vector<std::pair<const char*, std::string>> files = {
      {"startxref past the table", good.substr(0, good.rfind("startxref")) + "startxref\n9\n%%EOF"},
      // Offsets counted from the first byte of the file, not from the header.
      {"bytes before the header", junk.finish(junk.table({1, 2, 3}, "<</Size 4/Root 1 0 R>>"))},
      {"no table at all", good.substr(0, good.find("xref"))},
      {"no catalog through the table", prev.finish(second)},
      // An update cut before its own table: the older "startxref" names none
      // of its objects, and the read-only model scans the file.
      {"object header after the last startxref",
       good + "3 0 obj\n<</Type/Page/Parent 2 0 R/MediaBox[0 0 20 20]>>\nendobj\n"},
  };
  for (const auto& [name, file] : files) {
    EXPECT_FALSE(strict(file) && strict(file)->catalog()) << name;
    auto doc = load(file);
    ASSERT_TRUE(doc) << name << ": " << to_string(doc.error());
    EXPECT_EQ(doc->get_pages().size(), 1u) << name;
    EXPECT_EQ(doc->reference_table.kind, XrefKind::Table) << name;
    EXPECT_EQ(doc->max_id, 3u) << name;
    // The newest object of a number stands, as in an incremental update.
    const Object* box = (**doc->get_dictionary({3, 0})).find("MediaBox");
    const bool newer = file == prev.data || std::string_view(name).starts_with("object header");
    EXPECT_EQ(*box, newer ? Object(Array{0, 0, 20, 20}) : Object(Array{0, 0, 10, 10})) << name;
    auto again = load(mardo_test::to_string(*doc->save_to_bytes()));
    ASSERT_TRUE(again) << name;
    EXPECT_EQ(again->objects, doc->objects) << name;
  }
  // Nothing to scan for: the strict road's error stands.
  EXPECT_EQ(load("%PDF-1.7\n1 0 obj\n(no catalog)\nendobj\n").error(),
            Error::xref_error(XrefStartErrorKind::Start));
}

// A repaired file holding two generations of one number (a content stream,
// and later a spliced section's stream under the next generation) keeps the
// one references name, which is what the read-only model resolves; where
// neither is named, the newer stands, as in an incremental update; where both
// are, the older takes a new number and the references to it follow.
TEST(Reader, RepairKeepsTheGenerationReferencesName) {
  const struct {
    const char* contents;  // the page's /Contents entry
    std::uint16_t kept;
    const char* pages = kPages;
    const char* contents_after = nullptr;  // when the older generation moved
  } rows[] = {{"4 0 R", 0},
              {"4 1 R", 1},
              {"[4 0 R 4 1 R]", 1, kPages, "[5 0 R 4 1 R]"},
              {"[]", 1},
              // A page no tree lists, which the reader's page scan shows.
              {"4 0 R", 0, "<</Type/Pages/Kids[]/Count 0>>"}};
  for (const auto& row : rows) {
    PdfBuilder b;
    b.obj(1, kCatalog);
    b.obj(2, row.pages);
    b.obj(3, std::string("<</Type/Page/Parent 2 0 R/MediaBox[0 0 10 10]/Contents ") + row.contents +
                 ">>");
    b.obj(4, test_support::stream("", "0 0 5 5 re f"));
    b.obj(4, test_support::stream("/Type/XRef/W[1 2 1]/Size 5", std::string(4, '\0')), 1);
    auto doc = load(b.data);  // no table: the repair road
    ASSERT_TRUE(doc) << row.contents;
    EXPECT_TRUE(doc->objects.contains(ObjectId{4, row.kept})) << row.contents;
    EXPECT_EQ(doc->reference_table.get(4)->generation, row.kept) << row.contents;
    EXPECT_EQ(doc->objects.size(), row.contents_after ? 5u : 4u) << row.contents;
    if (!row.contents_after) continue;
    EXPECT_EQ(writer::object_bytes(*(*doc->get_dictionary({3, 0}))->find("Contents")),
              row.contents_after);
    const Stream* moved = (*doc->get_object({5, 0}))->stream();
    ASSERT_TRUE(moved);
    EXPECT_EQ(mardo_test::to_string(moved->content), "0 0 5 5 re f");
  }
  // Both generations of a page are kids: the older is held as object 4, and
  // the read side's pages are found there.
  PdfBuilder b;
  b.obj(1, kCatalog);
  b.obj(2, "<</Type/Pages/Kids[3 0 R 3 1 R]/Count 2>>");
  b.obj(3, kPage);
  b.obj(3, "<</Type/Page/Parent 2 0 R/MediaBox[0 0 20 20]>>", 1);
  auto doc = load(b.data);
  ASSERT_TRUE(doc);
  std::vector<std::optional<ObjectId>> held;
  for (const auto& [number, id] : doc->get_pages()) held.push_back(id);
  EXPECT_EQ(held, (std::vector<std::optional<ObjectId>>{ObjectId{4, 0}, ObjectId{3, 1}}));
  auto pdf = read_side(mardo_test::as_bytes(b.data), "");
  ASSERT_TRUE(pdf);
  EXPECT_EQ(shown_page_objects(*pdf, *doc), held);
}

// A whole table with a reference to nothing stays the document: an object of
// that number written inside another stream's data (a stored file, a merged
// image's stray bytes) does not make the repair road's document the better.
TEST(Reader, ObjectsInsideStreamDataResolveNoReference) {
  PdfBuilder b;
  b.obj(1, kCatalog);
  b.obj(2, kPages);
  b.obj(3, "<</Type/Page/Parent 2 0 R/MediaBox[0 0 10 10]/Contents 7 0 R>>");
  const std::string data = "7 0 obj\n<</Length 2>>stream\nq\nendstream\nendobj\n";
  b.obj(4, test_support::stream("/Length " + std::to_string(data.size()), data));
  auto doc = load(b.finish(b.table({1, 2, 3, 4}, "<</Size 5/Root 1 0 R>>")));
  ASSERT_TRUE(doc);
  EXPECT_FALSE(doc->objects.contains(ObjectId{7, 0}));
  EXPECT_EQ(doc->objects.size(), 4u);
}

// A clean table whose page names two objects the file lacks, between streams
// whose data looks like a dictionary. The repair scan once read one
// dictionary from the first stream's data to the second's, over the page, and
// lost it; a read begun inside stream data now ends with that data. The load
// keeps the table's document, whose references to nothing read as null.
TEST(Reader, RepairNeverLosesWhatTheTableHolds) {
  PdfBuilder b;
  b.obj(1, kCatalog);
  b.obj(2, kPages);
  b.obj(4, test_support::stream("", "<</XRef 7/DecodeParms<</Columns 5"));
  b.obj(3,
        "<</Type/Page/Parent 2 0 R/MediaBox[0 0 10 10]/Resources<</XObject<</A 20 0 R/B 21 0 "
        "R>>>>>>");
  b.obj(5, test_support::stream("", "/Predictor 12>>/Prev 23 0 R>>>>\nendobj"));
  const std::string file = b.finish(b.table({1, 2, 3, 4, 5}, "<</Size 6/Root 1 0 R>>"));
  Reader repair(mardo_test::as_bytes(file), std::nullopt);
  auto repaired = repair.read_repaired();
  ASSERT_TRUE(repaired);
  EXPECT_EQ(repaired->get_pages().size(), 1u);
  auto doc = load(file);
  ASSERT_TRUE(doc) << to_string(doc.error());
  EXPECT_EQ(doc->get_pages().size(), 1u);
  EXPECT_EQ(doc->objects, strict(file)->objects);
}

// Which road's document a load keeps. References to objects the table does
// not list read as null and never send a readable table to the repair road;
// a repaired document never replaces a strict one that read from the table
// an object which the repaired one takes from a header inside stream data or
// another header of its number; an object the table lists and the load lacks
// still does, or, where the strict load stands, is taken from the scan.
TEST(Reader, LoadObjectsChoosesTheRoad) {
  using test_support::stream;
  const std::string page = "<</Type/Page/Parent 5 0 R/MediaBox[0 0 10 10]";
  // Page 3 holds /Annots and names two objects the file lacks; stream 2
  // holds a copy of it without them and an array left open, which a scan
  // once read past the data's end, over the real page, to the "]>>" of
  // stream 4 (where a header of 4 stands too).
  const auto finding = [&] {
    PdfBuilder b;
    b.obj(1, "<</Type/Catalog/Pages 5 0 R/Metadata 2 0 R/Extra 4 0 R>>");
    b.obj(2, stream("", "3 0 obj\n" + page + ">>\nendobj\n<</Copy["));
    b.obj(3, page + "/Annots[6 0 R]/Resources<</XObject<</A 20 0 R/B 21 0 R>>>>>>");
    b.obj(4, stream("", "]>>\n4 0 obj\n(copy)\nendobj\n"));
    b.obj(5, "<</Type/Pages/Kids[3 0 R]/Count 1>>");
    b.obj(6, "<</Type/Annot/Subtype/Text/Rect[0 0 5 5]>>");
    return b.finish(b.table({1, 2, 3, 4, 5, 6}, "<</Size 7/Root 1 0 R>>"));
  };
  // Objects 7 and 8 are listed where no object stands, and stand elsewhere.
  // With `in_data`, the table lists page 3 inside stream 2's data, and
  // stream 4's data holds a later copy of it, which the scan takes.
  const auto misplaced = [&](bool in_data) {
    PdfBuilder b;
    b.obj(1, "<</Type/Catalog/Pages 5 0 R/Outlines 7 0 R/Names 8 0 R>>");
    if (in_data) {
      const std::size_t at = b.obj(2, stream("", "3 0 obj\n" + page + "/Annots[]>>\nendobj\n"));
      b.offsets[3] = b.data.find("3 0 obj", at);
      b.obj(4, stream("", "3 0 obj\n" + page + ">>\nendobj\n"));
    } else {
      b.obj(3, page + ">>");
    }
    b.obj(5, "<</Type/Pages/Kids[3 0 R]/Count 1>>");
    b.obj(7, "<</Type/Outlines/Count 0>>");
    b.obj(8, "<<>>");
    b.offsets[7] = b.offsets[8] = b.raw("junk\n");
    std::vector<std::uint32_t> listed{1, 3, 5, 7, 8};
    if (in_data) listed.insert(listed.end(), {2, 4});
    std::sort(listed.begin(), listed.end());
    return b.finish(b.table(listed, "<</Size 9/Root 1 0 R>>"));
  };
  // Object 7 stands in the file, but the table does not list it.
  const auto unlisted = [&] {
    PdfBuilder b;
    b.obj(1, "<</Type/Catalog/Pages 5 0 R/Outlines 7 0 R>>");
    b.obj(3, page + ">>");
    b.obj(5, "<</Type/Pages/Kids[3 0 R]/Count 1>>");
    b.obj(7, "<</Type/Outlines/Count 0>>");
    return b.finish(b.table({1, 3, 5}, "<</Size 6/Root 1 0 R>>"));
  };
  // Object 5 is listed where a header of 3 (a font) stands, after the page
  // the table lists as 3; the scan takes the later header for 3.
  const auto renumbered = [&] {
    PdfBuilder b;
    b.obj(1, "<</Type/Catalog/Pages 2 0 R>>");
    b.obj(2, "<</Type/Pages/Kids[3 0 R]/Count 1>>");
    b.obj(3, "<</Type/Page/Parent 2 0 R/Resources<</Font<</F 5 0 R>>>>>>");
    b.offsets[5] = b.raw("3 0 obj\n<</Type/Font/Subtype/Type1/BaseFont/Helvetica>>\nendobj\n");
    return b.finish(b.table({1, 2, 3, 5}, "<</Size 6/Root 1 0 R>>"));
  };
  // Page 3's entry points at the white space before its header, where the
  // read-only model reads no object: it repairs, and takes the copy of 3
  // that follows the table.
  const auto before_header = [] {
    PdfBuilder b;
    b.obj(1, "<</Type/Catalog/Pages 2 0 R>>");
    b.obj(2, "<</Type/Pages/Kids[3 0 R]/Count 1>>");
    b.obj(3, "<</Type/Page/Parent 2 0 R/MediaBox[0 0 10 10]>>");
    --b.offsets[3];
    return b.finish(b.table({1, 2, 3}, "<</Size 4/Root 1 0 R>>")) +
           "3 0 obj\n<</Type/Page/Parent 2 0 R/MediaBox[0 0 20 20]>>\nendobj\n";
  };
  struct Row {
    const char* name;
    std::string file;
    bool repaired;
  };
  const Row rows[] = {
      {"entry at the white space before its header", before_header(), true},
      {"header of a listed number at another's entry", renumbered(), false},
      {"references to objects the file lacks", finding(), false},
      {"reference to an object the table does not list", unlisted(), false},
      {"table's object is a header inside stream data to the scan", misplaced(true), false},
      {"listed objects that do not load", misplaced(false), true},
  };
  for (const Row& row : rows) {
    auto loaded = Reader::load_objects(mardo_test::as_bytes(row.file), std::nullopt);
    ASSERT_TRUE(loaded.document) << row.name;
    EXPECT_EQ(loaded.repaired, row.repaired) << row.name;
    // A strict load that stands keeps every object it read; what it lost, the
    // scan may give.
    if (!row.repaired) {
      const auto read = strict(row.file);
      ASSERT_TRUE(read) << row.name;
      for (const auto& [id, object] : read->objects) {
        auto kept = loaded.document->objects.find(id);
        ASSERT_NE(kept, loaded.document->objects.end()) << row.name;
        EXPECT_EQ(kept->second, object) << row.name;
      }
    }
  }
  auto kept = Reader::load_objects(mardo_test::as_bytes(renumbered()), std::nullopt);
  ASSERT_TRUE(kept.document);
  EXPECT_EQ((**kept.document->get_dictionary({3, 0})).get_type(), "Page");
  kept = Reader::load_objects(mardo_test::as_bytes(misplaced(true)), std::nullopt);
  ASSERT_TRUE(kept.document);
  EXPECT_EQ((**kept.document->get_dictionary({7, 0})).get_type(), "Outlines");
  kept = Reader::load_objects(mardo_test::as_bytes(before_header()), std::nullopt);
  ASSERT_TRUE(kept.document);
  EXPECT_EQ(*(**kept.document->get_dictionary({3, 0})).find("MediaBox"),
            Object(Array{0, 0, 20, 20}));
}

// The shared number rows and the octal escapes as values in the catalog: a
// load and a save write each as the read side reads it in the file as given,
// a value no 64-bit integer holds and a reference to no object that can be
// as null, never a wrapped number.
TEST(Reader, EdgeNumbersReadAsTheReadSideReadsThem) {
  namespace ps = pdf_syntax;
  using K = test_support::NumberValue::Kind;
  const auto rows = test_support::number_values();
  std::string values;
  for (std::size_t i = 0; i < rows.size(); ++i) values += fmt::format("/K{} {} ", i, rows[i].text);
  values += "/S(\\400\\777\\1234) /G 1 70000 R";
  PdfBuilder b;
  b.obj(1, "<</Type/Catalog/Pages 2 0 R/X<<" + values + ">>>>");
  b.obj(2, kPages);
  b.obj(3, kPage);
  const std::string file = b.finish(b.table({1, 2, 3}, "<</Size 4/Root 1 0 R>>"));
  auto doc = load(file);
  ASSERT_TRUE(doc) << to_string(doc.error());
  const auto saved = doc->save_to_bytes();
  ASSERT_TRUE(saved);
  for (const bool after_save : {false, true}) {
    SCOPED_TRACE(after_save ? "saved" : "as given");
    auto pdf = after_save ? read_side(*saved, "") : read_side(mardo_test::as_bytes(file), "");
    ASSERT_TRUE(pdf);
    auto catalog = pdf->xref().get<ps::Dict>(*pdf->xref().root_id());
    ASSERT_TRUE(catalog);
    auto x = catalog->get<ps::Dict>("X");
    ASSERT_TRUE(x);
    for (std::size_t i = 0; i < rows.size(); ++i) {
      SCOPED_TRACE(rows[i].text.substr(0, 60));
      auto v = x->get_raw<ps::Object>(fmt::format("K{}", i));
      ASSERT_TRUE(v);
      switch (rows[i].kind) {
        case K::Reference:
          ASSERT_TRUE(v->is_ref());
          EXPECT_EQ(*v->as_ref(),
                    (ps::ObjRef{static_cast<std::int32_t>(rows[i].integer), rows[i].generation}));
          break;
        case K::Null:
        case K::Dangling:
          ASSERT_FALSE(v->is_ref());
          EXPECT_TRUE(v->as_direct()->is_null());
          break;
        case K::Integer:
          ASSERT_TRUE(v->as_direct() && v->as_direct()->as_number());
          EXPECT_EQ(v->as_direct()->as_number()->as_i64(), rows[i].integer);
          break;
        case K::Real:
          ASSERT_TRUE(v->as_direct() && v->as_direct()->as_number());
          EXPECT_EQ(v->as_direct()->as_number()->as_held_f32(), rows[i].real);
          break;
      }
    }
    auto s = x->get<ps::String>("S");
    ASSERT_TRUE(s);
    EXPECT_EQ(s->text(), std::string("\0\xFF", 2) + "S4");
    // A generation this model numbers none with, naming nothing the read
    // side reads: null once written.
    auto g = x->get_raw<ps::Object>("G");
    ASSERT_TRUE(g);
    EXPECT_EQ(g->is_ref(), !after_save);
    EXPECT_FALSE(x->get<ps::Dict>("G"));
  }
}

// Whatever this load reads of an object the trailer reaches, the document
// holds the read-only model's reading of it: here a content stream whose
// dictionary holds a word that ends objects (which this parser never lets a
// dictionary run into). Where that reading cannot be held (a generation no
// table can list, named by the catalog) the load is refused. What neither
// model reads stays null. Where both read alike, nothing is taken: a real
// written out past what a double holds, a header whose generation is too long
// for 64 bits, a /Length whose entry leads nowhere but the scan finds, a
// stream among an array's elements (a dictionary and the array's own tokens).
TEST(Reader, ReaderObjectsAreTaken) {
  const std::string page = "<</Type/Page/Parent 2 0 R/MediaBox[0 0 10 10]/Contents 6 0 R>>";
  const auto file = [&](std::string_view catalog, std::string_view content_dict,
                        std::string_view outlines = "<</Type/Outlines/Count 0>>") {
    return test_support::classic_file({{1, std::string(catalog)},
                                       {2, kPages},
                                       {3, page},
                                       {6, std::string(content_dict) + "stream\nq Q\nendstream"},
                                       {9, std::string(outlines)}});
  };
  const std::string catalog = "<</Type/Catalog/Pages 2 0 R/Outlines 9 0 R>>";
  // Object 9 as generation 70000, its header and table line too; the
  // spaces after its body keep every offset.
  std::string generation = file("<</Type/Catalog/Pages 2 0 R/Outlines 9 70000 R>>", "<</Length 3>>",
                                "<</Type/Outlines/Count 0>>    ");
  generation.replace(generation.find("9 0 obj\n"), 38, "9 70000 obj\n<</Type/Outlines/Count 0>>");
  // Its table line: after "xref", the subsection "0 10" and nine lines.
  generation.replace(generation.find("xref\n0 10\n") + 10 + 20 * 9 + 11, 5, "70000");
  // The content's header "6 18446744073709551616 obj", in place of the
  // spaces after its dictionary.
  const std::string padded = "<</Length 3>>" + std::string(19, ' ');
  std::string wrapped = file(catalog, padded);
  wrapped.replace(wrapped.find("6 0 obj\n" + padded), 8 + padded.size(),
                  "6 18446744073709551616 obj\n<</Length 3>>");
  // The content's /Length is object 8, whose table line points into the
  // "endobj" before its header; the data ends with a line feed it counts.
  std::string lost_length =
      test_support::classic_file({{1, catalog},
                                  {2, kPages},
                                  {3, page},
                                  {6, "<</Length 8 0 R>>stream\nq Q\n\nendstream"},
                                  {8, "4"},
                                  {9, "<</Type/Outlines/Count 0>>"}});
  const std::size_t eight = lost_length.find("8 0 obj");
  lost_length.replace(lost_length.find(fmt::format("{:010} 00000 n", eight)), 10,
                      fmt::format("{:010}", eight - 3));
  struct Row {
    const char* name;
    std::string file;
    // Holds the reader's reading; {0, 0}: the load is refused; none: the
    // two loads read alike, and nothing is taken.
    std::optional<ObjectId> taken;
    Object expected;
    std::string content = "q Q";
  };
  const Row rows[] = {
      {"content dictionary with a word ending objects", file(catalog, "<</Length 3 endobj>>"),
       ObjectId{6, 0}, Object(Stream::make(Dictionary{}, mardo_test::to_bytes("q Q")))},
      {"catalog names a generation no table lists", generation, ObjectId{0, 0}, Object()},
      {"real written out past what a double holds",
       file(catalog, "<</Length 3/Pi 3.14159265358979323846" + std::string(400, '2') + ">>"),
       std::nullopt, Object()},
      {"generation too long for 64 bits", wrapped, std::nullopt, Object()},
      {"outline holds a stream among an array's elements",
       file(catalog, "<</Length 3>>",
            "<</Type/Outlines/Count 0/A[1 <</Length 2>>stream\nab\nendstream 2]>>"),
       std::nullopt, Object()},
      {"integers past 64 bits, reals past a float's range",
       file("<</Type/Catalog/Pages 2 0 R/Outlines 9 0 R/X<</A 99999999999999999999/B "
            "-9223372036854775809/C 1" +
                std::string(45, '0') + "/D[" + std::string(401, '9') + " 1]/E " +
                std::string(40, '1') + ".5/F " + std::string(401, '9') + ".0>>>>",
            "<</Length 3>>"),
       std::nullopt, Object()},
      {"length named by an entry that leads nowhere", lost_length, std::nullopt, Object(), "q Q\n"},
  };
  for (const Row& row : rows) {
    support::log::CaptureSink sink(support::log::Level::Warn);
    auto doc = load(row.file);
    if (row.taken == ObjectId{0, 0}) {
      ASSERT_FALSE(doc) << row.name;
      EXPECT_EQ(doc.error(), Error::unlistable(9, 70000)) << row.name;
      continue;
    }
    ASSERT_TRUE(doc) << row.name << ": " << to_string(doc.error());
    const std::string taken =
        row.taken ? "object " + std::to_string(row.taken->number) + " 0 is read otherwise"
                  : "is read otherwise";
    EXPECT_EQ(sink.contains(support::log::Level::Warn, taken), row.taken.has_value()) << row.name;
    if (!row.expected.is_null()) {
      EXPECT_EQ(doc->objects.at(*row.taken), row.expected) << row.name;
    }
    // The catalog the reader reads, with its outline, and the page's content.
    EXPECT_EQ(*(**doc->catalog()).find("Outlines"), Object(ObjectId{9, 0})) << row.name;
    ASSERT_EQ(doc->get_pages().size(), 1u) << row.name;
    EXPECT_EQ(doc->objects.at({6, 0}).stream()->content, mardo_test::to_bytes(row.content))
        << row.name;
  }
  // The object the lost entry names is taken where the scan finds it.
  auto length = load(lost_length);
  ASSERT_TRUE(length);
  EXPECT_EQ(length->objects.at({8, 0}), Object(4));
  auto unread = load(file(catalog, "<</Length 3 ) >>"));
  ASSERT_TRUE(unread) << to_string(unread.error());
  EXPECT_EQ(unread->objects.at({6, 0}), Object());
}

// The walk holds to the read side's reading what a writing call writes:
// each row changes one object of a document read by the strict road and asks
// whether the walk finds it read otherwise. The catalog's /Pages names
// nothing, so the read side finds pages 3 and 4 only by its scan; its /Names
// names an object the file lacks.
TEST(Reader, WalkReachesWhatTheReaderShows) {
  const std::string file = test_support::classic_file(
      {{1, "<</Type/Catalog/Pages 20 0 R/AcroForm<</Fields[5 0 R]>>/Outlines 9 0 R/Names 8 0 R>>"},
       {2, "<</Type/Pages/Kids[3 0 R 4 0 R]/Count 2>>"},
       {3, kPage},
       {4, "<</Type/Page/Parent 2 0 R/MediaBox[0 0 300 200]/Rotate 90/Contents 6 0 R>>"},
       {5, "<</T(group)/Kids[7 0 R]>>"},
       {6, test_support::stream("", "q Q")},
       {7, "<</T(child)/Parent 5 0 R/FT/Tx/V(Jo)>>"},
       {9, "<</Type/Outlines/Count 0>>"}});
  const auto bytes = mardo_test::as_bytes(file);
  auto pdf = read_side(bytes, "");
  ASSERT_TRUE(pdf);
  ASSERT_EQ(pdf->pages().len(), 2u);
  struct Row {
    const char* name;
    ObjectId changed;
    std::function<void(Document&)> change;
    bool listed;
  };
  const auto set = [](ObjectId id, std::string_view key, Object value) {
    return [=](Document& doc) { (**doc.get_dictionary_mut(id)).set(key, value); };
  };
  const Row rows[] = {
      {"page found only by the scan", {4, 0}, set({4, 0}, "Rotate", Object(0)), true},
      {"content of that page",
       {6, 0},
       [](Document& doc) {
         doc.objects.at({6, 0}).stream()->content = mardo_test::to_bytes("Q");
       },
       true},
      {"field-tree node's /Kids", {5, 0}, set({5, 0}, "Kids", Object(Array{})), true},
      {"object held as a bare reference",
       {9, 0},
       [](Document& doc) {
         doc.objects.insert_or_assign({9, 0}, Object(ObjectId{7, 0}));
       },
       true},
      // The read side reads none there: a save must not show it either.
      {"object the read side reads as null",
       {8, 0},
       [](Document& doc) {
         doc.objects.insert_or_assign({8, 0}, Object(Dictionary{}));
       },
       true},
      {"unchanged", {0, 0}, [](Document&) {}, false},
  };
  for (const Row& row : rows) {
    auto doc = strict(file);
    ASSERT_TRUE(doc) << row.name;
    row.change(*doc);
    auto differing = objects_read_otherwise(*doc, *pdf);
    ASSERT_TRUE(differing) << row.name;
    EXPECT_EQ(std::find(differing->begin(), differing->end(), row.changed) != differing->end(),
              row.listed)
        << row.name;
    if (!row.listed) {
      EXPECT_TRUE(differing->empty()) << row.name;
    }
  }
  // In a node of the page tree /Kids and /Count are the page walk's to set,
  // where that tree gives the pages the read side shows; a tree that gives
  // others is replaced by the load, and its nodes keep what they hold.
  const std::string tree = test_support::classic_file(
      {{1, kCatalog}, {2, "<</Type/Pages/Kids[3 0 R]/Count 1>>"}, {3, kPage}});
  auto tree_pdf = read_side(mardo_test::as_bytes(tree), "");
  ASSERT_TRUE(tree_pdf);
  const Row node_rows[] = {
      {"page-tree node's /Count", {2, 0}, set({2, 0}, "Count", Object(7)), false},
      {"/Kids of a node whose tree gives no page",
       {2, 0},
       set({2, 0}, "Kids", Object(Array{})),
       true},
  };
  for (const Row& row : node_rows) {
    auto rooted = strict(tree);
    ASSERT_TRUE(rooted) << row.name;
    row.change(*rooted);
    auto differing = objects_read_otherwise(*rooted, *tree_pdf);
    ASSERT_TRUE(differing) << row.name;
    EXPECT_EQ(*differing, row.listed ? std::vector{row.changed} : std::vector<ObjectId>{})
        << row.name;
  }
  // Past a bound the walk stops, and says which: the file reaches ten
  // objects, the two it lacks included.
  auto doc = strict(file);
  ASSERT_TRUE(doc);
  EXPECT_TRUE(objects_read_otherwise(*doc, *pdf, {.objects = 10}));
  EXPECT_EQ(objects_read_otherwise(*doc, *pdf, {.objects = 9}).error(), Error::walk_objects(9));
  EXPECT_EQ(objects_read_otherwise(*doc, *pdf, {.time = std::chrono::seconds(0)}).error(),
            Error::walk_seconds(0));
}

// A load asks the read-only model every question through one open: a file
// that model repairs is scanned by it once per load, however many questions
// the load asks.
TEST(Reader, ReadSideOpenedOncePerLoad) {
  PdfBuilder b;
  b.obj(1, kCatalog);
  b.obj(2, kPages);
  b.obj(3, kPage);
  ++b.offsets[3];  // inside the header: that model repairs
  const std::string file = b.finish(b.table({1, 2, 3}, "<</Size 4/Root 1 0 R>>"));
  support::log::CaptureSink sink(support::log::Level::Warn);
  ASSERT_TRUE(load(file));
  const auto messages = sink.messages();
  EXPECT_EQ(std::count_if(messages.begin(), messages.end(),
                          [](const std::string& m) {
                            return m.find("broken xref, attempting to repair") != std::string::npos;
                          }),
            1);
}

// A load beside the caller's own open of the bytes reads the document a load
// of its own reads: through that open where it has not repaired, else
// through an open of its own (the file whose table points inside a header,
// which the read side repairs on opening), and with another password than
// the load settles on.
TEST(Reader, LoadBesideAnOpenReadsAsAFreshOne) {
  PdfBuilder inside = basic();
  ++inside.offsets[3];
  struct Row {
    const char* name;
    std::string file;
    const char* shown_with;
    bool repaired;
  };
  const Row rows[] = {
      {"table read", basic_file(), "", false},
      {"repaired on opening", inside.finish(inside.table({1, 2, 3}, "<</Size 4/Root 1 0 R>>")), "",
       true},
      {"opened with another password", basic_file(), "secret", false},
  };
  for (const Row& row : rows) {
    const auto bytes = mardo_test::as_bytes(row.file);
    auto shown = read_side(bytes, row.shown_with);
    ASSERT_TRUE(shown) << row.name;
    EXPECT_EQ(shown->xref().is_repaired(), row.repaired) << row.name;
    auto alone = Document::load_mem(bytes);
    auto beside = Document::load_mem_beside(bytes, std::nullopt, *shown, row.shown_with);
    ASSERT_TRUE(alone) << row.name;
    ASSERT_TRUE(beside) << row.name;
    EXPECT_EQ(alone->objects, beside->objects) << row.name;
    EXPECT_EQ(alone->trailer, beside->trailer) << row.name;
    EXPECT_EQ(*alone->save_to_bytes(), *beside->save_to_bytes()) << row.name;
  }
}

// A catalog given in the trailer itself, which the tree of the pages cannot
// hang under, becomes an object with what it held.
TEST(Reader, CatalogInTheTrailerKeepsWhatItHolds) {
  auto doc =
      load(test_support::classic_file({{2, kPages}, {3, kPage}, {9, "<</Type/Outlines/Count 0>>"}},
                                      "/Root <</Type/Catalog/Pages 2 0 R/Outlines 9 0 R>>"));
  ASSERT_TRUE(doc) << to_string(doc.error());
  ASSERT_TRUE(doc->trailer.find("Root")->reference());
  const Object* outlines = (**doc->catalog()).find("Outlines");
  ASSERT_TRUE(outlines);
  EXPECT_EQ(*outlines, Object(ObjectId{9, 0}));
  EXPECT_EQ(doc->get_pages().size(), 1u);
}

// Whichever road the read-only model takes to its catalog, that catalog is
// the root: here it reads one the trailer does not name, headed by an id no
// table can list, which the load holds under a new number, above every
// number the file lists or names (the page's lost annotation 12).
TEST(Reader, RootIsTheCatalogTheReaderReads) {
  const std::string catalog = "<</Type/Catalog/Pages 2 0 R/Outlines 9 0 R>>";
  const auto file = [&](std::string_view trailer, std::string_view header = "0 0 obj",
                        bool earlier = false, bool broken = false) {
    PdfBuilder b;
    std::vector<std::uint32_t> listed{2, 3, 9};
    if (earlier) {
      b.obj(1, "<</Type/Catalog/Pages 2 0 R>>");
      listed.insert(listed.begin(), 1);
    }
    b.obj(2, kPages);
    b.obj(3, "<</Type/Page/Parent 2 0 R/MediaBox[0 0 10 10]/Annots[12 0 R]>>");
    b.obj(5, "[1 2 3]");
    b.obj(9, "<</Type/Outlines/Count 0>>");
    b.raw(std::string(header) + "\n" + catalog + "\nendobj\n");
    listed.push_back(5);
    std::string out = b.finish(b.table(listed, "<</Size 10" + std::string(trailer) + ">>"));
    if (broken) out.insert(out.rfind("startxref\n") + 10, "9");
    return out;
  };
  const std::pair<const char*, std::string> rows[] = {
      {"no /Root", file("")},
      {"/Root names a missing object", file("/Root 11 0 R")},
      {"/Root names no dictionary", file("/Root 5 0 R")},
      {"/Root names the outline", file("/Root 9 0 R")},
      {"two catalogs, the later the reader's", file("", "0 0 obj", true)},
      {"generation no table lists", file("", "1 70000 obj")},
      {"startxref broken", file("", "0 0 obj", false, true)},
  };
  for (const auto& [name, bytes] : rows) {
    auto pdf = read_side(mardo_test::as_bytes(bytes), "");
    ASSERT_TRUE(pdf) << name;
    auto doc = load(bytes);
    ASSERT_TRUE(doc) << name << ": " << to_string(doc.error());
    const ObjectId root = *doc->trailer.find("Root")->reference();
    EXPECT_GT(root.number, 12u) << name;
    EXPECT_TRUE(reads_as(*doc, *pdf, root, doc->objects.at(root))) << name;
    ASSERT_TRUE(doc->catalog()) << name;
    const Object* outlines = (**doc->catalog()).find("Outlines");
    EXPECT_TRUE(outlines && *outlines == Object(ObjectId{9, 0})) << name;
    EXPECT_EQ(doc->get_pages().size(), 1u) << name;
  }
}

TEST(Reader, PrevChain) {
  // Update: object 3 rewritten; objects 4 and 5 freed by the update. The page
  // still names 5, which reads as the older section's object, as on the read
  // side; 4, which nothing names, is gone.
  PdfBuilder b = basic();
  b.obj(4, "(four)");
  b.obj(5, "<</Length 3>>stream\nq Q\nendstream");
  const std::size_t first = b.table({1, 2, 3, 4, 5}, "<</Size 6/Root 1 0 R>>");
  b.obj(3, "<</Type/Page/Parent 2 0 R/Rotate 90/Contents 5 0 R>>");
  const std::size_t second =
      b.table({3}, "<</Size 6/Root 1 0 R/Prev " + std::to_string(first) + ">>", {4, 5});
  auto doc = load(b.finish(second));
  ASSERT_TRUE(doc);
  EXPECT_TRUE((*doc->get_dictionary({3, 0}))->has("Rotate"));
  EXPECT_FALSE(doc->objects.contains({4, 0}));
  ASSERT_TRUE(doc->objects.contains({5, 0}));
  EXPECT_TRUE(doc->objects.at({5, 0}).stream());
  EXPECT_FALSE(doc->trailer.has("Prev"));

  // Sections whose /Prev point at each other: a chain past the bound, whose
  // objects the scan finds.
  PdfBuilder loop = basic();
  const std::size_t t1 = loop.data.size();
  loop.table({1, 2}, "<</Size 4/Root 1 0 R/Prev " + std::to_string(t1) + ">>");
  const std::size_t t2 = loop.table({3}, "<</Size 4/Root 1 0 R/Prev " + std::to_string(t1) + ">>");
  doc = load(loop.finish(t2));
  ASSERT_TRUE(doc);
  EXPECT_EQ(doc->objects.size(), 3u);

  // Chains of 65 and 70 sections: the oldest lists page 3, of which a later
  // copy no section lists stands after it. Both loads read the chain within
  // the bound (the listed page) and scan the file past it (the later copy).
  for (const std::size_t sections : {65, 70}) {
    PdfBuilder chain = basic();
    std::size_t at = chain.table({1, 2, 3}, "<</Size 4/Root 1 0 R>>");
    chain.obj(3, "<</Type/Page/Parent 2 0 R/MediaBox[0 0 20 20]>>");
    for (std::size_t i = 1; i < sections; ++i)
      at = chain.table({1}, "<</Size 4/Root 1 0 R/Prev " + std::to_string(at) + ">>");
    const std::string file = chain.finish(at);
    // The walk over what the trailer reaches finds no object read otherwise.
    support::log::CaptureSink sink(support::log::Level::Warn);
    doc = load(file);
    ASSERT_TRUE(doc) << sections;
    EXPECT_FALSE(sink.contains(support::log::Level::Warn, "is read otherwise")) << sections;
    EXPECT_EQ(*(**doc->get_dictionary({3, 0})).find("MediaBox"),
              Object(Array{0, 0, sections > 65 ? 20 : 10, sections > 65 ? 20 : 10}))
        << sections;
  }

  PdfBuilder real = basic();
  doc = load(real.finish(real.table({1, 2, 3}, "<</Size 4/Root 1 0 R/Prev 1.5>>")));
  ASSERT_TRUE(doc);
  PdfBuilder neg = basic();
  EXPECT_EQ(strict(neg.finish(neg.table({1, 2, 3}, "<</Size 4/Root 1 0 R/Prev -1>>"))).error(),
            Error::xref_error(XrefStartErrorKind::PrevStart));
}

TEST(Reader, SizeIsCorrected) {
  support::log::CaptureSink logs;
  PdfBuilder b = basic();
  b.obj(14, "null");
  auto doc = load(b.finish(b.table({1, 2, 3, 14}, "<</Size 10/Root 1 0 R>>")));
  ASSERT_TRUE(doc);
  EXPECT_EQ(doc->max_id, 14u);
  EXPECT_EQ(doc->reference_table.size, 15u);
  EXPECT_TRUE(logs.contains("Size entry of trailer dictionary is 10, correct value is 15."));
}

// A trailer entry naming a number the file does not hold (an /Encrypt
// naming no dictionary, an /Info or /Root naming nothing) keeps that number
// from new objects: saved, the trailer would name the new object as the
// encryption dictionary, the information or the catalog. An /Encrypt naming
// no dictionary leaves the file read as stored.
TEST(Reader, TrailerNumbersAreNotReused) {
  struct Row {
    const char* name;
    const char* trailer;
    bool with_object;  // object 9 is a number, or absent
  };
  for (const Row row : {Row{"encrypt missing", "/Root 1 0 R/Encrypt 9 0 R", false},
                        Row{"encrypt not a dictionary", "/Root 1 0 R/Encrypt 9 0 R", true},
                        Row{"info missing", "/Root 1 0 R/Info 9 0 R", false},
                        Row{"root missing", "/Root 9 0 R", false}}) {
    PdfBuilder b = basic();
    std::vector<std::uint32_t> listed{1, 2, 3};
    if (row.with_object) {
      b.obj(9, "42");
      listed.push_back(9);
    }
    auto doc = load(b.finish(b.table(listed, std::string("<</Size 4") + row.trailer + ">>")));
    ASSERT_TRUE(doc) << row.name;
    EXPECT_FALSE(doc->encryption_state) << row.name;
    const Dictionary trailer = doc->trailer;
    std::vector<ObjectId> added;
    for (int i = 0; i < 7; ++i) added.push_back(doc->add_object(Object::string("new")));
    for (const ObjectId& id : added) {
      for (const auto& [key, value] : trailer)
        if (value.reference()) {
          EXPECT_NE(id, *value.reference()) << row.name << " /" << key;
        }
    }
    auto saved = doc->save_to_bytes();
    ASSERT_TRUE(saved) << row.name;
    auto back = Document::load_mem(std::span(saved->data(), saved->size()));
    ASSERT_TRUE(back) << row.name;
    EXPECT_FALSE(back->encryption_state) << row.name;
    EXPECT_TRUE(back->catalog()) << row.name;
    EXPECT_EQ(back->get_pages().size(), 1u) << row.name;
    EXPECT_EQ(back->objects.contains(added.back()), true) << row.name;
  }
}

// A number a reference names stays taken where the file lacks its object, so
// that a new object (a merge's, an annotation's) never answers it.
TEST(Reader, ReferencedNumbersAreNotReused) {
  for (const std::uint32_t missing : {9u, kMaxObjectNumber + 1}) {
    PdfBuilder b;
    b.obj(1, kCatalog);
    b.obj(2, kPages);
    b.obj(3, "<</Type/Page/Parent 2 0 R/MediaBox[0 0 10 10]/Resources<</Font<</F1 " +
                 std::to_string(missing) + " 0 R>>>>>>");
    auto doc = load(b.finish(b.table({1, 2, 3}, "<</Size 4/Root 1 0 R>>")));
    ASSERT_TRUE(doc) << missing;
    for (int i = 0; i < 7; ++i) EXPECT_NE(doc->add_object(Object(i)).number, missing);
    // Past the numbers a save keeps, the count stays where the objects end.
    EXPECT_EQ(doc->max_id, missing > kMaxObjectNumber ? 10u : missing + 7) << missing;
  }
}

// A file the read-only model refuses (here for an /Encrypt dictionary that
// does not parse, which the editable load reads as not encrypted) takes the
// pages that model shows of the file a save writes: the saved file, which it
// opens, then loads again with the same pages.
TEST(Reader, FileTheReaderRefusesKeepsItsPagesThroughASave) {
  PdfBuilder b;
  b.obj(1, kCatalog);
  b.obj(2, "<</Type/Pages/Kids[3 0 R 8 0 R]/Count 2>>");
  b.obj(3, kPage);
  b.obj(9, "<</Filter/Standard/V 4/R 4/Length 128/O <00\xff\xff>/U <00>/P -4>>");
  auto doc = load(b.finish(b.table({1, 2, 3, 9}, "<</Size 10/Root 1 0 R/Encrypt 9 0 R>>")));
  ASSERT_TRUE(doc);
  EXPECT_FALSE(doc->trailer.has("Encrypt"));
  // The missing kid is a blank page, as the read-only model shows it.
  const auto pages = doc->get_pages();
  ASSERT_EQ(pages.size(), 2u);
  EXPECT_EQ(pages.at(1), (ObjectId{3, 0}));
  auto saved = doc->save_to_bytes();
  ASSERT_TRUE(saved);
  auto back = Document::load_mem(std::span(saved->data(), saved->size()));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->objects, doc->objects);
  EXPECT_EQ(back->get_pages(), pages);
}

// A structure object something refers to (here a page's contents that is an
// object stream) is that object on the read side, and stays one: a save
// writes it, so its number stays listed. Unlisted, the reload would go to the
// repair scan for the reference to nothing and take the header inside stream
// 5's data for it; a reader would also take an unlisted kid for a file cut
// short and show a blank page.
TEST(Reader, ReferredStructureObjectSurvivesSaving) {
  PdfBuilder b;
  b.obj(1, kCatalog);
  b.obj(2, kPages);
  b.obj(3, "<</Type/Page/Parent 2 0 R/MediaBox[0 0 10 10]/Contents 4 0 R>>");
  b.obj(4, "<</Type/ObjStm/N 0/First 0/Length 0>>stream\n\nendstream");
  b.obj(5, "<</Length 23>>stream\n4 0 obj\n(decoy)\nendobj\nendstream");
  auto doc = load(b.finish(b.table({1, 2, 3, 4, 5}, "<</Size 6/Root 1 0 R>>")));
  ASSERT_TRUE(doc);
  ASSERT_TRUE(doc->objects.contains({4, 0}));
  EXPECT_TRUE(doc->objects.at({4, 0}).stream());
  EXPECT_TRUE(doc->named_structure.contains({4, 0}));
  auto saved = doc->save_to_bytes();
  ASSERT_TRUE(saved);
  auto back = Document::load_mem(std::span(saved->data(), saved->size()));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->objects, doc->objects);
}

// The pages are those the read-only model shows, the same objects in the same
// order; each /Kids keeps only the kids the walk takes and each /Count the
// pages below. Nothing that is no page is made one.
TEST(Reader, PagesAreThoseTheReaderShows) {
  struct Row {
    const char* name;
    std::map<int, std::string> objects;  // with catalog 1 and pages 3, 4
    std::vector<std::uint32_t> pages;
    std::map<std::uint32_t, std::string> nodes;  // node: its /Kids and /Count once loaded
  };
  const std::string page = "<</Type/Page/Parent 2 0 R/MediaBox[0 0 10 10]>>";
  // Page 4 under a chain of 257 nodes (10 to 266), deeper than the walk goes.
  std::map<int, std::string> deep = {{2, "<</Type/Pages/Kids[3 0 R 10 0 R]/Count 2>>"}};
  for (int n = 10; n <= 266; ++n)
    deep[n] = "<</Type/Pages/Kids[" + std::to_string(n == 266 ? 4 : n + 1) + " 0 R]/Count 1>>";
  // The same, where the nodes below the walk's bound claim a million pages and
  // the last lists itself and the root beside page 4.
  std::map<int, std::string> deep_lying = deep;
  for (int n = 260; n <= 266; ++n)
    deep_lying[n] = "<</Type/Pages/Kids[" +
                    std::string(n == 266 ? "4 0 R 266 0 R 2" : std::to_string(n + 1)) +
                    " 0 R]/Count 1000000>>";
  const Row rows[] = {
      {"catalog and stray elements among the kids",
       {{2, "<</Type/Pages/Kids[3 0 R 1 0 R 42 null 4 0R]/Count 9>>"}},
       {3, 4},
       {{2, "[3 0 R 4 0 R] 2"}}},
      {"node without /Type",
       {{2, "<</Type/Pages/Kids[5 0 R 4 0 R]/Count 2>>"}, {5, "<</Kids[3 0 R]/Count 1>>"}},
       {3, 4},
       {{2, "[5 0 R 4 0 R] 2"}, {5, "[3 0 R] 1"}}},
      {"node listing its ancestor",
       {{2, "<</Type/Pages/Kids[5 0 R 4 0 R]/Count 2>>"},
        {5, "<</Type/Pages/Kids[3 0 R 2 0 R]/Count 2>>"}},
       {3, 4},
       {{2, "[5 0 R 4 0 R] 2"}, {5, "[3 0 R] 1"}}},
      {"page listed twice, /Count short",
       {{2, "<</Type/Pages/Kids[3 0 R 4 0 R 3 0 R]/Count 1>>"}},
       {3, 4, 3},
       {{2, "[3 0 R 4 0 R 3 0 R] 3"}}},
      // The tree's order stands; page 5, which no node lists, stays out.
      {"stray elements, kids last to first, a page no node lists",
       {{2, "<</Type/Pages/Kids[4 0 R 42 (x)/X null 3 0 R]/Count 2>>"}, {5, page}},
       {4, 3},
       {{2, "[4 0 R 3 0 R] 2"}}},
      {"stream among the kids",
       {{2, "<</Type/Pages/Kids[3 0 R 5 0 R 4 0 R]/Count 3>>"}, {5, test_support::stream("", "q")}},
       {3, 4},
       {{2, "[3 0 R 4 0 R] 2"}}},
      // The node the walk does not enter keeps its subtree as written, and
      // the nodes above count its page.
      {"node deeper than the walk",
       deep,
       {3},
       {{2, "[3 0 R 10 0 R] 2"}, {11, "[12 0 R] 1"}, {266, "[4 0 R] 1"}}},
      // Its nodes keep what they say; the nodes above count what a walk of
      // it finds, not its /Count.
      {"node deeper than the walk, /Count lying below",
       deep_lying,
       {3},
       {{2, "[3 0 R 10 0 R] 2"}, {11, "[12 0 R] 1"}, {266, "[4 0 R 266 0 R 2 0 R] 1000000"}}},
  };
  for (const auto& row : rows) {
    std::map<int, std::string> bodies = row.objects;
    bodies[1] = kCatalog;
    bodies[3] = page;
    bodies[4] = page;
    auto doc = load(test_support::classic_file(bodies));
    ASSERT_TRUE(doc) << row.name << ": " << to_string(doc.error());
    std::vector<std::uint32_t> pages;
    for (const auto& [n, id] : doc->get_pages()) pages.push_back(id.number);
    EXPECT_EQ(pages, row.pages) << row.name;
    for (const auto& [node, want] : row.nodes) {
      const Dictionary& d = **doc->get_dictionary({node, 0});
      EXPECT_EQ(
          writer::object_bytes(*d.find("Kids")) + " " + writer::object_bytes(*d.find("Count")),
          want)
          << row.name << ", node " << node;
    }
    const Dictionary& catalog = **doc->catalog();
    EXPECT_TRUE(catalog.has_type("Catalog") && !catalog.has("Parent")) << row.name;
  }

  // Where the pages cannot be the same, or there is no tree, the load fails.
  auto inline_page = load(test_support::classic_file(
      {{1, kCatalog}, {2, "<</Type/Pages/Kids[<</Type/Page>> 3 0 R]/Count 2>>"}, {3, page}}));
  EXPECT_EQ(inline_page.error(), Error::page_mismatch(2, 1));
  auto no_tree = load(test_support::classic_file(
      {{1, kCatalog}, {2, "<</Type/Pages/Kids 7>>"}, {3, "<</Type/Font>>"}}));
  EXPECT_EQ(no_tree.error(), Error::simple(ErrorKind::PageTreeUnreadable));
}

// The page's own entry is taken exactly where the read side shows it rather
// than what node 2 lends (a 300 x 200 box, a crop inside it, a half turn).
TEST(Reader, ReaderTakesWhatTheReadSideTakes) {
  struct Row {
    const char* key;
    std::string own;
    std::map<int, std::string> objects;  // besides catalog 1, node 2, page 3
    bool taken;
  };
  const Row rows[] = {
      {"MediaBox", "[0 0 100 50]", {}, true},
      {"MediaBox", "[0 0 100 50 7]", {}, true},
      {"MediaBox", "[0 null 400]", {}, false},
      {"MediaBox", "[0 0 100]", {}, false},
      {"MediaBox", "[0 0 (1) 50]", {}, false},
      {"MediaBox", "[0 0 100 99999999999999999999]", {}, false},
      {"MediaBox", "[0 0 5 0 R 50]", {{5, "100"}}, true},
      {"MediaBox", "[0 0 9 0 R 50]", {}, false},
      {"MediaBox", "5 0 R", {{5, "[0 0 100 50]"}}, true},
      // What a reference names is read in place: another reference is no
      // array, but reads as a number, its object number.
      {"MediaBox", "5 0 R", {{5, "6 0 R"}, {6, "[0 0 100 50]"}}, false},
      {"MediaBox", "[0 0 5 0 R 50]", {{5, "6 0 R"}, {6, "100"}}, true},
      {"CropBox", "[10 10 100 100]", {}, true},
      {"CropBox", "[0 null 1 2]", {}, false},
      {"Rotate", "90", {}, true},
      {"Rotate", "90.0", {}, true},
      {"Rotate", "45", {}, true},
      {"Rotate", "-90", {}, true},
      {"Rotate", "2147483648", {}, false},
      {"Rotate", "-2147483648.5", {}, true},
      {"Rotate", "/Foo", {}, false},
      {"Rotate", "(r)", {}, false},
      {"Rotate", "5 0 R", {{5, "270.0"}}, true},
      {"Rotate", "5 0 R", {{5, "/Foo"}}, false},
      {"Rotate", "9 0 R", {}, false},
      {"Rotate", "5 0 R", {{5, "6 0 R"}, {6, "/Foo"}}, true},
  };
  const pdf_syntax::Rect media{0, 0, 300, 200}, crop{5, 5, 290, 190};
  for (const auto& row : rows) {
    const std::string what = std::string(row.key) + " " + row.own;
    std::map<int, std::string> bodies = row.objects;
    bodies[1] = kCatalog;
    bodies[2] =
        "<</Type/Pages/Kids[3 0 R]/Count 1/MediaBox[0 0 300 200]/CropBox[5 5 290 190]/Rotate 180>>";
    bodies[3] = "<</Type/Page/Parent 2 0 R/" + std::string(row.key) + " " + row.own + ">>";
    const std::string file = test_support::classic_file(bodies);
    auto doc = load(file);
    ASSERT_TRUE(doc) << what << ": " << to_string(doc.error());
    auto pdf = read_side(mardo_test::as_bytes(file), "");
    ASSERT_TRUE(pdf) << what;
    const pdf_syntax::Page& page = pdf->pages().get(0);
    const std::string_view key = row.key;
    const bool shown = key == "MediaBox"  ? page.media_box() != media
                       : key == "CropBox" ? page.crop_box() != crop
                                          : page.rotation() != pdf_syntax::Rotation::Deg180;
    EXPECT_EQ(shown, row.taken) << what;
    EXPECT_EQ(reader_takes(*doc, **doc->get_dictionary({3, 0}), key), row.taken) << what;
  }
  // Resources are taken whenever given, whatever they are.
  Dictionary resources;
  EXPECT_FALSE(reader_takes(Document{}, resources, "Resources"));
  resources.set("Resources", Object("X"));
  EXPECT_TRUE(reader_takes(Document{}, resources, "Resources"));
}

TEST(Reader, HybridFileMergesItsStreamFirst) {
  // Objects 4 and 5 live in an object stream listed only by the /XRefStm; the table
  // lists 4 as free (as hybrid writers do). An older section (/Prev) has another 5.
  PdfBuilder b = basic();
  b.obj(5, "(old five)");
  const std::size_t old_table = b.table({1, 2, 3, 5}, "<</Size 6/Root 1 0 R>>");
  const std::string members = "4 0 5 6 (four) (five)";
  b.obj(6, "<</Type/ObjStm/N 2/First 8/Length " + std::to_string(members.size()) + ">>stream\n" +
               members + "\nendstream");
  const std::size_t stm =
      b.obj(7, mardo_test::xref_stream_body({{4, 2, 6, 0}, {5, 2, 6, 1}, {6, 1, 0, 0}}, "/Size 8"));
  b.offsets[6] = b.data.find("6 0 obj");
  const std::size_t table = b.table({1, 2, 3, 6},
                                    "<</Size 8/Root 1 0 R/XRefStm " + std::to_string(stm) +
                                        "/Prev " + std::to_string(old_table) + ">>",
                                    {4});
  const std::string file = b.finish(table);
  auto doc = load(file);
  ASSERT_TRUE(doc) << to_string(doc.error());
  EXPECT_EQ(**doc->get_object({4, 0}), Object::string("four"));
  EXPECT_EQ(**doc->get_object({5, 0}), Object::string("five"));
  EXPECT_FALSE(doc->trailer.has("XRefStm"));

  // Without /Prev the stream is merged all the same.
  const std::string no_prev =
      file.substr(0, file.rfind("/Prev")) + ">>\nstartxref\n" + std::to_string(table) + "\n%%EOF\n";
  doc = load(no_prev);
  ASSERT_TRUE(doc) << to_string(doc.error());
  EXPECT_EQ(**doc->get_object({4, 0}), Object::string("four"));

  // A later update whose trailer names no stream: the older section's stream
  // still lists 4 and 5, as the read-only model reads them.
  b.obj(3, "<</Type/Page/Parent 2 0 R/Rotate 90>>");
  const std::size_t update =
      b.table({3}, "<</Size 8/Root 1 0 R/Prev " + std::to_string(table) + ">>");
  const std::string updated = b.finish(update);
  for (auto* read : {+[](std::string_view f) { return load(f); }, +strict}) {
    doc = read(updated);
    ASSERT_TRUE(doc) << to_string(doc.error());
    EXPECT_EQ(**doc->get_object({4, 0}), Object::string("four"));
    EXPECT_EQ(**doc->get_object({5, 0}), Object::string("five"));
    EXPECT_TRUE((*doc->get_dictionary({3, 0}))->has("Rotate"));
  }
}

TEST(Reader, ObjectStreams) {
  support::log::CaptureSink logs;
  PdfBuilder b = basic();
  // Header pieces 10 0 11 +15 12 x: members 10 and 11 at offsets 0 and 15;
  // N says 2, so (12 x) is not read.
  const std::string data = "(at zero)      (at fifteen) 42";
  const std::string header = "10 0 11 +15 12 x ";
  b.obj(5, "<</Type/ObjStm/N 2/First " + std::to_string(header.size()) + "/Length " +
               std::to_string(header.size() + data.size()) + ">>stream\n" + header + data +
               "\nendstream");
  // A pair within N that is no two numbers: the stream gives no member.
  const std::string broken = "13 0 14 x (thirteen)";
  b.obj(7, "<</Type/ObjStm/N 2/First 10/Length " + std::to_string(broken.size()) + ">>stream\n" +
               broken + "\nendstream");
  // Object 3 is also stored in the stream; the table's in-use entry keeps the stored one.
  const std::string stale = "3 0 (stale)";
  b.obj(6, "<</Type/ObjStm/N 1/First 4/Length " + std::to_string(stale.size()) + ">>stream\n" +
               stale + "\nendstream");
  // A content stream the table names as holding object 12: no object stream,
  // so it stays the object of its number (12 reads as nothing).
  b.obj(4, "<</Length 3>>stream\nq Q\nendstream");
  // Entry 8 names index 1 of stream 5, whose header lists 11 there and not 8
  // at all: 8 reads as that member, as on the read side, and a header of 8
  // found at entry 15 does not take its place.
  const auto elsewhere = static_cast<std::uint32_t>(b.raw("8 0 obj\n(elsewhere)\nendobj\n"));
  const auto own = static_cast<std::uint32_t>(b.data.size());
  const std::size_t stm =
      b.obj(9, mardo_test::xref_stream_body({{9, 1, own, 0},
                                             {4, 1, static_cast<std::uint32_t>(b.offsets[4]), 0},
                                             {12, 2, 4, 0},
                                             {7, 1, static_cast<std::uint32_t>(b.offsets[7]), 0},
                                             {13, 2, 7, 0},
                                             {14, 2, 7, 1},
                                             {1, 1, static_cast<std::uint32_t>(b.offsets[1]), 0},
                                             {2, 1, static_cast<std::uint32_t>(b.offsets[2]), 0},
                                             {3, 1, static_cast<std::uint32_t>(b.offsets[3]), 0},
                                             {5, 1, static_cast<std::uint32_t>(b.offsets[5]), 0},
                                             {6, 1, static_cast<std::uint32_t>(b.offsets[6]), 0},
                                             {10, 2, 5, 0},
                                             {11, 2, 5, 1},
                                             {8, 2, 5, 1},
                                             {15, 1, elsewhere, 0}},
                                            "/Size 16/Root 1 0 R"));
  auto doc = load(b.finish(stm));
  ASSERT_TRUE(doc) << to_string(doc.error());
  EXPECT_EQ(doc->reference_table.kind, XrefKind::Stream);
  EXPECT_EQ(**doc->get_object({10, 0}), Object::string("at zero"));
  EXPECT_EQ(**doc->get_object({11, 0}), Object::string("at fifteen"));
  EXPECT_EQ(**doc->get_object({8, 0}), Object::string("at fifteen"));
  EXPECT_FALSE(doc->objects.contains({12, 0}));
  EXPECT_FALSE(doc->objects.contains({13, 0}));
  EXPECT_TRUE(doc->objects.contains({4, 0}) && doc->objects.at({4, 0}).stream());
  EXPECT_TRUE((**doc->get_object({3, 0})).dict());
  EXPECT_FALSE(doc->objects.contains({5, 0}));  // containers are dissolved
  EXPECT_TRUE(doc->objects.contains({9, 0}));   // the cross-reference stream is loaded
  EXPECT_TRUE(logs.contains(
      "object stream: the object stream dictionary specifies a wrong number of objects"));
  // Saved again, the containers and the old cross-reference stream are not written.
  const std::string saved = mardo_test::to_string(*doc->save_to_bytes());
  EXPECT_EQ(saved.find("/ObjStm"), std::string::npos);
  auto again = load(saved);
  ASSERT_TRUE(again) << to_string(again.error());
  EXPECT_EQ(**again->get_object({11, 0}), Object::string("at fifteen"));
}

TEST(Reader, IndirectLengthsAndHeaderIds) {
  PdfBuilder b = basic();
  b.obj(4, "<</Length 8 0 R>>stream\nhello\nendstream");
  b.obj(5, "<</Length 99 0 R>>stream\nworld\nendstream");
  b.raw("7 0 obj\n(seven)\nendobj\n");
  b.offsets[6] = b.data.rfind("7 0 obj");
  b.obj(8, "5");
  auto doc = load(b.finish(b.table({1, 2, 3, 4, 5, 6, 8}, "<</Size 9/Root 1 0 R>>")));
  ASSERT_TRUE(doc);
  const Stream* s = (**doc->get_object({4, 0})).stream();
  ASSERT_TRUE(s);
  EXPECT_EQ(mardo_test::to_string(s->content), "hello");
  EXPECT_EQ(**s->dict.get("Length"), Object(5));
  // A /Length that names no object: the data runs to "endstream".
  EXPECT_EQ(mardo_test::to_string((**doc->get_object({5, 0})).stream()->content), "world");
  EXPECT_FALSE(doc->objects.contains({6, 0}));
  EXPECT_EQ(**doc->get_object({7, 0}), Object::string("seven"));
}

// A header number the table cannot list would be lost on saving: number 0
// and 2^32 - 1 are dropped, one generation of a number stays, and a number
// past the table raises max_id so that a save lists it.
TEST(Reader, HeaderNumbersSurviveSaving) {
  PdfBuilder b = basic();
  b.offsets[4] = b.raw("0 0 obj\n(zero)\nendobj\n");
  b.offsets[5] = b.raw("64 0 obj\n(sixty-four)\nendobj\n");
  b.offsets[6] = b.raw("6 1 obj\n(older)\nendobj\n");
  b.obj(7, "(seven)");
  b.offsets[8] = b.raw("7 3 obj\n(unlisted generation)\nendobj\n");
  b.offsets[9] = b.raw("4294967295 0 obj\n(last)\nendobj\n");
  b.offsets[10] = b.raw("6 0 obj\n(listed)\nendobj\n");
  auto doc = load(b.finish(b.table({1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, "<</Size 11/Root 1 0 R>>")));
  ASSERT_TRUE(doc) << to_string(doc.error());
  std::vector<ObjectId> ids;
  for (const auto& [id, o] : doc->objects) ids.push_back(id);
  const std::vector<ObjectId> want = {{1, 0}, {2, 0}, {3, 0}, {6, 0}, {7, 0}, {64, 0}};
  EXPECT_EQ(ids, want);
  EXPECT_EQ(doc->max_id, 64u);
  EXPECT_EQ(**doc->get_object({6, 0}), Object::string("listed"));
  for (const XrefKind kind : {XrefKind::Table, XrefKind::Stream}) {
    Document copy = *doc;
    copy.reference_table.kind = kind;
    auto again = load(mardo_test::to_string(*copy.save_to_bytes()));
    ASSERT_TRUE(again) << to_string(again.error());
    for (const auto& [id, o] : doc->objects) {
      auto found = again->get_object(id);
      ASSERT_TRUE(found) << id.number;
      EXPECT_EQ(**found, o) << id.number;
    }
  }
  EXPECT_EQ(doc->add_object(Object(1)), (ObjectId{65, 0}));
}

TEST(Reader, GetObjectGuards) {
  PdfBuilder b = basic();
  b.obj(4, "<</Length 4 0 R>>stream\nabc\nendstream");
  const std::string file = b.finish(b.table({1, 2, 3, 4}, "<</Size 5/Root 1 0 R>>"));
  Reader reader(mardo_test::as_bytes(file), std::nullopt);
  reader.buffer = reader.buffer.subspan(0);
  auto read = Reader(mardo_test::as_bytes(file), std::nullopt).read();
  ASSERT_TRUE(read);
  reader.document.reference_table = read->reference_table;
  parser::LookupContext seen{{{1, 0}}};
  EXPECT_EQ(reader.get_object({1, 0}, seen).error(),
            Error::with_id(ErrorKind::ReferenceCycle, {1, 0}));
  seen = {};
  EXPECT_TRUE(reader.get_object({1, 0}, seen));
  EXPECT_EQ(seen.depth, 0);
  // The nesting bound counts the chain the context carries, not the thread.
  parser::LookupContext deep{{}, 32};
  EXPECT_EQ(reader.get_object({1, 0}, deep).error(), Error::simple(ErrorKind::ReferenceLimit));
  EXPECT_EQ(deep.depth, 32);
  seen = {};
  EXPECT_EQ(reader.get_object({9, 0}, seen).error(), Error::simple(ErrorKind::MissingXrefEntry));
  seen = {};
  EXPECT_EQ(reader.get_object({1, 3}, seen).error(), Error::simple(ErrorKind::MissingXrefEntry));
  reader.document.reference_table.insert(20, XrefEntry::compressed(5, 0));
  seen = {};
  EXPECT_EQ(reader.get_object({20, 1}, seen).error(), Error::simple(ErrorKind::MissingXrefEntry));
  // A stream whose Length refers to itself runs to "endstream" instead of recursing.
  EXPECT_EQ(mardo_test::to_string((**read->get_object({4, 0})).stream()->content), "abc");
}

TEST(Reader, LengthChainsAreBounded) {
  // Each stream's /Length names the next stream: resolving them nests one lookup per link.
  PdfBuilder b = basic();
  std::vector<std::uint32_t> numbers = {1, 2, 3};
  for (std::uint32_t n = 10; n < 5010; ++n) {
    b.obj(n, "<</Length " + std::to_string(n + 1) + " 0 R>>stream\nx\nendstream");
    numbers.push_back(n);
  }
  auto doc = load(b.finish(b.table(numbers, "<</Size 5011/Root 1 0 R>>")));
  ASSERT_TRUE(doc);
  EXPECT_EQ(doc->objects.size(), 5003u);
}

// Many objects, half of them in object streams, for the parallel-load checks.
std::string many_objects() {
  PdfBuilder b;
  b.obj(1, kCatalog);
  std::string kids;
  for (int i = 0; i < 300; ++i) kids += std::to_string(10 + i) + " 0 R ";
  b.obj(2, "<</Type/Pages/Kids[" + kids + "]/Count 300>>");
  std::vector<XrefRow> rows = {{1, 1, static_cast<std::uint32_t>(b.offsets[1]), 0},
                               {2, 1, static_cast<std::uint32_t>(b.offsets[2]), 0}};
  for (int i = 0; i < 300; ++i) {
    b.obj(static_cast<std::uint32_t>(10 + i),
          "<</Type/Page/Parent 2 0 R/N " + std::to_string(i) + ">>");
    rows.push_back(
        {static_cast<std::uint32_t>(10 + i), 1, static_cast<std::uint32_t>(b.offsets[10 + i]), 0});
  }
  for (int s = 0; s < 10; ++s) {
    std::string header, body;
    for (int k = 0; k < 30; ++k) {
      const int n = 1000 + s * 30 + k;
      header += std::to_string(n) + " " + std::to_string(body.size()) + " ";
      body += "[" + std::to_string(n) + " (member)] ";
      rows.push_back({static_cast<std::uint32_t>(n), 2, static_cast<std::uint32_t>(500 + s),
                      static_cast<std::uint16_t>(k)});
    }
    const std::string content = header + body;
    b.obj(static_cast<std::uint32_t>(500 + s),
          "<</Type/ObjStm/N 30/First " + std::to_string(header.size()) + "/Length " +
              std::to_string(content.size()) + ">>stream\n" + content + "\nendstream");
    rows.push_back({static_cast<std::uint32_t>(500 + s), 1,
                    static_cast<std::uint32_t>(b.offsets[500 + s]), 0});
  }
  const std::size_t stm = b.obj(2000, mardo_test::xref_stream_body(rows, "/Size 2001/Root 1 0 R"));
  return b.finish(stm);
}

std::string serialise(const Document& doc) {
  std::string out;
  for (const auto& [id, o] : doc.objects)
    out += std::to_string(id.number) + ":" + writer::object_bytes(o) + "\n";
  return out;
}

TEST(Reader, SameObjectsOnAnyNumberOfThreads) {
  const std::string file = many_objects();
  std::string reference;
  for (const std::size_t threads : {1, 2, 8, 8}) {
    tbb::global_control limit(tbb::global_control::max_allowed_parallelism, threads);
    auto doc = load(file);
    ASSERT_TRUE(doc) << to_string(doc.error());
    ASSERT_EQ(doc->objects.size(), 2u + 300 + 300);
    EXPECT_EQ(doc->get_pages().size(), 300u);
    const std::string s = serialise(*doc);
    if (reference.empty()) reference = s;
    EXPECT_EQ(s, reference) << threads;
  }
}

// Streams 10..209 take their /Length from member 700 of object stream 600,
// whose own /Length is member 701 of stream 601, and so on through `chain`
// object streams: each length lookup nests 2 × chain deep while the load runs
// loops within loops on the pool (each object stream holds two members, so
// parsing it is a loop of its own). The data ("abc\n\n") tells a resolved
// /Length (3: "abc") from the fallback to "endstream" ("abc\n").
std::string length_chain(int chain) {
  PdfBuilder b;
  b.obj(1, "<</Type/Catalog/Pages 2 0 R>>");
  b.obj(2, "<</Type/Pages/Kids[]/Count 0>>");
  std::vector<XrefRow> rows = {{1, 1, static_cast<std::uint32_t>(b.offsets[1]), 0},
                               {2, 1, static_cast<std::uint32_t>(b.offsets[2]), 0}};
  for (std::uint32_t n = 10; n < 210; ++n) {
    const std::size_t at = b.obj(n, "<</Length 700 0 R>>stream\nabc\n\nendstream");
    rows.push_back({n, 1, static_cast<std::uint32_t>(at), 0});
  }
  std::size_t previous = 3;  // the value member 700 + k holds
  for (int k = 0; k < chain; ++k) {
    const auto stm = static_cast<std::uint32_t>(600 + k);
    const auto member = static_cast<std::uint32_t>(700 + k);
    const std::string value = std::to_string(previous) + " ";
    const std::string header = std::to_string(member) + " 0 " + std::to_string(900 + k) + " " +
                               std::to_string(value.size()) + " ";
    const std::string content = header + value + "null";
    const std::string length =
        k + 1 < chain ? std::to_string(member + 1) + " 0 R" : std::to_string(content.size());
    const std::size_t at =
        b.obj(stm, "<</Type/ObjStm/N 2/First " + std::to_string(header.size()) + "/Length " +
                       length + ">>stream\n" + content + "\nendstream");
    rows.push_back({stm, 1, static_cast<std::uint32_t>(at), 0});
    rows.push_back({member, 2, stm, 0});
    previous = content.size();
  }
  const std::size_t xref = b.obj(2000, mardo_test::xref_stream_body(rows, "/Size 2001/Root 1 0 R"));
  return b.finish(xref);
}

TEST(Reader, NestedLookupsOnThePoolKeepTheirOwnDepth) {
  const std::string file = length_chain(15);  // 30 deep: just within the bound
  for (const std::size_t threads : {1, 8, 8, 8}) {
    tbb::global_control limit(tbb::global_control::max_allowed_parallelism, threads);
    auto doc = load(file);
    ASSERT_TRUE(doc) << to_string(doc.error());
    for (std::uint32_t n = 10; n < 210; ++n) {
      const Stream* s = (**doc->get_object({n, 0})).stream();
      ASSERT_TRUE(s) << n;
      EXPECT_EQ(mardo_test::to_string(s->content), "abc") << threads << " threads, object " << n;
    }
  }
}

TEST(Reader, ObjectStreamsParsedOncePerReader) {
  const std::string file = length_chain(3);
  auto read = strict(file);
  ASSERT_TRUE(read);
  Reader reader(mardo_test::as_bytes(file), std::nullopt);
  reader.document.reference_table = read->reference_table;
  std::vector<const ObjectStream*> seen(8);
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < seen.size(); ++i) {
    threads.emplace_back([&, i] {
      auto parsed = reader.object_stream(600, 0);
      seen[i] = parsed ? *parsed : nullptr;
    });
  }
  for (auto& t : threads) t.join();
  ASSERT_TRUE(seen[0]);
  EXPECT_EQ(seen[0]->members.at({700, 0}), Object(3));
  for (const ObjectStream* p : seen) EXPECT_EQ(p, seen[0]);
}

TEST(Reader, ForkedChildLoads) {
  ASSERT_TRUE(load(many_objects()));  // the pool exists in the parent now
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::alarm(20);  // a hang in the child fails the test instead of blocking it
    auto doc = load(many_objects());
    ::_exit(doc && doc->objects.size() == 602 ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_TRUE(load(many_objects()));  // and the parent goes on
}

}  // namespace
}  // namespace tarnwick_mardo
