// Opening documents: classic tables, trailer, typed retrieval and guards.
#include <gtest/gtest.h>

#include "fixture.hpp"
#include "pdf-syntax/object/object.hpp"
#include "support/log.hpp"

using namespace pdf_syntax;
using support::log::CaptureSink;
using support::log::Level;

// Object 4 joins the fixture's own three objects, hence the length of 4. Two of its entries are
// malformed on purpose: /ModDate holds no date and /Producer is a name instead of a string. Each
// has to read as absent without spoiling its neighbours or the opening of the file.
TEST(Pdf, OpensAndReadsTrailer) {
  auto pdf = fixture::open(fixture::simple(
      "{{obj 4 0}} << /Title <FEFF0041> /Author (Me) /CreationDate (D:20230415103000+02'00') "
      "/ModDate (junk) /Producer /NotAString >> endobj\n",
      "/Info 4 0 R"));
  ASSERT_TRUE(pdf) << debug_string(pdf.error());
  EXPECT_EQ(pdf->version(), PdfVersion::V1_7);
  EXPECT_EQ(pdf->len(), 4u);
  EXPECT_EQ(pdf->pages().len(), 1u);
  EXPECT_EQ(pdf->pages().get(0).media_box(), (Rect{0, 0, 612, 792}));
  EXPECT_EQ(pdf->xref().root_id(), (ObjectIdentifier{1, 0}));
  const Metadata& m = pdf->metadata();
  // The title stays raw bytes: the byte order mark FE FF is kept and the UTF-16 text is not
  // decoded.
  EXPECT_EQ(m.title, (std::vector<uint8_t>{0xFE, 0xFF, 0x00, 0x41}));
  EXPECT_EQ(m.author, (std::vector<uint8_t>{'M', 'e'}));
  // The zone +02'00' fills the last three fields with 2, 0 and true. The hour stays 10 as written
  // and is not shifted to UTC.
  EXPECT_EQ(m.creation_date, (DateTime{2023, 4, 15, 10, 30, 0, 2, 0, true}));
  EXPECT_FALSE(m.modification_date);
  EXPECT_FALSE(m.producer);
  EXPECT_FALSE(m.subject);
}

// Each row breaks or omits something in the trailer or catalog. Opening has to survive as long as
// a page object can be found, so only the row without one fails.
TEST(Pdf, TrailerAndCatalogFaults) {
  struct Row {
    const char* name;
    std::string doc;
    bool opens;
  };
  const std::string pages =
      "{{obj 2 0}} << /Type /Pages /Kids [3 0 R] >> endobj\n{{obj 3 0}} << /Type /Page >> endobj\n";
  auto doc = [&](const std::string& catalog, const std::string& trailer) {
    return "%PDF-1.4\n{{obj 1 0}} " + catalog + " endobj\n" + pages + "{{xref}}trailer\n<< " +
           trailer + " >>\nstartxref\n{{startxref}}\n%%EOF\n";
  };
  // A catalog or tree the table cannot take: the file's page objects stand in.
  const Row rows[] = {
      {"no Root", doc("<< /Pages 2 0 R >>", "/Size 4"), true},
      {"direct Root", doc("<< /Pages 2 0 R >>", "/Root << /Pages 2 0 R >>"), true},
      {"direct Pages", doc("<< /Pages << /Kids [] >> >>", "/Root 1 0 R"), true},
      {"no page anywhere",
       "%PDF-1.4\n{{obj 1 0}} << /Pages 2 0 R >> endobj\n{{xref}}trailer\n"
       "<< /Size 2 >>\nstartxref\n{{startxref}}\n%%EOF\n",
       false},
      {"Info to nowhere", doc("<< /Pages 2 0 R >>", "/Root 1 0 R /Info 9 0 R"), true},
      {"Encrypt to nowhere", doc("<< /Pages 2 0 R >>", "/Root 1 0 R /Encrypt 9 0 R"), true},
  };
  for (const auto& row : rows) {
    auto pdf = fixture::open(row.doc);
    EXPECT_EQ(pdf.has_value(), row.opens) << row.name;
    if (pdf) {
      EXPECT_EQ(pdf->pages().len(), 1u) << row.name;
    }
    if (!pdf) {
      EXPECT_EQ(pdf.error().kind, LoadPdfError::Kind::Invalid) << row.name;
    }
  }
  auto empty = Pdf::new_with_password(fixture::bytes(""), {});
  ASSERT_FALSE(empty);
  EXPECT_EQ(debug_string(empty.error()), "Invalid");
}

