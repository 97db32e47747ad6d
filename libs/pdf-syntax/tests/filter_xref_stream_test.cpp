// Cross-reference stream sections, hybrid files and whole documents whose
// cross-reference data is a stream.
#include <gtest/gtest.h>
#include <zlib.h>

#include <map>
#include <string>
#include <vector>

#include "decode_counter.hpp"
#include "filter_pdf_builder.hpp"
#include "pdf-syntax/object/object.hpp"
#include "pdf-syntax/xref/sections.hpp"
#include "pdf-syntax/xref/stream_section.hpp"
#include "support/log.hpp"

namespace pdf_syntax {
namespace {

using support::log::CaptureSink;
using support::log::Level;
using Map = std::map<std::pair<int, int>, std::string>;

// Takes ints so that values such as 0xFF need no cast in the braces, and appends byte by byte so
// that zero bytes are kept.
std::string raw(std::initializer_list<int> bytes) {
  std::string s;
  for (int b : bytes) s += static_cast<char>(b);
  return s;
}

// "in 16", "cmp 7/3" per entry, for comparing maps.
Map listing(const XRefMap& m) {
  Map out;
  // The generation is part of the key, so an entry stored under the wrong generation shows up as a
  // missing key and an extra one.
  for (const auto& [id, e] : m)
    out[{id.obj_number, id.gen_number}] =
        e.kind == MapEntry::Kind::InUse
            ? "in " + std::to_string(e.offset)
            : "cmp " + std::to_string(e.stream) + "/" + std::to_string(e.index);
  return out;
}

// The header line is exactly 9 bytes, so the section starts at offset 9, the position the tests
// pass to populate_xref_depth. Changing the header means changing that argument too; the object
// number 9 is unrelated to it.
std::string section(const std::string& dict, const std::string& data) {
  return "%PDF-1.7\n9 0 obj\n<< /Type /XRef " + dict + " /Length " + std::to_string(data.size()) +
         " >>\nstream\n" + data + "\nendstream\nendobj\n";
}

TEST(FilterXrefStream, FieldWidths) {
  struct Case {
    std::string bytes;
    uint8_t width;
    // No value covers two outcomes: a width of 0 gives it silently, a refused width or number
    // gives it with a warning.
    std::optional<uint32_t> want;
    const char* warning;
  };
  // Bytes are read most significant first, so {1, 2} is 0x0102. The 8-byte case with a 1 in its
  // fourth byte is 2^32, one more than 32 bits hold. Width 5 is refused for the width itself,
  // although its value of 1 would fit.
  const Case cases[] = {
      {raw({7}), 0, std::nullopt, nullptr},
      {raw({0xAB}), 1, 0xAB, nullptr},
      {raw({1, 2}), 2, 0x0102, nullptr},
      {raw({1, 2, 3}), 3, 0x010203, nullptr},
      {raw({0xFF, 0xFF, 0xFF, 0xFF}), 4, 0xFFFFFFFFu, nullptr},
      {raw({0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF}), 8, 0xFFFFFFFFu, nullptr},
      {raw({0, 0, 0, 1, 0, 0, 0, 0}), 8, std::nullopt, "xref stream number is too large"},
      {raw({0, 0, 0, 0, 1}), 5, std::nullopt, "invalid xref stream number 5"},
      {raw({0, 0, 0, 0, 0, 0, 0, 0, 1}), 9, std::nullopt, "invalid xref stream number 9"},
  };
  for (const auto& c : cases) {
    CaptureSink sink;
    // The width is cast to int so that a failure prints a number instead of a character.
    EXPECT_EQ(xref_stream_num(as_bytes(c.bytes), c.width), c.want) << int(c.width);
    if (c.warning) {
      EXPECT_TRUE(sink.contains(Level::Warn, c.warning)) << c.warning;
    } else {
      EXPECT_TRUE(sink.records().empty()) << int(c.width);
    }
  }
}

TEST(FilterXrefStream, Sections) {
  struct Case {
    const char* name;
    std::string dict;
    std::string data;
    std::optional<Map> want;  // none: the section fails
    // A message does not imply failure: the wide type field case logs one and still yields a map.
    const char* message = nullptr;
  };
  // In the first case a row is 1 + 2 + 1 bytes. 1, 0 16, 0 puts object 0 at offset 16; 2, 0 7, 3
  // puts object 1 at index 3 of object stream 7; the type 0 row for object 2 adds nothing to the
  // map. In the wide type case, the four data bytes suffice only because the type takes one byte
  // despite its declared width of 2.
  const Case cases[] = {
      {"types 1, 2 and 0", "/W [1 2 1] /Size 3", raw({1, 0, 16, 0, 2, 0, 7, 3, 0, 0, 0, 0}),
       Map{{{0, 0}, "in 16"}, {{1, 0}, "cmp 7/3"}}},
      {"no type field: all in use", "/W [0 2 0] /Size 2", raw({0, 16, 0, 32}),
       Map{{{0, 0}, "in 16"}, {{1, 0}, "in 32"}}},
      {"zero widths read no byte", "/W [0 0 0] /Size 3", "",
       Map{{{0, 0}, "in 0"}, {{1, 0}, "in 0"}, {{2, 0}, "in 0"}}},
      {"generation from the third field", "/W [1 1 1] /Size 1", raw({1, 9, 4}),
       Map{{{0, 4}, "in 9"}}},
      {"wide type field is one byte", "/W [2 2 1] /Size 1", raw({1, 0, 16, 0}),
       Map{{{0, 0}, "in 16"}}, "first field in xref stream was longer than 1"},
      {"offset field above 8 bytes", "/W [1 9 1] /Size 1", raw({1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}),
       std::nullopt, "xref offset length is larger than the allowed limit"},
      {"5-byte field fails when read", "/W [1 5 1] /Size 1", raw({1, 0, 0, 0, 0, 9, 0}),
       std::nullopt, "invalid xref stream number 5"},
      {"5-byte field unread by free entries", "/W [1 5 1] /Size 2",
       raw({0, 0, 0, 0, 0, 9, 0, 0, 0, 0, 0, 0, 0, 0}), Map{}},
      {"index pairs", "/W [1 1 0] /Size 12 /Index [0 3 10 2]", raw({1, 5, 1, 6, 1, 7, 1, 8, 1, 9}),
       Map{{{0, 0}, "in 5"},
           {{1, 0}, "in 6"},
           {{2, 0}, "in 7"},
           {{10, 0}, "in 8"},
           {{11, 0}, "in 9"}}},
      {"unpaired index element ignored", "/W [1 1 0] /Size 12 /Index [0 3 10]",
       raw({1, 5, 1, 6, 1, 7}), Map{{{0, 0}, "in 5"}, {{1, 0}, "in 6"}, {{2, 0}, "in 7"}}},
      {"unknown type", "/W [1 1 0] /Size 1", raw({3, 0}), std::nullopt,
       "xref has unknown field type 3"},
      {"8-byte offset above 32 bits", "/W [1 8 0] /Size 1", raw({1, 0, 0, 0, 1, 0, 0, 0, 0}),
       std::nullopt, "xref stream number is too large"},
      {"compressed entry needs a stream field", "/W [1 0 1] /Size 1", raw({2, 0}), std::nullopt},
      {"entry past the data", "/W [1 2 1] /Size 2", raw({1, 0, 16, 0, 1, 0}), std::nullopt},
      {"no /W", "/Size 1", raw({1}), std::nullopt},
      {"no /Size", "/W [1 1 0]", raw({1, 1}), std::nullopt},
      {"/W of two numbers", "/W [1 1] /Size 1", raw({1, 1}), std::nullopt},
      {"/W of four numbers", "/W [1 1 0 0] /Size 1", raw({1, 1}), std::nullopt,
       "found excess elements in array"},
  };
  for (const auto& c : cases) {
    const std::string file = section(c.dict, c.data);
    XRefMap map;
    bool too_large = false;
    CaptureSink sink;
    // The 9 is the section's offset in the file and the 0 is the starting depth of the /Prev
    // chain.
    auto got = populate_xref_depth(as_bytes(file), 9, map, 0, too_large);
    EXPECT_EQ(got.has_value(), c.want.has_value()) << c.name;
    // The check above does not stop the test, so both values are tested again before they are
    // dereferenced.
    if (got && c.want) {
      EXPECT_EQ(listing(map), *c.want) << c.name;
    }
    if (got) {
      // What comes back on success is text that begins at the section's dictionary.
      EXPECT_EQ(as_text(*got).substr(0, 2), "<<") << c.name;
    }
    if (c.message) {
      EXPECT_TRUE(sink.contains(c.message)) << c.name;
    }
    // Ordinary failures must leave this flag alone; it is set for the entry bound tested below.
    EXPECT_FALSE(too_large) << c.name;
  }
}

// The data is empty in both inputs, so running out of bytes cannot end the loop. The second has
// /Size 1 but three ranges of 400000, or 1200000 entries in all, so a bound on /Size alone would
// not stop it.
TEST(FilterXrefStream, ZeroWidthCountsAreBounded) {
  // Entries that occupy no bytes would let /Size or /Index insert without end.
  for (const char* dict :
       {"/W [0 0 0] /Size 4000000000", "/W [0 0 0] /Size 1 /Index [0 400000 0 400000 0 400000]"}) {
    XRefMap map;
    bool too_large = false;
    const std::string file = section(dict, "");
    EXPECT_FALSE(populate_xref_depth(as_bytes(file), 9, map, 0, too_large)) << dict;
    EXPECT_TRUE(too_large) << dict;
  }
}

std::string deflate(const std::string& in) {
  // n goes in as the buffer's capacity and comes back as the compressed length, which the resize
  // below cuts the string to.
  uLongf n = compressBound(in.size());
  std::string out(n, '\0');
  compress(reinterpret_cast<Bytef*>(out.data()), &n, reinterpret_cast<const Bytef*>(in.data()),
           in.size());
  out.resize(n);
  return out;
}

TEST(FilterXrefStream, FlatePngRowsAndPrevChain) {
  // The form most writers use: rows of 1 + 4 + 2 bytes behind PNG Up filters.
  auto png_up = [](const std::vector<std::string>& rows) {
    // The row above the first counts as zeros, so the first row is stored unchanged. The list must
    // not be empty, as rows[0] sets the width, and the rows must be equally long.
    std::string out, prev(rows[0].size(), '\0');
    for (const auto& row : rows) {
      out += '\x02';
      // Up stores the difference to the byte above, modulo 256. For the older section's offsets 40
      // and 50, the second row becomes 0 0 0 0 10 0 0.
      for (size_t i = 0; i < row.size(); ++i) out += static_cast<char>(row[i] - prev[i]);
      prev = row;
    }
    return out;
  };
  const std::string older = png_up({raw({1, 0, 0, 0, 40, 0, 0}), raw({1, 0, 0, 0, 50, 0, 0})});
  const std::string newer = png_up({raw({1, 0, 0, 0, 60, 0, 0})});
  std::string file = "%PDF-1.7\n";
  // Taken before the section is appended, because /Prev in the newer section must name the offset
  // where this object starts.
  const size_t first = file.size();
  file +=
      "8 0 obj\n<< /Type /XRef /W [1 4 2] /Size 2 /Filter /FlateDecode /DecodeParms "
      "<< /Predictor 12 /Columns 7 >> /Length " +
      std::to_string(deflate(older).size()) + " >>\nstream\n" + deflate(older) +
      "\nendstream\nendobj\n";
  const size_t second = file.size();
  // /Index [1 1] assigns the single row to object 1; without it the row would describe object 0.
  file += "9 0 obj\n<< /Type /XRef /W [1 4 2] /Size 2 /Index [1 1] /Prev " + std::to_string(first) +
          " /Filter /FlateDecode /DecodeParms << /Predictor 12 /Columns 7 >> /Length " +
          std::to_string(deflate(newer).size()) + " >>\nstream\n" + deflate(newer) +
          "\nendstream\nendobj\n";
  XRefMap map;
  bool too_large = false;
  // Starts at the newer section and reaches the older one only through /Prev.
  ASSERT_TRUE(populate_xref_depth(as_bytes(file), second, map, 0, too_large));
  // The newer section's entry for object 1 wins; object 0 comes from the older one.
  EXPECT_EQ(listing(map), (Map{{{0, 0}, "in 40"}, {{1, 0}, "in 60"}}));

  // A /Prev naming the section itself ends at the depth limit.
  const size_t self = file.size();
  // This section promises one entry but holds no data, so reading its rows would fail as well. The
  // depth warning expected below therefore needs /Prev to be followed before the rows are read.
  const std::string looped = file + "7 0 obj\n<< /Type /XRef /W [1 4 2] /Size 1 /Prev " +
                             std::to_string(self) + " /Length 0 >>\nstream\n\nendstream\nendobj\n";
  CaptureSink sink;
  XRefMap m2;
  EXPECT_FALSE(populate_xref_depth(as_bytes(looped), self, m2, 0, too_large));
  EXPECT_TRUE(sink.contains(Level::Warn, "Xref chain depth exceeds 64, stopping traversal"));
}

TEST(FilterXrefStream, DocumentWithObjectStreamsOpens) {
  using namespace filter_fixture;
  Builder b;
  // Catalog, pages and page exist only inside object stream 10, so the document cannot open
  // without decoding it.
  b.objstm(10, {{1, kCatalog}, {2, kPages}, {3, kPage}, {4, "(member four)"}});
  // Must come last, since it writes the table from the entries made so far: 1 to 4 compressed, 10
  // and 11 in use, 0 and 5 to 9 free.
  b.finish(11);
  auto pdf = b.open();
  ASSERT_TRUE(pdf) << debug_string(pdf.error());
  EXPECT_EQ(pdf->pages().len(), 1u);
  auto four = pdf->xref().get<String>({4, 0});
  ASSERT_TRUE(four);
  EXPECT_EQ(as_text(four->as_bytes()), "member four");
  // Opening the document and reading object 4 must share one decode of the object stream.
  EXPECT_EQ(decode_counter::of(pdf->xref().data()), 1u);
  // Every object of the map reads, the object stream and the xref stream included.
  for (const auto& id : pdf->xref().object_ids())
    EXPECT_TRUE(pdf->xref().get<Object>(id)) << id.obj_number;
  // Still one after reading every object, so the loop added no further decode.
  EXPECT_EQ(decode_counter::of(pdf->xref().data()), 1u);
}

TEST(FilterXrefStream, HybridFile) {
  // A classic table whose trailer names a stream section with /XRefStm: the
  // stream adds object 4 (in object stream 10), which the table marks free for
  // readers of tables alone; for object 3, named by both, the classic entry wins.
  std::string f = "%PDF-1.5\n";
  auto off = [&] { return std::to_string(f.size()); };
  std::map<int, size_t> at;
  auto obj = [&](int n, const std::string& body) {
    // The offset is noted before anything is appended; the classic table below prints it.
    at[n] = f.size();
    f += std::to_string(n) + " 0 obj\n" + body + "\nendobj\n";
  };
  obj(1, filter_fixture::kCatalog);
  obj(2, filter_fixture::kPages);
  obj(3, filter_fixture::kPage);
  const std::string head = "4 0 3 10 ";
  const std::string body = "(from the object stream)\n<< /Type /Page /Wrong true >>\n";
  obj(10, "<< /Type /ObjStm /N 2 /First " + std::to_string(head.size()) + " /Length " +
              std::to_string(head.size() + body.size()) + " >>\nstream\n" + head + body +
              "\nendstream");
  const size_t stm = f.size();
  std::string data = raw({2, 0, 0, 0, 10, 0, 0, 2, 0, 0, 0, 10, 0, 1});  // 4 -> 10/0, 3 -> 10/1
  // The /Index pairs list object 4 before object 3, so the rows follow that order and not
  // ascending object numbers.
  f += "11 0 obj\n<< /Type /XRef /W [1 4 2] /Size 12 /Index [4 1 3 1] /Length " +
       std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream\nendobj\n";
  const size_t table = f.size();
  // A table line is 20 bytes: ten digits, a space, five digits, a space, the letter and a two-byte
  // line end. With the terminating zero it takes 21 of the 32.
  char line[32];
  f += "xref\n0 5\n0000000000 65535 f\r\n";
  for (int n = 1; n <= 3; ++n) {
    snprintf(line, sizeof line, "%010zu 00000 n\r\n", at[n]);
    f += line;
  }
  // This line is object 4, the last of the five in the subsection that starts at 0.
  f += "0000000000 00001 f\r\n";
  // Object stream 10 needs a subsection of its own in the table, since the stream section has no
  // row for it and object 4 could not be located otherwise.
  f += "10 1\n";
  snprintf(line, sizeof line, "%010zu 00000 n\r\n", at[10]);
  f += line;
  // startxref points at the classic table; the stream section is reached only through /XRefStm.
  f += "trailer\n<< /Size 12 /Root 1 0 R /XRefStm " + std::to_string(stm) + " >>\nstartxref\n" +
       std::to_string(table) + "\n%%EOF\n";
  (void)off;
  auto pdf =
      Pdf::new_with_password(std::make_shared<const std::vector<uint8_t>>(f.begin(), f.end()), {});
  ASSERT_TRUE(pdf) << debug_string(pdf.error());
  auto four = pdf->xref().get<String>({4, 0});
  ASSERT_TRUE(four);
  EXPECT_EQ(as_text(four->as_bytes()), "from the object stream");
  // The free line in the table must not leave object 4 marked as deleted once the stream section
  // supplies it.
  EXPECT_FALSE(pdf->xref().is_deleted({4, 0}));
  auto three = pdf->xref().get<Dict>({3, 0});
  ASSERT_TRUE(three);
  EXPECT_FALSE(three->contains_key("Wrong"));
  // Checks the map as well as the object read: the entry must be the table's in-use offset, not
  // index 1 of object stream 10.
  EXPECT_EQ(pdf->xref().entry({3, 0})->kind, MapEntry::Kind::InUse);
}

}  // namespace
}  // namespace pdf_syntax
