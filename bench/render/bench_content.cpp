// Tokenizing the decoded page content of the corpus into typed operators.
// The content is decoded once up front; only tokenizing is timed.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "pdf-syntax/content/ops.hpp"
#include "pdf-syntax/pdf.hpp"

using namespace pdf_syntax;
namespace fs = std::filesystem;

namespace {

// Every page's content of every corpus file that opens, decoded.
const std::vector<std::vector<uint8_t>>& corpus_pages() {
  // Built on the first call and then kept, so both benchmarks tokenize the same buffers, and
  // opening files falls outside their timed loops.
  static const std::vector<std::vector<uint8_t>> pages = [] {
    std::vector<std::vector<uint8_t>> out;
    const char* env = std::getenv("TARNWICK_CORPUS");
    fs::path corpus = env ? env : TARNWICK_DEFAULT_CORPUS;
    std::ifstream index(corpus / "index.tsv");
    std::string line;
    // Reads and drops the first line of the index, so the loop never takes it for a path.
    std::getline(index, line);
    while (std::getline(index, line)) {
      // The path is the text before the first tab: "a/b.pdf", tab, "12" gives "a/b.pdf". A line
      // without a tab is used whole, since find then returns npos.
      std::string path = line.substr(0, line.find('\t'));
      std::ifstream in(corpus / path, std::ios::binary);
      auto bytes = std::make_shared<const std::vector<uint8_t>>(std::istreambuf_iterator<char>(in),
                                                                std::istreambuf_iterator<char>());
      auto pdf = Pdf::new_with_password(bytes, {});
      if (!pdf) continue;
      // Pages without content, or with empty content, are left out, so the "pages" counter counts
      // only pages that give bytes to tokenize.
      for (const Page& p : pdf->pages().pages())
        if (auto content = p.page_stream(); content && !content->empty())
          out.emplace_back(content->begin(), content->end());
    }
    return out;
  }();
  return pages;
}

void BM_TypedCorpusContent(benchmark::State& state) {
  const auto& pages = corpus_pages();
  size_t bytes = 0;
  for (const auto& p : pages) bytes += p.size();
  if (bytes == 0) {
    state.SkipWithError("no corpus content");
    return;
  }
  // Runs on across all iterations, so the rate below needs no factor for them; bytes is the size
  // of one pass and is multiplied by the iteration count.
  size_t ops = 0;
  for (auto _ : state) {
    for (const auto& p : pages) {
      // Each page gets its own iterator, so no operands carry over from the page before.
      TypedIter it{Bytes(p)};
      while (auto ins = it.next()) {
        benchmark::DoNotOptimize(*ins);
        ++ops;
      }
    }
  }
  state.SetBytesProcessed(int64_t(bytes) * state.iterations());
  state.counters["pages"] = double(pages.size());
  state.counters["ops/s"] = benchmark::Counter(double(ops), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_TypedCorpusContent)->Unit(benchmark::kMillisecond);

// Walks the same bytes as the typed run, so the gap between the two times is the cost of building
// typed operators.
void BM_UntypedCorpusContent(benchmark::State& state) {
  const auto& pages = corpus_pages();
  size_t bytes = 0;
  for (const auto& p : pages) bytes += p.size();
  for (auto _ : state) {
    for (const auto& p : pages) {
      UntypedIter it{Bytes(p)};
      while (auto ins = it.next()) benchmark::DoNotOptimize(*ins);
    }
  }
  state.SetBytesProcessed(int64_t(bytes) * state.iterations());
}
BENCHMARK(BM_UntypedCorpusContent)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