TEST(Pdf, VersionSniff) {
  struct Row {
    std::string head;
    std::optional<PdfVersion> v;
  };
  const Row rows[] = {
      {"%PDF-1.7", PdfVersion::V1_7},
      {"%PDF-2.0", PdfVersion::V2_0},
      {"%PDF-1.8", {}},
      {"%PDF-2.1", {}},
      {"junk%PDF-1.3 %PDF-1.6", PdfVersion::V1_3},
      {"%PDF-1", {}},
      {"", {}},
  };
  for (const auto& row : rows) EXPECT_EQ(find_version(as_bytes(row.head)), row.v) << row.head;
  // The marker is 8 bytes long, so at 1992 it ends exactly at byte 2000 and at 1993 one byte
  // later. Only the first is found, which pins the search to the first 2000 bytes.
  for (size_t at : {1992u, 1993u}) {
    std::string s(at, ' ');
    s += "%PDF-1.5";
    s.resize(4000, ' ');
    EXPECT_EQ(find_version(as_bytes(s)).has_value(), at == 1992) << at;
  }
  // The 8 bytes cut off are replaced by a header of the same length. An unknown version does not
  // keep the file from opening; it is reported as 1.0.
  auto pdf = fixture::open("%PDF-1.9" + fixture::simple().substr(8));
  ASSERT_TRUE(pdf);
  EXPECT_EQ(pdf->version(), PdfVersion::V1_0);
}

// Object 5 0 refers to itself and to 5 1, which shares its number but not its generation. A cycle
// check on the number alone would refuse both, so the whole identifier has to be compared.
TEST(Retrieval, SelfReferenceIsACycle) {
  CaptureSink sink(Level::Warn);
  auto pdf = fixture::open(fixture::simple(
      "{{obj 5 0}} << /Self 5 0 R /Next 5 1 R >> endobj\n{{obj 5 1}} << /Gen 1 >> endobj\n"));
  ASSERT_TRUE(pdf);
  auto five = pdf->xref().get<Dict>({5, 0});
  ASSERT_TRUE(five);
  EXPECT_FALSE(five->get<Dict>("Self"));
  EXPECT_TRUE(sink.contains(
      Level::Warn,
      "cycle detected in indirect object: ObjectIdentifier { obj_number: 5, gen_number: 0 }"));
  auto next = five->get<Dict>("Next");
  ASSERT_TRUE(next);
  EXPECT_EQ(next->get<int32_t>("Gen"), 1);
  EXPECT_FALSE(pdf->xref().is_repaired());
}

// Each /Next followed from the dictionary in hand adds a level. Object 10 is the first one read,
// so the 513th is object 522, and the step to 523 is the one refused.
TEST(Retrieval, ResolutionDepthStopsAt513) {
  std::string extra;
  // Must exceed 513, or the loop would end at the missing object behind the chain instead of at
  // the depth limit.
  const int chain = 520;
  for (int i = 10; i < 10 + chain; ++i)
    extra += "{{obj " + std::to_string(i) + " 0}} << /Next " + std::to_string(i + 1) +
             " 0 R >> endobj\n";
  auto pdf = fixture::open(fixture::simple(extra));
  ASSERT_TRUE(pdf);
  CaptureSink sink(Level::Warn);
  auto d = pdf->xref().get<Dict>({10, 0});
  int read = 1;
  while (d) {
    auto next = d->get<Dict>("Next");
    if (!next) break;
    d = std::move(next);
    ++read;
  }
  EXPECT_EQ(read, 513);
  EXPECT_TRUE(sink.contains(Level::Warn,
                            "indirect object resolution depth exceeds 512 for "
                            "ObjectIdentifier { obj_number: 523, gen_number: 0 }"));
}

