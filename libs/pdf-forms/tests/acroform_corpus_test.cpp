// The terminal fields on pages of corpus files, as (page, full name) pairs,
// against qpdf's form listing (acroform_oracle.py): every third file tagged
// acroform (all of them with TARNWICK_ACROFORM_ALL=1).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "pdf-forms/parse.hpp"
#include "pdf-syntax/pdf.hpp"
#include "pdf-syntax/tests/corpus_util.hpp"
#include "test-support/files.hpp"

namespace {

namespace fs = std::filesystem;

// Files whose /Kids and /Parent links disagree, where the oracle names fields
// by /Parent and the tree by /Kids, or lists a widget that has kids.
const char* const kKnownDifferences[] = {
    "pdfjs/issue15096.pdf",            // kids of Group1 without /Parent: Group1.Group1 here
    "pdfjs/opt_demo.pdf",              // /Fields lists two widgets, not their parent "veg"
    "poppler/checkbox_issue_159.pdf",  // a widget with kids, so not a terminal field
};

TEST(AcroformCorpus, FieldsOnPagesMatchQpdf) {
  const auto root = test_support::corpus_root();
  if (!root || !fs::exists(*root / "index.tsv")) GTEST_SKIP() << "no corpus (TARNWICK_CORPUS)";
  const std::string corpus = root->string();
  if (std::system("command -v qpdf >/dev/null 2>&1") != 0 || !fs::exists("/usr/bin/python3"))
    GTEST_SKIP() << "qpdf or /usr/bin/python3 not installed";
  const bool all = corpus_util::env("TARNWICK_ACROFORM_ALL") == "1" || test_support::whole_corpus();
  std::ifstream index(fs::path(corpus) / "index.tsv");
  std::string line;
  std::getline(index, line);
  size_t seen = 0;
  std::vector<std::string> files;
  std::map<std::string, std::vector<std::string>> ours;
  while (std::getline(index, line)) {
    auto cols = corpus_util::split_tabs(line);
    if (cols.size() < 4 || cols[3].find("acroform") == std::string::npos) continue;
    if (cols[3].find("encrypt") != std::string::npos || (!all && seen++ % 3 != 0)) continue;
    auto pdf = pdf_syntax::Pdf::new_with_password(
        test_support::read_shared(fs::path(corpus) / cols[0]), {});
    if (!pdf) continue;
    std::vector<std::string> pairs;
    if (auto tree = tarnwick_forms::parse::parse_acroform(*pdf)) {
      for (size_t i : tree->terminal_fields())
        if (tree->nodes[i].page)
          pairs.push_back(std::to_string(*tree->nodes[i].page) + " " +
                          corpus_util::hex(tree->fully_qualified_name(i)));
    }
    std::sort(pairs.begin(), pairs.end());
    ours[cols[0]] = std::move(pairs);
    files.push_back(cols[0]);
  }
  auto oracle =
      corpus_util::run_oracle(corpus, "libs/pdf-forms/tests/acroform_oracle.py", files, "W");

  size_t compared = 0, widgets = 0;
  std::vector<std::string> mismatches;
  for (const std::string& f : files) {
    if (oracle.status[f] != 0 && oracle.status[f] != 3) continue;
    if (std::find(std::begin(kKnownDifferences), std::end(kKnownDifferences), f) !=
        std::end(kKnownDifferences))
      continue;
    auto& theirs = oracle.rows[f];
    std::sort(theirs.begin(), theirs.end());
    ++compared;
    widgets += ours[f].size();
    if (ours[f] != theirs)
      mismatches.push_back(f + ": " + std::to_string(ours[f].size()) + " vs " +
                           std::to_string(theirs.size()));
  }
  std::printf("acroform: %zu files compared, %zu widgets; %zu differ\n", compared, widgets,
              mismatches.size());
  for (const auto& m : mismatches) std::printf("  %s\n", m.c_str());
  EXPECT_TRUE(mismatches.empty());
}

}  // namespace
