// Repair by scanning: at open when the cross-reference data is unusable, and
// once per document when a lookup meets a wrong offset.
#include <gtest/gtest.h>

#include "fixture.hpp"
#include "pdf-syntax/object/object.hpp"
#include "support/log.hpp"

using namespace pdf_syntax;
using support::log::CaptureSink;
using support::log::Level;

namespace {

std::expected<Pdf, LoadPdfError> open_raw(const std::string& s) {
  return Pdf::new_with_password(fixture::bytes(s), {});
}

const std::string kPages =
    "2 0 obj << /Type /Pages /Kids [3 0 R] >> endobj\n"
    "3 0 obj << /Type /Page /MediaBox [0 0 10 20] >> endobj\n";

}  // namespace

TEST(Repair, StartxrefPointsNowhere) {
  std::string s = fixture::expand(fixture::simple("{{obj 4 0}} (four) endobj\n"));
  s.replace(s.rfind("startxref\n") + 10,
            s.find('\n', s.rfind("startxref\n") + 10) - s.rfind("startxref\n") - 10, "999999");
  CaptureSink sink(Level::Warn);
  auto pdf = open_raw(s);
  ASSERT_TRUE(pdf);
  EXPECT_TRUE(pdf->xref().is_repaired());
  EXPECT_EQ(pdf->len(), 4u);
  EXPECT_EQ(pdf->xref().get<String>({4, 0})->text(), "four");
  EXPECT_EQ(pdf->pages().len(), 1u);
  EXPECT_TRUE(
      sink.contains(Level::Warn, "xref table was invalid, trying to manually build xref table"));
  EXPECT_TRUE(sink.contains(Level::Warn, "rebuild xref table with 4 entries"));
}

TEST(Repair, TrailerChoice) {
  struct Row {
    const char* name;
    std::string trailers;
    std::optional<int32_t> root;  // nothing: the document does not open
  };
  const Row rows[] = {
      {"last qualifying wins", "trailer << /Root 1 0 R >>\ntrailer << /Root 4 0 R >>\n", 4},
      {"broken later root passed over", "trailer << /Root 4 0 R >>\ntrailer << /Root 9 0 R >>\n",
       4},
      {"root without /Pages passed over", "trailer << /Root 1 0 R >>\ntrailer << /Root 5 0 R >>\n",
       1},
      // Qualifies, but the table takes only an indirect /Root: no catalog,
      // and the page objects stand in for the tree.
      {"direct root", "trailer << /Root << /Pages 2 0 R >> >>\n", std::nullopt},
      // No trailer at all: the catalog found by the scan stands in.
      {"catalog only", "", 4},
  };
  for (const auto& row : rows) {
    std::string s = "%PDF-1.4\n1 0 obj << /Pages 2 0 R >> endobj\n" + kPages +
                    "4 0 obj << /Type /Catalog /Pages 2 0 R >> endobj\n"
                    "5 0 obj << /Kind /Catalog >> endobj\n" +
                    row.trailers + "%%EOF\n";
    auto pdf = open_raw(s);
    ASSERT_TRUE(pdf) << row.name;
    EXPECT_EQ(
        pdf->xref().root_id() ? std::optional(pdf->xref().root_id()->obj_number) : std::nullopt,
        row.root)
        << row.name;
    EXPECT_EQ(pdf->pages().len(), 1u) << row.name;
  }
  // Nothing to build from: no candidate and no catalog.
  CaptureSink sink(Level::Warn);
  EXPECT_FALSE(open_raw("%PDF-1.4\n1 0 obj << /A 1 >> endobj\n"));
  EXPECT_TRUE(sink.contains(Level::Warn, "couldn't find trailer dictionary, failed to rebuild"));
}

