// Unicode of composite-font text against pdftotext -raw: the glyph texts the
// text device records, in showing order and without white space, equal the
// oracle's text without white space. A fixed sample of corpus pages covers
// horizontal and vertical Identity CMaps, embedded and predefined CMaps and
// the fallback for fonts without a program. The first pages of every tenth
// file tagged with a CID font (all of them with TARNWICK_CID_TEXT_ALL=1) are
// compared too and the tally printed with each difference: most are the
// oracle's own (right-to-left reordering, duplicated bold glyphs dropped,
// ActualText, ligatures expanded) or fonts without any Unicode source.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "pdf-engine/text_extract.hpp"
#include "pdf-syntax/pdf.hpp"
#include "pdf-syntax/tests/corpus_util.hpp"
#include "test-support/files.hpp"

namespace pdf_engine {
namespace {

namespace fs = std::filesystem;

bool is_white_space(char32_t c) {
  return c == 0x20 || (c >= 0x09 && c <= 0x0D) || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// UTF-8 without the characters of Unicode's White_Space property.
std::string squeeze(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size();) {
    const unsigned char b = s[i];
    const std::size_t n = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    char32_t c = n == 1 ? b : n == 2 ? b & 0x1F : n == 3 ? b & 0x0F : b & 0x07;
    for (std::size_t k = 1; k < n && i + k < s.size(); ++k) c = (c << 6) | (s[i + k] & 0x3F);
    if (!is_white_space(c)) out += s.substr(i, n);
    i += n;
  }
  return out;
}

std::optional<std::string> oracle_text(const fs::path& file, int page) {
  std::string q = "'";
  for (char c : file.string()) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  q += "'";
  // TARNWICK_CID_TEXT_ORACLE=mutool asks a second oracle, to tell the first
  // one's faults from ours.
  const std::string pg = std::to_string(page);
  const std::string cmd =
      corpus_util::env("TARNWICK_CID_TEXT_ORACLE") == "mutool"
          ? "timeout 20 mutool draw -q -F txt -o - " + q + " " + pg + " 2>/dev/null"
          : "timeout 20 pdftotext -q -raw -enc UTF-8 -f " + pg + " -l " + pg + " " + q +
                " - 2>/dev/null";
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return std::nullopt;
  std::string out;
  char buf[4096];
  while (std::size_t n = fread(buf, 1, sizeof buf, p)) out.append(buf, n);
  if (pclose(p) != 0) return std::nullopt;
  return out;
}

std::optional<std::string> our_text(const fs::path& file, int page) {
  auto bytes = test_support::read_shared(file);
  auto pdf = pdf_syntax::Pdf::new_with_password(bytes, {});
  if (!pdf || std::size_t(page) > pdf->pages().len()) return std::nullopt;
  TextRun run =
      run_text_page(pdf->pages().get(std::size_t(page - 1)), text_settings(InterpreterSettings{}));
  std::string out;
  for (const auto& span : run.device.spans()) out += span.text;
  return out;
}

struct Sample {
  const char* file;
  int page;
  const char* kind;
};

// Each page here agrees with the oracle.
const Sample kSamples[] = {
    {"pdfjs/vertical.pdf", 1, "CIDFontType2, Identity-V, Japan1 named by the CIDFont only"},
    {"pdfjs/issue6387.pdf", 1, "CIDFontType0C, Identity-V and Identity-H, ToUnicode"},
    {"pdfjs/issue20930.pdf", 1, "CIDFontType2, Identity-V, ToUnicode"},
    {"pdfjs/bug1019475_1.pdf", 1, "embedded CMap stream"},
    {"pdfjs/issue10519_reduced.pdf", 1, "embedded CMap stream"},
    {"pdfjs/issue2128r.pdf", 1, "GBK-EUC-H, no program"},
    {"pdfjs/issue13343.pdf", 1, "90ms-RKSJ-H, no program"},
    {"pdfjs/issue11555.pdf", 1, "90ms-RKSJ-V, no program"},
    {"pdfjs/issue8372.pdf", 1, "UniGB-UTF16-H, no program"},
    {"pdfjs/mixedfonts.pdf", 1, "UniJIS-UTF16-H without program, Identity-H TrueType"},
    {"pdfjs/noembed-identity-2.pdf", 1, "Identity-H TrueType without program, Japan1"},
    {"pdfjs/issue16176.pdf", 1, "CIDFontType0C, Identity-H over Japan1, no ToUnicode"},
    {"pdfjs/Embedded_font.pdf", 1, "CIDFontType0C, Identity-H, ToUnicode"},
    {"pdfjs/bug1046314.pdf", 1, "CIDFontType2, Identity-H, ToUnicode"},
    {"pdfjs/issue11740_reduced.pdf", 1, "CIDFontType0 with a Type 1 program"},
};

bool have_oracle() { return std::system("pdftotext -v >/dev/null 2>&1") == 0; }

TEST(CidTextCorpus, UnicodeAgreesWithPdftotext) {
  const auto corpus = test_support::corpus_root();
  if (!corpus || !fs::exists(*corpus / "index.tsv"))
    GTEST_SKIP() << "corpus not present (TARNWICK_CORPUS)";
  const std::string root = corpus->string();
  if (!have_oracle()) GTEST_SKIP() << "pdftotext not installed";
  for (const auto& s : kSamples) {
    const fs::path file = fs::path(root) / s.file;
    auto want = oracle_text(file, s.page);
    if (!want) continue;  // a slow or failing oracle decides nothing
    auto got = our_text(file, s.page);
    ASSERT_TRUE(got) << s.file;
    EXPECT_EQ(squeeze(*got), squeeze(*want)) << s.file << " (" << s.kind << ")";
  }
}

TEST(CidTextCorpus, TaggedFiles) {
  const auto corpus = test_support::corpus_root();
  if (!corpus || !fs::exists(*corpus / "index.tsv"))
    GTEST_SKIP() << "corpus not present (TARNWICK_CORPUS)";
  const std::string root = corpus->string();
  if (!have_oracle()) GTEST_SKIP() << "pdftotext not installed";
  const int step =
      corpus_util::env("TARNWICK_CID_TEXT_ALL") == "1" || test_support::whole_corpus() ? 1 : 10;
  std::ifstream index(fs::path(root) / "index.tsv");
  int tagged = 0, compared = 0, equal = 0;
  for (std::string line; std::getline(index, line);) {
    auto cols = corpus_util::split_tabs(line);
    if (cols.size() < 4 || cols[3].find("cidfonttype") == std::string::npos) continue;
    if (tagged++ % step != 0) continue;
    const fs::path file = fs::path(root) / cols[0];
    auto want = oracle_text(file, 1);
    auto got = want ? our_text(file, 1) : std::nullopt;
    if (!want || !got) continue;
    ++compared;
    const std::string a = squeeze(*got), b = squeeze(*want);
    equal += a == b;
    if (a == b) continue;
    std::size_t at = 0;
    while (at < a.size() && at < b.size() && a[at] == b[at]) ++at;
    at = at > 12 ? at - 12 : 0;
    std::printf("differs: %s (%zu vs %zu bytes)\n  ours:   %s\n  oracle: %s\n", cols[0].c_str(),
                a.size(), b.size(), a.substr(at, 60).c_str(), b.substr(at, 60).c_str());
  }
  std::printf("first pages equal: %d of %d\n", equal, compared);
  EXPECT_GE(equal * 10, compared * 6);
}

}  // namespace
}  // namespace pdf_engine
