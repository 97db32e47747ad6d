// Tokenizing the decoded page content of the corpus into typed operators.
// The content is decoded once up front; only tokenizing is timed.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "pdf-syntax/content/ops.hpp"
#include "pdf-syntax/pdf.hpp"

using namespace pdf_syntax;
namespace fs = std::filesystem;

namespace {

// Walks the same decoded page content with TypedIter in one benchmark and with UntypedIter in the
// other. corpus_pages reads the files named in the corpus index, decodes the streams of each page
// and joins them into one buffer per page. That list is a static built on first use, so both
// benchmarks share it and reach their timed loops with the input ready. inflate_all is the
// fallback of decode when the library's own decoding gives nothing.
std::optional<std::vector<uint8_t>> inflate_all(Bytes in) {
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return std::nullopt;
  std::vector<uint8_t> out;
  z.next_in = const_cast<uint8_t*>(in.data());
  z.avail_in = static_cast<uInt>(in.size());
  int rc = Z_OK;
  // Anything but Z_OK ends the loop: the end of the stream, damaged data, or Z_BUF_ERROR once
  // truncated input runs out. The bytes inflated until then are still returned. The 256 MiB limit
  // is tested before each 32 KiB step, so the result can pass it by at most one step.
  while (rc == Z_OK && out.size() < (256u << 20)) {
    uint8_t buf[1 << 15];
    z.next_out = buf;
    z.avail_out = sizeof buf;
    rc = inflate(&z, Z_NO_FLUSH);
    out.insert(out.end(), buf, buf + (sizeof buf - z.avail_out));
  }
  inflateEnd(&z);
  return out;
}

std::optional<std::vector<uint8_t>> decode(const Stream& s) {
  if (auto d = s.decoded()) return std::move(*d);
  // Plain zlib undoes only the compression, so a filter chain or a stream with a Predictor is
  // refused here.
  if (s.filters().size() == 1 && s.filters()[0] == Filter::FlateDecode &&
      !s.decode_params()[0].contains_key("Predictor"))
    return inflate_all(s.raw_data().bytes());
  return std::nullopt;
}

// Every page's content of every corpus file that opens, decoded.
const std::vector<std::vector<uint8_t>>& corpus_pages() {
  static const std::vector<std::vector<uint8_t>> pages = [] {
    std::vector<std::vector<uint8_t>> out;
    const char* env = std::getenv("TARNWICK_CORPUS");
    fs::path corpus = env ? env : TARNWICK_DEFAULT_CORPUS;
    std::ifstream index(corpus / "index.tsv");
    std::string line;
    std::getline(index, line);
    while (std::getline(index, line)) {
      std::string path = line.substr(0, line.find('\t'));
      std::ifstream in(corpus / path, std::ios::binary);
      auto bytes = std::make_shared<const std::vector<uint8_t>>(std::istreambuf_iterator<char>(in),
                                                                std::istreambuf_iterator<char>());
      auto pdf = Pdf::new_with_password(bytes, {});
      if (!pdf) continue;
      for (const Page& p : pdf->pages().pages()) {
        const Dict& page = p.page_dict();
        std::vector<Stream> streams;
        if (auto s = page.get<Stream>("Contents")) {
          streams.push_back(std::move(*s));
        } else if (auto a = page.get<Array>("Contents")) {
          auto it = a->iter<Stream>();
          while (auto s = it.next()) streams.push_back(std::move(*s));
        }
        std::vector<uint8_t> content;
        // One stream that cannot be decoded drops the whole page, as its content would otherwise
        // have a gap.
        bool ok = true;
        for (const Stream& s : streams) {
          auto d = decode(s);
          if (!d) {
            ok = false;
            break;
          }
          // A token must not run across two streams: "q" and "Q" become "q\nQ", not "qQ".
          if (!content.empty()) content.push_back('\n');
          content.insert(content.end(), d->begin(), d->end());
        }
        if (ok && !content.empty()) out.push_back(std::move(content));
      }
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
  size_t ops = 0;
  for (auto _ : state) {
    for (const auto& p : pages) {
      TypedIter it{Bytes(p)};
      while (auto ins = it.next()) {
        benchmark::DoNotOptimize(*ins);
        ++ops;
      }
    }
  }
  state.SetBytesProcessed(int64_t(bytes) * state.iterations());
  state.counters["pages"] = double(pages.size());
  // ops adds up over all iterations, and kIsRate divides that total by the elapsed time.
  state.counters["ops/s"] = benchmark::Counter(double(ops), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_TypedCorpusContent)->Unit(benchmark::kMillisecond);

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