// A missing object, another generation and a value of the wrong type all come back empty, with no
// warning and no repair of the table.
TEST(Retrieval, LookupOutcomes) {
  auto pdf = fixture::open(fixture::simple("{{obj 4 0}} 42 endobj\n{{obj 6 0}} (text) endobj\n"));
  ASSERT_TRUE(pdf);
  const XRef& x = pdf->xref();
  CaptureSink sink(Level::Warn);
  EXPECT_EQ(x.get<int32_t>({4, 0}), 42);
  EXPECT_FALSE(x.get<int32_t>({4, 1}));  // other generation: no entry
  EXPECT_FALSE(x.get<Name>({1, 0}));     // wrong type
  EXPECT_FALSE(x.get<Dict>({77, 0}));    // missing
  EXPECT_EQ(x.get<String>({6, 0})->text(), "text");
  EXPECT_TRUE(sink.records().empty());
  EXPECT_FALSE(x.is_repaired());
  EXPECT_FALSE(XRef::dummy().get<Dict>({1, 0}));
  // A reference inside a dictionary read from the table resolves through it.
  ReaderContext ctx = ReaderContext::create(x, false);
  // This dictionary is not part of the file. /A resolves because the context was created from the
  // file's table; /B names object 77, which that table lacks.
  Reader r(as_bytes("<< /A 4 0 R /B 77 0 R >>"));
  auto d = Dict::read(r, ctx);
  EXPECT_EQ(d->get<int32_t>("A"), 42);
  EXPECT_FALSE(d->get<int32_t>("B"));
}

TEST(Retrieval, WrongOffsetAsksForRepair) {
  const std::string fixed = fixture::expand(fixture::simple("{{obj 4 0}} 42 endobj\n"));
  // Overwrites the offset in object 4's table line. The text searched for is the header of a
  // one-entry subsection starting at object 4, and the entry begins 4 bytes later. The new offset
  // is zero-padded to the same 10 digits, so nothing behind it moves.
  const auto pointing_4_at = [&](size_t at) {
    std::string s = fixed;
    char off[11];
    snprintf(off, sizeof off, "%010zu", at);
    s.replace(s.find("4 1\n") + 4, 10, off);
    return s;
  };
  // At the line break before its header, as a writer counting one byte twice
  // leaves it: still object 4, read without a repair.
  {
    const std::string s = pointing_4_at(fixed.find("4 0 obj") - 1);
    ASSERT_EQ(s[fixed.find("4 0 obj") - 1], '\n');
    auto pdf = Pdf::new_with_password(fixture::bytes(s), {});
    ASSERT_TRUE(pdf);
    CaptureSink sink(Level::Warn);
    EXPECT_EQ(pdf->xref().get<int32_t>({4, 0}), 42);
    EXPECT_TRUE(sink.records().empty());
  }
  // Point object 4 at object 3's header.
  const std::string s = pointing_4_at(fixed.find("3 0 obj"));
  auto pdf = Pdf::new_with_password(fixture::bytes(s), {});
  ASSERT_TRUE(pdf);
  CaptureSink sink(Level::Warn);
  EXPECT_FALSE(pdf->xref().get<int32_t>({4, 0}));  // a dictionary stands there: no repair
  EXPECT_FALSE(sink.contains(Level::Warn, "broken xref"));
  // Object 3 is a dictionary too, so the type no longer rejects the answer and the mismatch of
  // object numbers comes to light. After the repair object 4 is the integer 42, so the result is
  // still empty.
  EXPECT_FALSE(pdf->xref().get<Dict>({4, 0}));  // object 3 answers: the table is wrong
  EXPECT_TRUE(sink.contains(Level::Warn, "broken xref, attempting to repair"));
}

