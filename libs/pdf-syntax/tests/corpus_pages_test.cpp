// Every corpus file opens or fails cleanly; the page lists of those that open
// match the oracles: page counts of `qpdf --show-npages`, and rotation,
// MediaBox and CropBox of every page by `pdfinfo -box`. The oracle output is
// precomputed by page_oracle.py into fixtures/page_oracle.tsv (regenerate with
//   cd $TARNWICK_CORPUS && tail -n +2 index.tsv | cut -f1 |
//   /usr/bin/python3 <repo>/libs/pdf-syntax/tests/page_oracle.py >
//   <repo>/libs/pdf-syntax/tests/fixtures/page_oracle.tsv).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "pdf-syntax/pdf.hpp"
#include "test-support/files.hpp"

using namespace pdf_syntax;
namespace fs = std::filesystem;

namespace {

struct OraclePage {
  int rotation = 0;
  std::optional<Rect> media, crop;
};
struct OracleFile {
  int qpdf_status = -1;
  std::optional<size_t> qpdf_pages;
  int pdfinfo_status = -1;
  std::map<int, OraclePage> pages;  // 1-based
};

std::vector<std::string> split(const std::string& s, char sep) {
  std::vector<std::string> out;
  std::stringstream ss(s);
  std::string col;
  while (std::getline(ss, col, sep)) out.push_back(col);
  return out;
}

std::optional<Rect> box(const std::string& s) {
  auto v = split(s, ' ');
  if (v.size() != 4) return std::nullopt;
  return Rect{std::atof(v[0].c_str()), std::atof(v[1].c_str()), std::atof(v[2].c_str()),
              std::atof(v[3].c_str())};
}

std::vector<std::pair<std::string, OracleFile>> load_oracle(const fs::path& p) {
  std::vector<std::pair<std::string, OracleFile>> out;
  std::ifstream in(p);
  std::string line;
  while (std::getline(in, line)) {
    auto c = split(line, '\t');
    if (c.size() >= 5 && c[0] == "F") {
      OracleFile f;
      f.qpdf_status = std::atoi(c[2].c_str());
      if (c[3] != "-") f.qpdf_pages = std::strtoul(c[3].c_str(), nullptr, 10);
      f.pdfinfo_status = std::atoi(c[4].c_str());
      out.emplace_back(c[1], f);
    } else if (c.size() >= 5 && c[0] == "B" && !out.empty()) {
      OraclePage& pg = out.back().second.pages[std::atoi(c[1].c_str())];
      pg.rotation = std::atoi(c[2].c_str());
      pg.media = box(c[3]);
      pg.crop = box(c[4]);
    }
  }
  return out;
}

using test_support::read_shared;

// pdfinfo prints two decimals; our boxes went through 32-bit floats.
bool near(const Rect& a, const Rect& b) {
  auto close = [](double x, double y) { return std::fabs(x - y) <= 0.006 + 1e-6 * std::fabs(y); };
  return close(a.x0, b.x0) && close(a.y0, b.y0) && close(a.x1, b.x1) && close(a.y1, b.y1);
}

std::string str(const Rect& r) {
  std::ostringstream o;
  o << r.x0 << " " << r.y0 << " " << r.x1 << " " << r.y1;
  return o.str();
}

// The crop box as the oracle shows it: always clipped to the media box.
Rect clipped(const Rect& crop, const Rect& media) {
  Rect r{std::max(crop.x0, media.x0), std::max(crop.y0, media.y0), std::min(crop.x1, media.x1),
         std::min(crop.y1, media.y1)};
  if (r.x1 < r.x0 || r.y1 < r.y0) return media;
  return r;
}

// Differences from the oracles that follow from this reader's own rules.
const std::map<std::string, const char*> kKnownCountDiffs = {
    // /Kids [6 0 R 3 0 R] where 3 -> 4 -> 5 -> 3 loops without a page: the
    // cycle guard ends the looping node's kids, leaving the one real page.
    {"pdfjs/Pages-tree-refs.pdf", "Kids cycle ends at the looping element"},
    // The catalog's /Pages is a page, or missing: the walk finds no Kids array
    // and the brute-force scan takes the dictionary with /Contents.
    {"pdfjs/issue21436.pdf", "brute-force scan when the root has no Kids"},
    {"pdfjs/issue9418.pdf", "brute-force scan when the root does not read"},
    {"pdfjs/poppler-91414-0-53.pdf", "brute-force scan when the root does not read"},
    {"pdfjs/poppler-91414-0-54.pdf", "brute-force scan when the root does not read"},
    // qpdf reports the /Count entry; pages are counted by walking the Kids.
    {"pdfjs/poppler-67295-0.pdf", "pages counted by the walk, not by /Count"},
};
// Files qpdf counts pages in that do not open here, with the error and why.
const std::map<std::string, std::pair<std::string, std::string>> kNotOpened = {
    {"pdfjs/issue15590.pdf",
     {"Invalid", "the catalog's /Pages is a JavaScript action and no page object exists"}},
    {"pdfjs/issue9105_other.pdf",
     {"Invalid",
      "no header version, no cross-reference data, and the only page is a direct "
      "dictionary under an inline /Root"}},
    {"pdfjs/poppler-937-0-fuzzed.pdf",
     {"Invalid",
      "/Kids lacks its '[' and the one page dictionary does not read (broken MediaBox)"}},
    {"qpdf/issue-119.pdf",
     {"Invalid", "fuzzed keys: no /Pages in the catalog and no /Contents for the page scan"}},
};
// The oracle replaces a zero-area box by a default; here the box is kept as
// read and only the page size falls back to 612 by 792.
const std::set<std::string> kKnownBoxDiffs = {"pdfjs/boundingBox_invalid.pdf"};

}  // namespace

