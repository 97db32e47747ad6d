// The CMap streams of the real-world corpus (ToUnicode maps and embedded encoding
// CMaps), extracted with pikepdf at test time, and a few of them kept as fixtures.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "pdf-font/cmap/parse.hpp"
#include "test-support/files.hpp"

namespace fs = std::filesystem;
using namespace pdf_font::cmap;

namespace {

using test_support::read_file;

fs::path source_dir() {
  const char* s = std::getenv("TARNWICK_SOURCE");
  return s ? fs::path(s) : fs::current_path();
}

std::optional<CMap> read_fixture(std::string_view name) {
  return parse::parse_inner(read_file(source_dir() / "libs/pdf-font/tests/fixtures/cmap" / name),
                            0);
}

// Streams the reader refuses by design, with the reason.
const std::set<std::string> kRefused = {
    "pdfjs/issue11922_reduced.pdf 3 0 tounicode",  // bfrange with an empty destination
    "pdfjs/issue19802.pdf 7 0 tounicode",          // not a CMap (still compressed data)
    "pdfjs/issue7492.pdf 4 0 tounicode",           // "- " in the CMapName: a bad number
    "samples/015-arabic/habibi-oneline-cmap.pdf 15 0 tounicode",  // empty destinations
    "samples/015-arabic/habibi-rotated.pdf 17 0 tounicode",
    "samples/015-arabic/habibi.pdf 15 0 tounicode",
};

}  // namespace

TEST(CMapCorpus, CMapStreamsOfTheCorpusParse) {
  const char* corpus = std::getenv("TARNWICK_CORPUS");
  if (!corpus || !fs::is_directory(corpus)) GTEST_SKIP() << "shared corpus not present";
  fs::path out = fs::temp_directory_path() / ("tarnwick-cmaps-" + std::to_string(::getpid()));
  fs::remove_all(out);
  std::string cmd = "/usr/bin/python3 '" +
                    (source_dir() / "libs/pdf-font/tests/fixtures/cmap/extract_cmaps.py").string() +
                    "' '" + corpus + "' '" + out.string() + "'";
  // The helper needs pikepdf (scripts/install-deps --test); without its
  // output there is nothing to compare, which is a failure, not a pass.
  ASSERT_EQ(std::system(cmd.c_str()), 0) << "extraction failed: " << cmd;

  std::ifstream index(out / "index.tsv");
  std::string line;
  std::size_t total = 0, parsed = 0;
  std::set<std::string> failed;
  while (std::getline(index, line)) {
    std::istringstream row(line);
    std::string file, pdf, objgen, kind;
    std::getline(row, file, '\t');
    std::getline(row, pdf, '\t');
    std::getline(row, objgen, '\t');
    std::getline(row, kind, '\t');
    ++total;
    auto m = parse::parse_inner(read_file(out / file), 0);
    if (m) {
      ++parsed;
    } else {
      failed.insert(pdf + " " + objgen + " " + kind);
    }
  }
  fs::remove_all(out);
  std::cout << parsed << " of " << total << " CMap streams parse\n";
  EXPECT_GT(total, 500u);
  EXPECT_EQ(failed, kRefused);
}

TEST(CMapCorpus, Fixtures) {
  auto prince = read_fixture("bug1019475_1-encoding.cmap");
  ASSERT_TRUE(prince);
  EXPECT_EQ(prince->metadata.character_collection->family.kind, CidFamily::Kind::AdobeIdentity);
  EXPECT_EQ(prince->lookup_cid_code(0x5c, 1), 0x5cu);
  EXPECT_EQ(prince->lookup_cid_code(0x5d, 1), std::nullopt);

  auto utf8 = read_fixture("issue18117-encoding.cmap");
  ASSERT_TRUE(utf8);
  EXPECT_EQ(utf8->codespace_ranges.size(), 4u);
  EXPECT_EQ(utf8->lookup_cid_code(0x7a, 1), 37u);
  EXPECT_EQ(utf8->lookup_cid_code(0xe38081, 3), 38u);
  EXPECT_EQ(utf8->lookup_cid_code(0xf0a8ad8e, 4), 42u);
  EXPECT_EQ(utf8->lookup_cid_code(0xe38081, 4), std::nullopt);

  auto to_unicode = read_fixture("bug2013793-tounicode.cmap");
  ASSERT_TRUE(to_unicode);
  EXPECT_EQ(to_unicode->lookup_bf_string(0x010C), BfValue::make_char(U'g'));
  EXPECT_EQ(to_unicode->lookup_bf_string(0x01B1), BfValue::make_string(U"fi"));
  EXPECT_EQ(to_unicode->lookup_bf_string(0x03E0), BfValue::make_char(U','));
  EXPECT_EQ(to_unicode->lookup_bf_string(0x040D), BfValue::make_char(0x2019));
  EXPECT_EQ(to_unicode->lookup_bf_string(0x040E), std::nullopt);

  // Refused by the strict read; read entry by entry as a ToUnicode map: the
  // empty destinations leave their codes unmapped, the word's glyph keeps it.
  EXPECT_FALSE(read_fixture("habibi-tounicode.cmap"));
  EXPECT_FALSE(read_fixture("issue7492-tounicode.cmap"));
  const auto to_unicode_fixture = [](std::string_view name) {
    const auto bytes = read_file(source_dir() / "libs/pdf-font/tests/fixtures/cmap" / name);
    return parse::parse_to_unicode(bytes, embedded_resolver());
  };
  auto habibi = to_unicode_fixture("habibi-tounicode.cmap");
  ASSERT_TRUE(habibi);
  EXPECT_EQ(habibi->lookup_bf_string(0x0003), std::nullopt);
  EXPECT_EQ(habibi->lookup_bf_string(0x03a3),
            BfValue::make_string(U"\u062D\u064E\u0628\u064A\u0628\u064A "));
  auto panton = to_unicode_fixture("issue7492-tounicode.cmap");
  ASSERT_TRUE(panton);
  EXPECT_EQ(panton->lookup_bf_string(0x0016), BfValue::make_char(U'D'));
  EXPECT_EQ(panton->lookup_bf_string(0x01A5), BfValue::make_char(U'-'));
}