TEST(Sections, EntryLines) {
  struct Row {
    const char* name;
    std::string entry;  // the 20 bytes of object 2's line
    bool reads;         // false: the section fails
    std::optional<MapEntry> want = std::nullopt;
  };
  const Row rows[] = {
      {"in use", "0000000009 00000 n\r\n", true, MapEntry::in_use(9)},
      {"free", "0000000009 00000 f\r\n", true},
      // Looked up in the scan, as other readers rebuild the table.
      {"odd type", "0000000009 00000 x\r\n", true, MapEntry::failing()},
      {"max offset", "4294967295 00000 n\r\n", true, MapEntry::in_use(4294967295)},
      {"offset too big", "4294967296 00000 n\r\n", false},
      {"letter in offset", "00000000a9 00000 n\r\n", false},
      {"letter in generation", "0000000009 0000z n\r\n", false},
      {"19 bytes", "0000000009 00000 n\n", false},
  };
  for (const auto& row : rows) {
    // The header and its line break take 9 bytes, so object 1 stands at offset 9, as its table
    // line says. The catalog names itself as /Pages, which is enough for the table to be read.
    std::string file = "%PDF-1.4\n1 0 obj << /Pages 1 0 R >> endobj\n";
    size_t xref = file.size();
    file += "xref\n0 0\n1 2\n0000000009 00000 n\r\n" + row.entry +
            "trailer\n<< /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF";
    PdfData data(std::vector<uint8_t>(file.begin(), file.end()));
    auto x = root_xref(data, {}, {});
    ASSERT_EQ(x.has_value(), row.reads) << row.name;
    if (x) {
      EXPECT_EQ((*x)->entry({2, 0}), row.want) << row.name;
    }
  }

  // The page behind an odd type reads as the scan finds it.
  std::string odd = fixture::expand(fixture::simple());
  char line[24];
  snprintf(line, sizeof line, "%010zu 00000 n", odd.find("3 0 obj"));
  const size_t at = odd.find(line);
  ASSERT_NE(at, std::string::npos);
  // Ten digits, a space, five digits and a space make 17 bytes, so this is the type letter.
  odd[at + 17] = 'x';
  auto pdf = Pdf::new_with_password(fixture::bytes(odd), {});
  ASSERT_TRUE(pdf);
  EXPECT_TRUE(pdf->xref().get<Dict>({3, 0}));
}

TEST(Sections, StartxrefAndChains) {
  auto base = fixture::expand(fixture::simple());
  // Comment lines after the keyword and after the offset.
  size_t kw = base.rfind("startxref");
  std::string off = base.substr(kw + 10, base.find('\n', kw + 10) - kw - 10);
  std::string commented = base.substr(0, kw) + "startxref\n% note\n" + off + "\n% last\n";
  EXPECT_TRUE(Pdf::new_with_password(fixture::bytes(commented), {}));
  std::string bad_last = base + "startxref\nnope\n";
  CaptureSink sink(Level::Warn);
  auto broken = Pdf::new_with_password(fixture::bytes(bad_last), {});
  ASSERT_TRUE(broken);  // through the repair scan
  EXPECT_TRUE(broken->xref().is_repaired());
  EXPECT_TRUE(sink.contains(Level::Warn, "xref table was invalid, trying to manually build"));

  // An update section redefines object 4 and frees object 3 (which keeps its
  // older in-use entry).
  std::string update = fixture::simple("{{obj 4 0}} (old) endobj\n");
  update +=
      "{{obj 4 0}} (new) endobj\n{{xref}}trailer\n<< /Root 1 0 R /Prev {{prev}} >>\n"
      "startxref\n{{startxref}}\n%%EOF\n";
  std::string upd = fixture::expand(update);
  // Finds the update section's table, the last one in the file. The new lines go in behind the
  // start of that table and behind the objects, so the offsets already written stay right.
  size_t last_table = upd.rfind("xref\n0 1");
  upd.insert(upd.find("trailer", last_table), "3 1\n0000000000 00001 f\r\n");
  auto pdf = Pdf::new_with_password(fixture::bytes(upd), {});
  ASSERT_TRUE(pdf);
  EXPECT_EQ(pdf->xref().get<String>({4, 0})->text(), "new");
  EXPECT_TRUE(pdf->xref().get<Dict>({3, 0}));
}

