// Document information of corpus files against pdfinfo's Title, Subject,
// Keywords, Author, Creator and Producer lines: every fortieth file by default,
// all with TARNWICK_INFO_ALL=1. Values are compared up to their first line
// break or NUL and without surrounding white space (pdfinfo prints them raw,
// one line each); files where pdfinfo shows no field at all while we find
// some are counted apart (it reads no Info dictionary there). pdfinfo reads a string without a
// byte-order mark as PDFDocEncoding even when it is valid UTF-8, so such values are counted apart
// rather than as failures.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "pdf-engine/info.hpp"
#include "pdf-engine/text_unicode.hpp"
#include "pdf-syntax/pdf.hpp"
#include "pdf-syntax/tests/corpus_util.hpp"
#include "test-support/files.hpp"

namespace pdf_engine {
namespace {

namespace fs = std::filesystem;

std::string first_line(std::string_view s) {
  s = s.substr(0, s.find_first_of(std::string_view("\r\n\0", 3)));
  return std::string(trim_white_space(s));
}

std::map<std::string, std::string> pdfinfo_fields(const fs::path& file) {
  std::map<std::string, std::string> out;
  std::string q = "'";
  for (char c : file.string()) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  q += "'";
  FILE* p = popen(("timeout 20 pdfinfo -enc UTF-8 " + q + " 2>/dev/null").c_str(), "r");
  if (!p) return out;
  char buf[4096];
  while (fgets(buf, sizeof buf, p)) {
    std::string l(buf);
    for (const char* key : {"Title", "Subject", "Keywords", "Author", "Creator", "Producer"}) {
      std::string k = std::string(key) + ":";
      if (l.rfind(k, 0) == 0 && !out.contains(key)) out[key] = first_line(l.substr(k.size()));
    }
  }
  pclose(p);
  return out;
}

bool is_ascii(const std::string& s) {
  for (unsigned char c : s)
    if (c >= 0x80) return false;
  return true;
}

TEST(InfoCorpus, FieldsMatchPdfinfo) {
  const auto root = test_support::corpus_root();
  if (!root || !fs::exists(*root / "index.tsv")) GTEST_SKIP() << "no corpus (TARNWICK_CORPUS)";
  const std::string corpus = root->string();
  if (std::system("pdfinfo -v >/dev/null 2>&1") != 0) GTEST_SKIP() << "pdfinfo not installed";
  bool all = corpus_util::env("TARNWICK_INFO_ALL") == "1" || test_support::whole_corpus();
  std::ifstream index(fs::path(corpus) / "index.tsv");
  std::string line;
  std::getline(index, line);
  size_t row = 0, files = 0, fields = 0, utf8_plain = 0, no_oracle = 0;
  std::vector<std::string> mismatches;
  while (std::getline(index, line)) {
    if (!all && row++ % 40 != 0) continue;
    auto cols = corpus_util::split_tabs(line);
    if (cols.empty() || (cols.size() > 3 && cols[3].find("encrypt") != std::string::npos)) continue;
    fs::path file = fs::path(corpus) / cols[0];
    auto pdf = pdf_syntax::Pdf::new_with_password(test_support::read_shared(file), {});
    if (!pdf) continue;
    const pdf_syntax::Metadata& raw = pdf->metadata();
    DocumentInfo info = document_info(*pdf);
    auto oracle = pdfinfo_fields(file);
    ++files;
    if (oracle.empty() && (info.title || info.author || info.subject || info.keywords ||
                           info.creator || info.producer)) {
      ++no_oracle;
      continue;
    }
    struct Field {
      const char* name;
      const std::optional<std::string>& ours;
      const std::optional<std::vector<uint8_t>>& bytes;
    } table[] = {
        {"Title", info.title, raw.title},          {"Subject", info.subject, raw.subject},
        {"Keywords", info.keywords, raw.keywords}, {"Author", info.author, raw.author},
        {"Creator", info.creator, raw.creator},    {"Producer", info.producer, raw.producer}};
    for (const Field& f : table) {
      std::string ours = f.ours ? first_line(*f.ours) : "";
      auto it = oracle.find(f.name);
      std::string theirs = it == oracle.end() ? "" : it->second;
      if (ours.empty() && theirs.empty()) continue;
      ++fields;
      if (ours == theirs) continue;
      const auto& b = *f.bytes;
      bool bom =
          b.size() >= 2 && ((b[0] == 0xFE && b[1] == 0xFF) || (b[0] == 0xFF && b[1] == 0xFE));
      if (f.bytes && !bom && !is_ascii(std::string(b.begin(), b.end())) &&
          std::string(b.begin(), b.end()) == *f.ours) {
        ++utf8_plain;
        continue;
      }
      mismatches.push_back(cols[0] + " " + f.name + ": \"" + ours + "\" vs \"" + theirs + "\"");
    }
  }
  std::printf(
      "info: %zu files, %zu fields compared; %zu files without fields in pdfinfo; %zu plain "
      "UTF-8 values read differently by pdfinfo; %zu mismatches\n",
      files, fields, no_oracle, utf8_plain, mismatches.size());
  for (size_t i = 0; i < mismatches.size() && i < 40; ++i)
    std::printf("  %s\n", mismatches[i].c_str());
  EXPECT_TRUE(mismatches.empty());
}

}  // namespace
}  // namespace pdf_engine
