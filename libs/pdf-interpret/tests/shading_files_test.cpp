// Shadings of real files: ghostscript-made fixtures of every type and the
// mesh shadings of the corpus parse, tessellate and evaluate.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>

#include "pdf-interpret/encode.hpp"
#include "pdf-interpret/shading.hpp"
#include "pdf-syntax/object/object.hpp"
#include "pdf-syntax/pdf.hpp"
#include "test-support/files.hpp"

namespace pdf_interpret::shading {
namespace {

namespace fs = std::filesystem;
using pdf_syntax::Dict;
using pdf_syntax::Object;

// Loads PDF files, collects the shadings in their objects and checks that they parse, split into
// the expected number of triangles and evaluate to colours between 0 and 1. Collector records one
// Found per distinct dictionary, with shading left empty when parsing fails, so that the tests and
// not the walk judge the failure. The fixture test demands exact triangle and patch counts for
// each type. The corpus test checks only the triangles per patch, and is skipped where the
// environment names no corpus.
struct Found {
  int type = 0;
  std::optional<Shading> shading;
};

std::size_t triangle_count(const Shading& s) {
  std::vector<Triangle> out;
  return std::visit(
      [&](const auto& t) -> std::size_t {
        using T = std::decay_t<decltype(t)>;
        if constexpr (std::is_same_v<T, TriangleMesh>) {
          return t.triangles.size();
        } else if constexpr (std::is_same_v<T, CoonsPatchMesh> ||
                             std::is_same_v<T, TensorProductPatchMesh>) {
          // to_triangles appends to out, so its size after the loop is the sum over the patches:
          // two patches leave 2 * 722 = 1444.
          for (const auto& p : t.patches) p.to_triangles(out);
          return out.size();
        } else {
          return 0;
        }
      },
      s.shading_type->v);
}

std::size_t patch_count(const Shading& s) {
  if (auto* c = std::get_if<CoonsPatchMesh>(&s.shading_type->v)) return c->patches.size();
  if (auto* t = std::get_if<TensorProductPatchMesh>(&s.shading_type->v)) return t->patches.size();
  return 0;
}

// Every shading dictionary or stream reachable from the file's objects
// through nested dictionaries (resources, patterns), each once.
class Collector {
 public:
  void visit(const Object& o, int depth) {
    // The file's own objects enter at depth 0, so dictionaries nested up to six levels below them
    // are searched.
    if (depth > 6) return;
    auto ds = pdf_syntax::dict_or_stream(o);
    if (!ds) return;
    const Dict& d = ds->first;
    const auto key = cache::cache_key(d);
    // The key comes from the dictionary's text, so one written alike under two object numbers is
    // recorded once.
    if (!seen_.insert({key.lo, key.hi}).second) return;
    if (auto type = d.get<std::uint8_t>("ShadingType")) {
      found.push_back({*type, Shading::create(d, ds->second, cache_, nullptr)});
      return;
    }
    auto entries = d.entries();
    while (auto e = entries.next()) {
      // Following references could also run in circles, as between a page and its Parent; direct
      // values can only nest.
      if (e->second.is_ref()) continue;  // reached as its own object
      visit(*e->second.as_direct(), depth + 1);
    }
  }
  std::vector<Found> found;

 private:
  cache::Cache cache_;
  std::set<std::pair<std::uint64_t, std::uint64_t>> seen_;
};

// Nothing means that the file could not be opened or parsed; an empty list means that it parsed
// but holds no shading.
std::optional<std::vector<Found>> shadings_of(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  auto bytes = std::make_shared<const std::vector<std::uint8_t>>(std::istreambuf_iterator<char>(in),
                                                                 std::istreambuf_iterator<char>());
  auto pdf = pdf_syntax::Pdf::new_with_password(bytes, {});
  if (!pdf) return std::nullopt;
  Collector c;
  auto it = pdf->objects();
  while (auto o = it.next()) c.visit(*o, 0);
  return c.found;
}

// Every shading evaluates across a small device area without failing hard.
void evaluate_everywhere(const Shading& s, const std::string& what) {
  const encode::DeviceArea area{0, 0, 64, 64};
  // A page-like transform: shading space scaled into the area.
  const auto e = encode::encode_shading(s, support::Affine::scale(0.2, 0.2), 1.0f, area);
  // Samples 0, 7, ..., 63 on both axes, which makes 100 pixel centres including the area's first
  // and last rows and columns.
  for (int y = 0; y < 64; y += 7)
    for (int x = 0; x < 64; x += 7) {
      auto rgba = e.eval_device({x + 0.5, y + 0.5});
      // A point without a colour is accepted; only colours that are returned get checked.
      if (!rgba) continue;
      // A NaN component fails too, since both comparisons are then false. The assertion leaves
      // only this function, and the calling test goes on.
      for (float c : *rgba) ASSERT_TRUE(c >= 0 && c <= 1) << what;
    }
}

TEST(ShadingFiles, GhostscriptFixturesOfEveryType) {
  const fs::path dir = "libs/pdf-interpret/tests/fixtures/shading";
  // type → (triangles, patches) expected from the PostScript sources.
  const std::map<int, std::pair<std::size_t, std::size_t>> expected{
      {1, {0, 0}}, {2, {0, 0}},       {3, {0, 0}},  {4, {2, 0}},
      {5, {8, 0}}, {6, {2 * 722, 2}}, {7, {722, 1}}};
  for (const auto& [type, counts] : expected) {
    const fs::path file = dir / ("type" + std::to_string(type) + ".pdf");
    auto found = shadings_of(file);
    ASSERT_TRUE(found) << file;
    ASSERT_EQ(found->size(), 1u) << file;
    const Found& f = (*found)[0];
    EXPECT_EQ(f.type, type) << file;
    ASSERT_TRUE(f.shading) << file;
    EXPECT_EQ(triangle_count(*f.shading), counts.first) << file;
    EXPECT_EQ(patch_count(*f.shading), counts.second) << file;
    evaluate_everywhere(*f.shading, file.string());
  }
}

TEST(ShadingFiles, CorpusMeshShadingsParse) {
  const char* root = std::getenv("TARNWICK_CORPUS");
  if (!root || !fs::exists(fs::path(root) / "index.tsv"))
    GTEST_SKIP() << "corpus not found (TARNWICK_CORPUS)";
  std::size_t files = 0, meshes = 0;
  std::map<int, std::size_t> by_type;
  for (const std::string& name : test_support::corpus_tagged(root, "shading-mesh")) {
    auto found = shadings_of(fs::path(root) / name);
    ASSERT_TRUE(found) << name;
    ++files;
    for (const Found& f : *found) {
      if (f.type < 4 || f.type > 7) continue;
      // A failed parse is recorded without ending the test, so the remaining shadings are still
      // checked.
      EXPECT_TRUE(f.shading) << name << ": mesh shading of type " << f.type << " does not parse";
      if (!f.shading) continue;
      ++meshes;
      ++by_type[f.type];
      // Types 4 and 5 store triangles directly and have no patches, so the ratio holds for 6 and 7
      // only.
      if (f.type >= 6) {
        EXPECT_EQ(triangle_count(*f.shading), 722 * patch_count(*f.shading)) << name;
      }
      evaluate_everywhere(*f.shading, name);
    }
  }
  // Without these two checks the test would pass when no file carries the tag or the walk finds no
  // mesh.
  EXPECT_GT(files, 0u);
  EXPECT_GT(meshes, 0u);
  for (const auto& [type, n] : by_type) std::cout << "type " << type << ": " << n << " shadings\n";
}

}  // namespace
}  // namespace pdf_interpret::shading