TEST(Sections, ChainDepth) {
  // The newest section counts as depth 0, so 65 sections reach depth 64, which is still allowed,
  // and 66 go one too deep.
  for (int sections : {65, 66}) {
    std::string t = fixture::simple();
    for (int i = 1; i < sections; ++i)
      t += "{{xref}}trailer\n<< /Root 1 0 R /Prev {{prev}} >>\nstartxref\n{{startxref}}\n";
    CaptureSink sink(Level::Warn);
    auto pdf = fixture::open(t);
    ASSERT_TRUE(pdf) << sections;
    // One section too many breaks the chain; the repair scan then opens it.
    EXPECT_EQ(pdf->xref().is_repaired(), sections == 66) << sections;
    EXPECT_EQ(sink.contains(Level::Warn, "Xref chain depth exceeds 64, stopping traversal"),
              sections == 66);
  }
  std::string self = fixture::expand(fixture::simple());
  // Makes the trailer's /Prev point at its own table. Exactly 3 digits are copied, so the table's
  // offset has to lie between 100 and 999. The text goes in behind the table, which keeps its
  // place.
  self.insert(self.find("/Size"), "/Prev " + self.substr(self.rfind("startxref") + 10, 3) + " ");
  auto looped = Pdf::new_with_password(fixture::bytes(self), {});
  ASSERT_TRUE(looped);
  EXPECT_TRUE(looped->xref().is_repaired());
}

TEST(Sections, SizeLimits) {
  // Builds a table of the wanted size over a file of two objects: from object 3 on, the lines
  // repeat the catalog's offset. The free line for object 0 explains the `+ 1` and does not count
  // toward `len()`.
  auto table_of = [](size_t entries) {
    std::string file = "%PDF-1.4\n";
    size_t cat = file.size();
    file += "1 0 obj << /Pages 2 0 R >> endobj\n";
    size_t pages = file.size();
    file += "2 0 obj << /Type /Pages /Kids [] >> endobj\n";
    size_t xref = file.size();
    file += "xref\n0 " + std::to_string(entries + 1) + "\n0000000000 65535 f\r\n";
    char line[32];
    for (size_t i = 1; i <= entries; ++i) {
      snprintf(line, sizeof line, "%010zu 00000 n\r\n", i == 1 ? cat : i == 2 ? pages : cat);
      file += line;
    }
    file += "trailer\n<< /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    return file;
  };
  auto ok = Pdf::new_with_password(fixture::bytes(table_of(500000)), {});
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->len(), 500000u);
  auto big = Pdf::new_with_password(fixture::bytes(table_of(500001)), {});
  ASSERT_FALSE(big);
  // The second number is the page count, 0 here because the object count alone already fails the
  // file.
  EXPECT_EQ(debug_string(big.error()), "TooLarge(500001, 0)");
  EXPECT_EQ(to_string(big.error()), "the file lists more than 500,000 objects");

  for (size_t n : {50000u, 50001u}) {
    std::string t =
        "%PDF-1.7\n{{obj 1 0}} << /Pages 2 0 R >> endobj\n{{obj 2 0}} << /Type /Pages /Kids [";
    // Names the same page object again and again, as the limit counts places in the tree, not
    // distinct objects. The error therefore reads 3 objects and 50001 pages.
    for (size_t i = 0; i < n; ++i) t += "3 0 R ";
    t += "] >> endobj\n{{obj 3 0}} << /Type /Page >> endobj\n{{xref}}trailer\n<< /Root 1 0 R >>\n"
         "startxref\n{{startxref}}\n";
    auto pdf = fixture::open(t);
    if (n == 50000) {
      ASSERT_TRUE(pdf);
      EXPECT_EQ(pdf->pages().len(), 50000u);
    } else {
      ASSERT_FALSE(pdf);
      EXPECT_EQ(debug_string(pdf.error()), "TooLarge(3, 50001)");
      EXPECT_EQ(to_string(pdf.error()), "the page tree holds more than 50,000 pages");
    }
  }
}

// The objects stand in the order 5, 1, 3, 2 and the iterator has to follow it, so `five` comes
// before `three`. Order by object number would swap the two.
TEST(Pdf, ObjectsInFileOrder) {
  auto pdf = fixture::open(
      "%PDF-1.7\n{{obj 5 0}} (five) endobj\n{{obj 1 0}} << /Pages 2 0 R >> endobj\n"
      "{{obj 3 0}} (three) endobj\n{{obj 2 0}} << /Type /Pages /Kids [] >> endobj\n"
      "{{xref}}trailer\n<< /Root 1 0 R >>\nstartxref\n{{startxref}}\n");
  ASSERT_TRUE(pdf);
  std::vector<Object::Kind> kinds;
  std::vector<std::string> strings;
  auto it = pdf->objects();
  while (auto o = it.next()) {
    kinds.push_back(o->kind());
    if (auto* s = o->as_string()) strings.emplace_back(s->text());
  }
  EXPECT_EQ(kinds.size(), 4u);
  EXPECT_EQ(strings, (std::vector<std::string>{"five", "three"}));
  // An empty /Kids is a tree of zero pages, not a fault, so the file still opens.
  EXPECT_EQ(pdf->pages().len(), 0u);
}