TEST(Repair, WhatTheScanEnters) {
  // Object 6 is defined twice, the second time inside a stream's data, which
  // never replaces an object outside one; object 8 is cut off by the end of
  // the file; object 7 stands both at an offset and in the object stream,
  // object 9 only in the stream; object 12 only inside stream data.
  const std::string members = "7 0 9 14 (in-stream-7) (in-stream-9)";
  std::string s = "%PDF-1.5\n1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj\n" + kPages +
                  "6 0 obj (old) endobj\n"
                  "10 0 obj << /Type /ObjStm /N 2 /First 9 /Length " +
                  std::to_string(members.size()) + " >> stream\n" + members +
                  "\nendstream endobj\n"
                  "7 0 obj (plain-7) endobj\n"
                  "11 0 obj << /Length 20 >> stream\n6 0 obj (new) endobj\nendstream endobj\n"
                  "13 0 obj << /Length 99 >> stream\n12 0 obj (inside) endobj\nendstream endobj\n"
                  "trailer << /Root 1 0 R >>\n"
                  "8 0 obj << /A [1 2";
  auto pdf = open_raw(s);
  ASSERT_TRUE(pdf);
  const XRef& x = pdf->xref();
  EXPECT_EQ(x.get<String>({6, 0})->text(), "old");
  EXPECT_EQ(x.get<String>({12, 0})->text(), "inside");
  EXPECT_EQ(x.get<String>({7, 0})->text(), "plain-7");
  EXPECT_EQ(x.get<String>({9, 0})->text(), "in-stream-9");
  EXPECT_EQ(x.entry({9, 0})->kind, MapEntry::Kind::Compressed);
  EXPECT_EQ(x.entry({9, 0})->stream, 10u);
  EXPECT_FALSE(x.entry({8, 0}));
}

TEST(Repair, ObjectStreamBeforeAnyHeaderIsIgnored) {
  const std::string members = "9 0 (x)";
  std::string s = "%PDF-1.5\n<< /Type /ObjStm /N 1 /First 4 /Length " +
                  std::to_string(members.size()) + " >> stream\n" + members +
                  "\nendstream\n1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj\n" + kPages +
                  "trailer << /Root 1 0 R >>\n";
  auto pdf = open_raw(s);
  ASSERT_TRUE(pdf);
  EXPECT_FALSE(pdf->xref().entry({9, 0}));
}

TEST(Repair, AtMostOncePerDocument) {
  std::string s = fixture::expand(
      fixture::simple("{{obj 4 0}} << /N 4 >> endobj\n{{obj 5 0}} << /N 5 >> endobj\n"));
  // Point objects 4 and 5 at object 3's header.
  size_t obj3 = s.find("3 0 obj");
  char off[11];
  snprintf(off, sizeof off, "%010zu", obj3);
  for (const char* line : {"4 1\n", "5 1\n"}) s.replace(s.find(line) + 4, 10, off);
  auto pdf = open_raw(s);
  ASSERT_TRUE(pdf);
  const XRef& x = pdf->xref();
  EXPECT_FALSE(x.is_repaired());
  EXPECT_EQ(x.repair_count(), 0u);
  CaptureSink sink(Level::Warn);
  EXPECT_EQ(x.get<Dict>({4, 0})->get<int32_t>("N"), 4);  // found by the repair
  EXPECT_TRUE(sink.contains(Level::Warn, "broken xref, attempting to repair"));
  EXPECT_EQ(x.get<Dict>({5, 0})->get<int32_t>("N"), 5);  // the repaired map is right
  EXPECT_FALSE(x.get<Dict>({77, 0}));
  EXPECT_FALSE(x.repair());  // a second repair is refused
  EXPECT_EQ(x.repair_count(), 1u);
  // The catalog and the pages stay as they were at open.
  EXPECT_EQ(x.root_id()->obj_number, 1);
  EXPECT_EQ(pdf->pages().len(), 1u);
}

TEST(Repair, HostileShapesStayBounded) {
  // Shapes where every scan position starts a read that fails late; without
  // read windows and a work budget each costs the square of the file size.
  const char* units[] = {"<<",
                         "<< /A [",
                         "1 0 obj << /A (",
                         "<< /A (",
                         "<< /Type /ObjStm /N 9 /First 0 >> stream\n",
                         "1234567890"};
  for (const char* unit : units) {
    std::string s = "%PDF-1.4\n";
    while (s.size() < (size_t{1} << 20)) s += unit;
    auto pdf = open_raw(s);
    EXPECT_FALSE(pdf) << unit;
  }
}

TEST(Repair, ObjectStreamCutByTheEnd) {
  // The file ends inside the object stream that holds the page tree: the
  // members before the cut are there.
  const std::string s =
      "%PDF-1.5\n1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj\n"
      "10 0 obj << /Type /ObjStm /N 2 /First 9 /Length 400 >> stream\n"
      "2 0 3 42 << /Type /Pages /Kids [3 0 R] /Count 1 >> "
      "<< /Type /Page /MediaBox [0 0 10 20] >> (cut";
  auto pdf = open_raw(s);
  ASSERT_TRUE(pdf);
  EXPECT_EQ(pdf->xref().root_id()->obj_number, 1);
  ASSERT_EQ(pdf->pages().len(), 1u);
  EXPECT_EQ(pdf->pages().get(0).media_box(), (Rect{0, 0, 10, 20}));
}
