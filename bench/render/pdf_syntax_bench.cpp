// Object layer throughput: opening and resolving the corpus, lexing large bodies.
//
// Object layer throughput: opening every corpus file and resolving every
// object, and lexing large uncompressed object bodies.
//
//   build/bench/bench_pdf_syntax [--benchmark_filter=...]
// The corpus is taken from TARNWICK_CORPUS (default ../shared/corpus).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "pdf-syntax/object/object.hpp"
#include "pdf-syntax/pdf.hpp"

using namespace pdf_syntax;
namespace fs = std::filesystem;

namespace {

using File = std::shared_ptr<const std::vector<uint8_t>>;

// The files are read on the first call and kept in memory for the rest of the process, so later
// calls cost no disk access. A missing root gives an empty list, which the caller has to check.
const std::vector<File>& corpus() {
  static const std::vector<File> files = [] {
    std::vector<File> out;
    const char* env = std::getenv("TARNWICK_CORPUS");
    fs::path root = env ? env : "../shared/corpus";
    if (!fs::exists(root)) return out;
    std::vector<fs::path> paths;
    for (const auto& e : fs::recursive_directory_iterator(root))
      if (e.is_regular_file() && e.path().extension() == ".pdf") paths.push_back(e.path());
    // Directory iteration has no specified order; sorting makes every run visit the files in the
    // same sequence.
    std::sort(paths.begin(), paths.end());
    for (const auto& p : paths) {
      std::ifstream in(p, std::ios::binary);
      out.push_back(std::make_shared<const std::vector<uint8_t>>(std::istreambuf_iterator<char>(in),
                                                                 std::istreambuf_iterator<char>()));
    }
    return out;
  }();
  return files;
}

void BM_OpenCorpusResolveAll(benchmark::State& state) {
  const auto& files = corpus();
  if (files.empty()) {
    state.SkipWithError("corpus not found (TARNWICK_CORPUS)");
    return;
  }
  // Every file's size counts towards the throughput, including files that then fail to open.
  size_t bytes = 0, objects = 0, opened = 0;
  for (const auto& f : files) bytes += f->size();
  for (auto _ : state) {
    // Restarted on each iteration so that the counters describe one pass over the corpus; the rate
    // below multiplies by the iteration count itself.
    objects = opened = 0;
    for (const auto& f : files) {
      auto pdf = Pdf::new_with_password(f, {});
      if (!pdf) continue;
      ++opened;
      auto it = pdf->objects();
      while (auto o = it.next()) {
        benchmark::DoNotOptimize(o);
        ++objects;
      }
    }
  }
  state.SetBytesProcessed(int64_t(state.iterations() * bytes));
  state.counters["files"] = double(files.size());
  state.counters["opened"] = double(opened);
  state.counters["objects"] = double(objects);
  state.counters["objects/s"] =
      benchmark::Counter(double(objects) * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_OpenCorpusResolveAll)->Unit(benchmark::kMillisecond);

// A large array body as found in content-heavy files: numbers, names,
// strings, nested arrays and dictionaries, references.
std::string large_array(size_t target) {
  std::string s = "[";
  size_t i = 0;
  while (s.size() < target) {
    // Row 1234 reads 234 2.25 /Name34 (text 1234) 235 0 R [1 2 3] << /K 1234 >>. The + 1 keeps the
    // referenced object number off 0, which is never a usable object. The size is tested only
    // between rows, so the result can pass the target by part of a row.
    s += std::to_string(i % 1000) + " " + std::to_string(i % 7) + ".25 /Name" +
         std::to_string(i % 50) + " (text " + std::to_string(i) + ") " +
         std::to_string(i % 500 + 1) + " 0 R [1 2 3] << /K " + std::to_string(i) + " >>\n";
    ++i;
  }
  return s + "]";
}

// Reading the array checks its balance and lexes every token once.
void BM_LexLargeArray(benchmark::State& state) {
  // The argument counts MiB: 16 becomes 16 << 20 = 16777216 bytes. The body is built before the
  // loop, outside the measured time.
  std::string body = large_array(size_t(state.range(0)) << 20);
  ReaderContext ctx = ReaderContext::detached(false);
  for (auto _ : state) {
    // A new reader on each iteration starts again at the first byte of the same body.
    Reader r(as_bytes(body));
    auto o = Object::read(r, ctx);
    benchmark::DoNotOptimize(o);
    if (!o) state.SkipWithError("array did not read");
  }
  state.SetBytesProcessed(int64_t(state.iterations() * body.size()));
}
BENCHMARK(BM_LexLargeArray)->Arg(16)->Unit(benchmark::kMillisecond);

// Reading the array and then building every element.
void BM_ParseLargeArrayElements(benchmark::State& state) {
  std::string body = large_array(size_t(state.range(0)) << 20);
  ReaderContext ctx = ReaderContext::detached(false);
  size_t n = 0;
  for (auto _ : state) {
    Reader r(as_bytes(body));
    auto a = Array::read(r, ctx);
    auto it = a->raw_iter();
    // Reset so that the reported element count is that of a single pass.
    n = 0;
    while (auto e = it.next()) {
      benchmark::DoNotOptimize(e);
      ++n;
    }
  }
  state.SetBytesProcessed(int64_t(state.iterations() * body.size()));
  state.counters["elements"] = double(n);
}
BENCHMARK(BM_ParseLargeArrayElements)->Arg(16)->Unit(benchmark::kMillisecond);

// A dictionary with many keys: keys decoded, values skipped, then looked up.
void BM_LexLargeDict(benchmark::State& state) {
  std::string body = "<<";
  size_t keys = 0;
  while (body.size() < (size_t(state.range(0)) << 20)) {
    // The number in each key makes it unique, as in /Key3 [3 0 R 12.5 (v)], so the length check in
    // the loop can demand exactly as many entries as were written.
    body += " /Key" + std::to_string(keys) + " [" + std::to_string(keys) + " 0 R 12.5 (v)]";
    ++keys;
  }
  body += " >>";
  ReaderContext ctx = ReaderContext::detached(false);
  for (auto _ : state) {
    Reader r(as_bytes(body));
    auto d = Dict::read(r, ctx);
    benchmark::DoNotOptimize(d);
    if (!d || d->len() != keys) state.SkipWithError("dictionary did not read");
  }
  state.SetBytesProcessed(int64_t(state.iterations() * body.size()));
  state.counters["keys"] = double(keys);
}
BENCHMARK(BM_LexLargeDict)->Arg(16)->Unit(benchmark::kMillisecond);

// The classic table reader over a table of many entries.
void BM_ClassicTable(benchmark::State& state) {
  size_t entries = size_t(state.range(0));
  std::string file = "%PDF-1.4\n";
  // Offsets are taken just before each object is appended, so they point at its first byte: 9 for
  // the catalog, after the header line, and 43 for the page tree. Changing the text above an
  // object moves them along.
  size_t cat = file.size();
  file += "1 0 obj << /Pages 2 0 R >> endobj\n";
  size_t pages = file.size();
  file += "2 0 obj << /Type /Pages /Kids [] >> endobj\n";
  size_t xref = file.size();
  // The count is one higher than entries because object 0, the head of the free list, has a row
  // too. Each row must be exactly 20 bytes, line ending included, as the format requires.
  file += "xref\n0 " + std::to_string(entries + 1) + "\n0000000000 65535 f\r\n";
  char line[32];
  for (size_t i = 1; i <= entries; ++i) {
    // Object 2 gets the page tree's offset and all others the catalog's, so a table of any length
    // needs only two real objects. Row 2 is 0000000043 00000 n, row 3 is 0000000009 00000 n.
    snprintf(line, sizeof line, "%010zu 00000 n\r\n", i == 2 ? pages : cat);
    file += line;
  }
  file += "trailer\n<< /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  auto bytes = std::make_shared<const std::vector<uint8_t>>(file.begin(), file.end());
  for (auto _ : state) {
    auto pdf = Pdf::new_with_password(bytes, {});
    benchmark::DoNotOptimize(pdf);
  }
  state.SetBytesProcessed(int64_t(state.iterations() * file.size()));
  // kIsRate divides by the elapsed time, so the value passed is the total over all iterations.
  state.counters["entries/s"] =
      benchmark::Counter(double(entries) * state.iterations(), benchmark::Counter::kIsRate);
}
// Here the argument is a number of table rows, not MiB; 500000 rows make a table of about 10 MB.
BENCHMARK(BM_ClassicTable)->Arg(500000)->Unit(benchmark::kMillisecond);

}  // namespace

// Expands to the program's main function, so it has to stay outside the unnamed namespace.
BENCHMARK_MAIN();
