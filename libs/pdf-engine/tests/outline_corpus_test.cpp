// Outline titles of corpus files against qpdf's outline listing
// (outline_oracle.py): every fourth file whose bytes name /Outlines (all of
// them with TARNWICK_OUTLINE_ALL=1).
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "pdf-engine/outline.hpp"
#include "pdf-syntax/pdf.hpp"
#include "pdf-syntax/tests/corpus_util.hpp"
#include "test-support/files.hpp"

namespace pdf_engine {
namespace {

namespace fs = std::filesystem;

// Turns the tree into rows of depth and hex title, each parent before its children. The depth
// tells a child from a following sibling once the tree is flat, and hex keeps titles with line
// breaks or spaces intact in a row. The oracle's rows must have the same form, as they are
// compared as plain strings.
void flatten(const std::vector<BookmarkItem>& items, int depth, std::vector<std::string>& out) {
  for (const BookmarkItem& i : items) {
    out.push_back(std::to_string(depth) + " " + corpus_util::hex(i.title));
    flatten(i.children, depth + 1, out);
  }
}

TEST(OutlineCorpus, TitlesMatchQpdf) {
  const auto root = test_support::corpus_root();
  if (!root || !fs::exists(*root / "index.tsv")) GTEST_SKIP() << "no corpus (TARNWICK_CORPUS)";
  const std::string corpus = root->string();
  if (std::system("command -v qpdf >/dev/null 2>&1") != 0 || !fs::exists("/usr/bin/python3"))
    GTEST_SKIP() << "qpdf or /usr/bin/python3 not installed";
  std::ifstream index(fs::path(corpus) / "index.tsv");
  std::string line;
  // Drops the first row of the index, so the loop starts at the second.
  std::getline(index, line);
  bool all = corpus_util::env("TARNWICK_OUTLINE_ALL") == "1" || test_support::whole_corpus();
  size_t seen = 0;
  std::vector<std::string> files;
  std::map<std::string, std::vector<std::string>> ours_by_file;
  while (std::getline(index, line)) {
    auto cols = corpus_util::split_tabs(line);
    // The size check lets rows with fewer than four columns through without reading past their
    // end.
    if (cols.empty() || (cols.size() > 3 && cols[3].find("encrypt") != std::string::npos)) continue;
    auto bytes = test_support::read_shared(fs::path(corpus) / cols[0]);
    std::string_view text(reinterpret_cast<const char*>(bytes->data()), bytes->size());
    // The counter moves only for files that contain /Outlines, because the first test cuts the
    // condition short; the sample is thus matches 0, 4, 8 and so on. The search sees raw bytes, so
    // a catalog inside a compressed object stream is passed over.
    if (text.find("/Outlines") == std::string_view::npos || (!all && seen++ % 4 != 0)) continue;
    auto pdf = pdf_syntax::Pdf::new_with_password(bytes, {});
    // A file that does not open is not added to the list, so the oracle is not asked about it.
    if (!pdf) continue;
    std::vector<std::string> ours;
    flatten(bookmarks(*pdf), 0, ours);
    ours_by_file[cols[0]] = std::move(ours);
    files.push_back(cols[0]);
  }
  auto oracle =
      corpus_util::run_oracle(corpus, "libs/pdf-engine/tests/outline_oracle.py", files, "T");

  size_t compared = 0, items = 0;
  std::vector<std::string> mismatches;
  for (const std::string& f : files) {
    // Files with any other oracle status are left out of the comparison and do not count as
    // mismatches.
    if (oracle.status[f] != 0 && oracle.status[f] != 3) continue;
    const std::vector<std::string>& ours = ours_by_file[f];
    const std::vector<std::string>& theirs = oracle.rows[f];
    ++compared;
    items += ours.size();
    // Compares count, order, depth and titles at once. The message quotes only the first row of
    // each side, and only when both have one, so those two can be equal when the difference lies
    // further down.
    if (ours != theirs)
      mismatches.push_back(
          f + ": " + std::to_string(ours.size()) + " items vs " + std::to_string(theirs.size()) +
          (ours.empty() || theirs.empty() ? "" : ", first " + ours[0] + " vs " + theirs[0]));
  }
  std::printf("outline: %zu files compared, %zu items; %zu differ\n", compared, items,
              mismatches.size());
  for (const auto& m : mismatches) std::printf("  %s\n", m.c_str());
  EXPECT_TRUE(mismatches.empty());
}

}  // namespace
}  // namespace pdf_engine
