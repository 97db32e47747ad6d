// Content interpreter over the BENCH.txt pages against a device that does nothing.
//
// Interpreting the pages of the benchmark set (../shared/corpus/BENCH.txt)
// against a device that does nothing: documents are opened once up front;
// each iteration builds a context per page and runs the page (content
// decoding, tokenizing, state, paths, colour spaces, forms, annotations).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "pdf-interpret/context.hpp"
#include "pdf-interpret/device.hpp"
#include "pdf-interpret/interpret/interpret.hpp"
#include "pdf-syntax/pdf.hpp"

namespace fs = std::filesystem;

namespace {

const std::vector<std::unique_ptr<pdf_syntax::Pdf>>& bench_documents() {
  static const auto docs = [] {
    std::vector<std::unique_ptr<pdf_syntax::Pdf>> out;
    const char* env = std::getenv("TARNWICK_CORPUS");
    const fs::path corpus = env ? env : TARNWICK_DEFAULT_CORPUS;
    std::ifstream list(corpus / "BENCH.txt");
    std::string line;
    while (std::getline(list, line)) {
      if (line.empty() || line[0] == '#') continue;
      std::ifstream in(corpus / line, std::ios::binary);
      auto bytes = std::make_shared<const std::vector<std::uint8_t>>(
          std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
      auto pdf = pdf_syntax::Pdf::new_with_password(bytes, {});
      if (pdf) out.push_back(std::make_unique<pdf_syntax::Pdf>(std::move(*pdf)));
    }
    return out;
  }();
  return docs;
}

void BM_InterpretBenchPagesNullDevice(benchmark::State& state) {
  const auto& docs = bench_documents();
  std::size_t pages = 0;
  for (const auto& d : docs) pages += d->pages().len();
  if (pages == 0) {
    state.SkipWithError("no benchmark documents");
    return;
  }
  pdf_interpret::device::NullDevice device;
  for (auto _ : state) {
    for (const auto& d : docs) {
      for (std::size_t i = 0; i < d->pages().len(); ++i) {
        const auto& page = d->pages().get(i);
        const auto [w, h] = page.render_dimensions();
        pdf_interpret::context::Context ctx(page.initial_transform(true), support::Rect{0, 0, w, h},
                                            d->xref(), {});
        pdf_interpret::interpret::interpret_page(page, ctx, device);
      }
    }
  }
  state.counters["documents"] = double(docs.size());
  state.counters["pages"] = double(pages);
  state.counters["pages/s"] =
      benchmark::Counter(double(pages) * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_InterpretBenchPagesNullDevice)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
