// Page boxes and rotation of corpus pages against pdfinfo -box. By default a
// sample of the corpus (every 50th file, first 20 pages); with
// TARNWICK_GEOMETRY_ALL=1 every page of every file, with a summary.
//
// pdfinfo clips every box to the media box and shows the crop box for an
// absent trim, bleed or art box; ours are compared after the same treatment,
// and crop boxes that only differ by that clipping are counted apart.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "pdf-engine/geometry.hpp"
#include "pdf-syntax/pdf.hpp"
#include "pdf-syntax/tests/corpus_util.hpp"
#include "test-support/files.hpp"

namespace pdf_engine {
namespace {

namespace fs = std::filesystem;
using pdf_syntax::Rect;

struct OraclePage {
  int rotation = 0;
  std::map<std::string, Rect> boxes;  // MediaBox, CropBox, BleedBox, TrimBox, ArtBox
};

std::string quote(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// Pages 1..last as pdfinfo reports them; empty when pdfinfo fails.
std::map<int, OraclePage> pdfinfo_boxes(const fs::path& file, size_t last) {
  std::map<int, OraclePage> pages;
  std::string cmd = "timeout 20 pdfinfo -box -f 1 -l " + std::to_string(last) + " " +
                    quote(file.string()) + " 2>/dev/null";
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return pages;
  char buf[512];
  while (fgets(buf, sizeof buf, p)) {
    int n = 0;
    char what[32] = {};
    double a, b, c, d;
    if (std::sscanf(buf, "Page %d %31[A-Za-z]: %lf %lf %lf %lf", &n, what, &a, &b, &c, &d) == 6)
      pages[n].boxes[what] = Rect{a, b, c, d};
    else if (std::sscanf(buf, "Page %d rot: %lf", &n, &a) == 2)
      pages[n].rotation = static_cast<int>(a);
  }
  pclose(p);
  return pages;
}

Rect clip_to(Rect r, const Rect& m) {
  auto clamp = [](double v, double lo, double hi) { return v < lo ? lo : v > hi ? hi : v; };
  return {clamp(r.x0, m.x0, m.x1), clamp(r.y0, m.y0, m.y1), clamp(r.x1, m.x0, m.x1),
          clamp(r.y1, m.y0, m.y1)};
}

bool near(const Rect& a, const Rect& b) {
  return std::fabs(a.x0 - b.x0) < 0.006 && std::fabs(a.y0 - b.y0) < 0.006 &&
         std::fabs(a.x1 - b.x1) < 0.006 && std::fabs(a.y1 - b.y1) < 0.006;
}

std::string show(const Rect& r) {
  std::ostringstream s;
  s << "[" << r.x0 << " " << r.y0 << " " << r.x1 << " " << r.y1 << "]";
  return s.str();
}

TEST(GeometryCorpus, BoxesAndRotationMatchPdfinfo) {
  const auto root = test_support::corpus_root();
  if (!root || !fs::exists(*root / "index.tsv")) GTEST_SKIP() << "no corpus (TARNWICK_CORPUS)";
  const std::string corpus = root->string();
  if (std::system("pdfinfo -v >/dev/null 2>&1") != 0) GTEST_SKIP() << "pdfinfo not installed";
  bool all = corpus_util::env("TARNWICK_GEOMETRY_ALL") == "1" || test_support::whole_corpus();
  std::ifstream index(fs::path(corpus) / "index.tsv");
  std::string line;
  std::getline(index, line);
  size_t row = 0, files = 0, pages = 0, unclipped_crop = 0, page_count_differs = 0;
  size_t no_oracle = 0, degenerate = 0;
  std::vector<std::string> mismatches;
  while (std::getline(index, line)) {
    if (!all && row++ % 50 != 0) continue;
    auto cols = corpus_util::split_tabs(line);
    if (cols.empty()) continue;
    fs::path file = fs::path(corpus) / cols[0];
    auto pdf = pdf_syntax::Pdf::new_with_password(test_support::read_shared(file), {});
    if (!pdf) continue;
    size_t n = pdf->pages().len();
    size_t last = all ? n : std::min<size_t>(n, 20);
    if (last == 0) continue;
    auto oracle = pdfinfo_boxes(file, last);
    if (oracle.empty()) continue;
    if (oracle.size() != last) {
      ++page_count_differs;
      continue;
    }
    ++files;
    for (size_t i = 0; i < last; ++i) {
      const OraclePage& o = oracle[static_cast<int>(i + 1)];
      PageGeometry g = extract_geometry(pdf->pages().get(i));
      if (o.boxes.empty()) {
        ++no_oracle;  // pdfinfo could not load the page
        continue;
      }
      // An empty media or crop box is kept by the page model; pdfinfo puts
      // its own default in place of it.
      if (g.media_box.x1 <= g.media_box.x0 || g.media_box.y1 <= g.media_box.y0 ||
          g.crop_box.x1 <= g.crop_box.x0 || g.crop_box.y1 <= g.crop_box.y0) {
        ++degenerate;
        continue;
      }
      ++pages;
      std::string where = cols[0] + " page " + std::to_string(i + 1) + ": ";
      if (static_cast<int>(g.rotation) * 90 != o.rotation)
        mismatches.push_back(where + "rotation " +
                             std::to_string(static_cast<int>(g.rotation) * 90) + " vs " +
                             std::to_string(o.rotation));
      const Rect& m = g.media_box;
      Rect crop = clip_to(g.crop_box, m);
      if (!near(crop, g.crop_box)) ++unclipped_crop;
      struct Box {
        const char* name;
        Rect ours;
      } boxes[] = {{"MediaBox", m},
                   {"CropBox", crop},
                   {"BleedBox", clip_to(g.bleed_box.value_or(g.crop_box), m)},
                   {"TrimBox", clip_to(g.trim_box.value_or(g.crop_box), m)},
                   {"ArtBox", clip_to(g.art_box.value_or(g.crop_box), m)}};
      for (const Box& b : boxes) {
        auto it = o.boxes.find(b.name);
        if (it == o.boxes.end() || !near(it->second, b.ours))
          mismatches.push_back(where + b.name + " " + show(b.ours) + " vs " +
                               (it == o.boxes.end() ? "none" : show(it->second)));
      }
    }
  }
  std::printf(
      "geometry: %zu files, %zu pages compared; %zu files with another page count "
      "skipped; %zu pages without pdfinfo boxes, %zu with an empty box skipped; %zu crop "
      "boxes outside the media box; %zu mismatches\n",
      files, pages, page_count_differs, no_oracle, degenerate, unclipped_crop, mismatches.size());
  for (size_t i = 0; i < mismatches.size() && i < 40; ++i)
    std::printf("  %s\n", mismatches[i].c_str());
  EXPECT_TRUE(mismatches.empty());
}

}  // namespace
}  // namespace pdf_engine
