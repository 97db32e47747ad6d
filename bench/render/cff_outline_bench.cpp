// CFF glyph outlines of a large CID font against FreeType.
//
// Outlines of every glyph of a large CFF font: our reader against FreeType
// (unhinted, unscaled), both building the glyph's outline in memory.
#include <benchmark/benchmark.h>

#include <cstdio>

#include "pdf-font/font/cff/table.hpp"
#include "test-support/cff_fonts.hpp"
#include "test-support/files.hpp"

namespace {

// Tried in order; the first that yields a CFF table is used for both benchmarks.
const char* kFonts[] = {
    "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc",
    "/usr/share/fonts/opentype/urw-base35/NimbusRoman-Regular.otf",
};

// Keeps both forms of one font: FreeType opens the whole file, while our reader parses only the
// CFF table taken from it.
struct Font {
  std::vector<std::uint8_t> file;
  std::vector<std::uint8_t> program;
};

const Font& font() {
  static const Font f = [] {
    for (const char* path : kFonts) {
      Font f;
      f.file = test_support::read_file(path);
      if (auto p = test_support::cff_table(f.file)) {
        f.program = *p;
        std::fprintf(stderr, "font: %s\n", path);
        return f;
      }
    }
    // With no usable font both buffers stay empty, and each benchmark then reports "no CFF font"
    // where its parse or open fails.
    return Font{};
  }();
  return f;
}

// Stores the points, as a rasteriser's path builder would.
class PathSink final : public pdf_font::font::OutlineBuilder {
 public:
  void move_to(float x, float y) override { pts_.push_back({x, y}); }
  void line_to(float x, float y) override { pts_.push_back({x, y}); }
  // Control points are stored along with the end point, so a move, a line and a cubic curve leave
  // 1 + 1 + 3 = 5 points.
  void quad_to(float x1, float y1, float x, float y) override {
    pts_.push_back({x1, y1});
    pts_.push_back({x, y});
  }
  void curve_to(float x1, float y1, float x2, float y2, float x, float y) override {
    pts_.push_back({x1, y1});
    pts_.push_back({x2, y2});
    pts_.push_back({x, y});
  }
  void close() override {}
  // Emptying the vector keeps its capacity, so once the largest glyph has been stored, further
  // glyphs cause no allocation in the sink.
  void clear() { pts_.clear(); }
  std::size_t size() const { return pts_.size(); }

 private:
  struct Pt {
    float x, y;
  };
  std::vector<Pt> pts_;
};

void BM_TarnwickCffOutlines(benchmark::State& state) {
  const auto& f = font();
  // Parsed once before the loop, so the time covers outlines only. The program bytes belong to the
  // static font and outlive the table.
  auto table = pdf_font::font::cff::Table::parse(f.program);
  if (!table) {
    state.SkipWithError("no CFF font");
    return;
  }
  PathSink sink;
  for (auto _ : state) {
    std::size_t points = 0;
    for (unsigned gid = 0; gid < table->number_of_glyphs(); ++gid) {
      sink.clear();
      auto r = table->outline(static_cast<std::uint16_t>(gid), sink);
      benchmark::DoNotOptimize(r);
      // Summing the sizes gives the stored points a use, so the compiler can't drop the work of
      // collecting them.
      points += sink.size();
    }
    benchmark::DoNotOptimize(points);
  }
  state.counters["glyphs"] = table->number_of_glyphs();
}

void BM_FreeTypeCffOutlines(benchmark::State& state) {
  const auto& f = font();
  test_support::FtFace face(f.file, 0);
  if (!face.ok()) {
    state.SkipWithError("no CFF font");
    return;
  }
  for (auto _ : state) {
    long sum = 0;
    for (long gid = 0; gid < face.num_glyphs(); ++gid) {
      auto g = face.load(static_cast<unsigned>(gid));
      // Reads one result of every load, for the same reason as the point sum in our benchmark.
      sum += g.x_max;
    }
    benchmark::DoNotOptimize(sum);
  }
  state.counters["glyphs"] = static_cast<double>(face.num_glyphs());
}

BENCHMARK(BM_TarnwickCffOutlines)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FreeTypeCffOutlines)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