TEST(CorpusPages, MatchOracles) {
  const char* env = std::getenv("TARNWICK_CORPUS");
  fs::path corpus = env ? env : "";
  if (corpus.empty() || !fs::exists(corpus / "index.tsv"))
    GTEST_SKIP() << "corpus not found (TARNWICK_CORPUS)";
  auto oracle = load_oracle("libs/pdf-syntax/tests/fixtures/page_oracle.tsv");
  ASSERT_GT(oracle.size(), 800u);

  size_t opened = 0, counted = 0, boxed = 0;
  std::vector<std::string> count_diffs, box_diffs;
  std::map<std::string, std::string> unopened;  // file -> error
  for (const auto& [name, q] : oracle) {
    if (!fs::exists(corpus / name)) continue;
    auto pdf = Pdf::new_with_password(read_shared(corpus / name), {});
    if (!pdf) {
      if (q.qpdf_pages && q.qpdf_status != 2) unopened[name] = debug_string(pdf.error());
      continue;
    }
    ++opened;
    size_t n = pdf->pages().len();
    if (q.qpdf_pages && (q.qpdf_status == 0 || q.qpdf_status == 3)) {
      ++counted;
      if (*q.qpdf_pages != n && !kKnownCountDiffs.count(name))
        count_diffs.push_back(name + ": qpdf " + std::to_string(*q.qpdf_pages) + ", here " +
                              std::to_string(n));
    }
    if (q.pdfinfo_status != 0 || q.pages.size() != n || kKnownBoxDiffs.count(name)) continue;
    for (const auto& [no, op] : q.pages) {
      const Page& p = pdf->pages().get(size_t(no - 1));
      int rot = int(p.rotation()) * 90;
      ++boxed;
      std::string where = name + " page " + std::to_string(no) + ": ";
      if (rot != op.rotation)
        box_diffs.push_back(where + "rotation " + std::to_string(rot) + " vs " +
                            std::to_string(op.rotation));
      if (op.media && !near(p.media_box(), *op.media))
        box_diffs.push_back(where + "MediaBox " + str(p.media_box()) + " vs " + str(*op.media));
      if (op.crop && !near(clipped(p.crop_box(), p.media_box()), *op.crop))
        box_diffs.push_back(where + "CropBox " + str(p.crop_box()) + " vs " + str(*op.crop));
    }
  }
  for (const auto& [name, error] : unopened) {
    auto it = kNotOpened.find(name);
    if (it == kNotOpened.end()) {
      ADD_FAILURE() << "not opened, qpdf counts pages: " << name << " (" << error << ")";
    } else {
      EXPECT_EQ(error, it->second.first) << name << ": " << it->second.second;
    }
  }
  for (const auto& [name, why] : kNotOpened)
    EXPECT_TRUE(unopened.count(name)) << name << " opens now (listed as: " << why.second << ")";
  for (const auto& d : count_diffs) ADD_FAILURE() << "page count: " << d;
  for (const auto& d : box_diffs) ADD_FAILURE() << d;
  std::printf("[ corpus   ] %zu files open, %zu page counts and %zu pages compared\n", opened,
              counted, boxed);
}