TEST(XRefTable, ObjectOrderAndCatalogSource) {
  // A catalog and page tree to satisfy the construction; the other entries
  // only need their sort keys.
  std::string s = fixture::expand(
      "%PDF-1.7\n{{obj 1 0}} << /Pages 2 0 R >> endobj\n{{obj 2 0}} << /Kids [] >> endobj\n");
  PdfData data(std::vector<uint8_t>(s.begin(), s.end()));
  // An entry in use sorts by its offset, a compressed one by its stream's offset and then its
  // index. So 13 gets 100 and 1, 14 gets 100 and 0, and 11 at 200 comes before 10 at 300. 15 goes
  // last, as stream 99 gives it no offset.
  XRefMap map;
  map.insert_or_assign({1, 0}, MapEntry::in_use(s.find("1 0 obj")));
  map.insert_or_assign({2, 0}, MapEntry::in_use(s.find("2 0 obj")));
  map.insert_or_assign({10, 0}, MapEntry::in_use(300));
  map.insert_or_assign({11, 0}, MapEntry::in_use(200));
  map.insert_or_assign({12, 0}, MapEntry::in_use(100));  // an object stream
  map.insert_or_assign({13, 0}, MapEntry::compressed(12, 1));
  map.insert_or_assign({14, 0}, MapEntry::compressed(12, 0));
  map.insert_or_assign({15, 0}, MapEntry::compressed(99, 0));  // stream without entry
  // With no trailer to read, the catalog is named directly. The `true` behind it is what
  // `is_repaired()` reports.
  auto x = XRef::create(data, std::move(map), TrailerSource::from_catalog({1, 0}), true, {}, {});
  ASSERT_TRUE(x);
  EXPECT_EQ((*x)->len(), 8u);
  EXPECT_TRUE((*x)->is_repaired());
  EXPECT_EQ((*x)->pages_root_id(), (ObjectIdentifier{2, 0}));
  EXPECT_EQ((*x)->decryptor(), nullptr);
  EXPECT_FALSE((*x)->metadata()->title);
  std::vector<int32_t> order;
  for (auto id : (*x)->object_ids()) order.push_back(id.obj_number);
  ASSERT_EQ(order.size(), 8u);
  // 1 and 2 stand before offset 100; 12 and its member 0 share a key.
  EXPECT_EQ((std::vector<int32_t>(order.begin(), order.begin() + 2)), (std::vector<int32_t>{1, 2}));
  // Entries with equal keys may come in either order, so the pair is sorted before it is compared.
  std::vector<int32_t> stream_pair(order.begin() + 2, order.begin() + 4);
  std::sort(stream_pair.begin(), stream_pair.end());
  EXPECT_EQ(stream_pair, (std::vector<int32_t>{12, 14}));
  EXPECT_EQ((std::vector<int32_t>(order.begin() + 4, order.end())),
            (std::vector<int32_t>{13, 11, 10, 15}));
  // A compressed entry naming itself as its stream is a cycle.
  CaptureSink sink(Level::Warn);
  XRefMap self;
  self.insert_or_assign({1, 0}, MapEntry::in_use(s.find("1 0 obj")));
  self.insert_or_assign({2, 0}, MapEntry::in_use(s.find("2 0 obj")));
  self.insert_or_assign({5, 0}, MapEntry::compressed(5, 0));
  // Creating the table succeeds in spite of the cycle. It shows only when object 5 is read, since
  // that needs stream 5, which is object 5 again.
  auto y = XRef::create(data, std::move(self), TrailerSource::from_catalog({1, 0}), false, {}, {});
  ASSERT_TRUE(y);
  EXPECT_FALSE((*y)->get<Object>({5, 0}));
  EXPECT_TRUE(sink.contains(Level::Warn, "cycle detected in object stream"));
}
