// FlateDecode filter against a bare zlib inflate, over every Flate stream of the corpus.
//
// Decoding every FlateDecode stream of the corpus through the filter, against a
// bare zlib inflate of the same bytes into a buffer that is already large enough.
//
// Streams are found by a byte scan ("stream" ... "endstream" after a dictionary
// whose only filter is FlateDecode); streams that zlib cannot inflate cleanly
// (encrypted or damaged data) are left out so both sides do the same work.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "pdf-syntax/filter/flate.hpp"

namespace {

using Bytes = std::vector<uint8_t>;

struct Corpus {
  std::vector<Bytes> streams;
  std::vector<size_t> inflated_sizes;
  size_t input_bytes = 0;
  size_t output_bytes = 0;
};

// Inflates into `out` (sized beforehand); the inflated size, or -1 on any error.
long raw_inflate(const Bytes& in, Bytes& out) {
  z_stream zs{};
  if (inflateInit(&zs) != Z_OK) return -1;
  zs.next_in = const_cast<Bytef*>(in.data());
  zs.avail_in = static_cast<uInt>(in.size());
  zs.next_out = out.data();
  zs.avail_out = static_cast<uInt>(out.size());
  const int rc = inflate(&zs, Z_FINISH);
  const long n = rc == Z_STREAM_END ? static_cast<long>(zs.total_out) : -1;
  inflateEnd(&zs);
  return n;
}

// Size of a clean zlib inflate, streamed through a small buffer; -1 on any error.
long inflated_size(const Bytes& in) {
  z_stream zs{};
  if (inflateInit(&zs) != Z_OK) return -1;
  static uint8_t chunk[1 << 16];
  zs.next_in = const_cast<Bytef*>(in.data());
  zs.avail_in = static_cast<uInt>(in.size());
  int rc;
  do {
    zs.next_out = chunk;
    zs.avail_out = sizeof chunk;
    rc = inflate(&zs, Z_NO_FLUSH);
  } while (rc == Z_OK);
  const long n = rc == Z_STREAM_END ? static_cast<long>(zs.total_out) : -1;
  inflateEnd(&zs);
  return n;
}

bool only_flate(std::string_view dict) {
  if (dict.find("/FlateDecode") == std::string_view::npos) return false;
  for (std::string_view other : {"/DCTDecode", "/LZWDecode", "/ASCII", "/RunLength", "/JBIG2",
                                 "/JPX", "/CCITT", "/Crypt", "/Encrypt"})
    if (dict.find(other) != std::string_view::npos) return false;
  return true;
}

void scan_file(const Bytes& file, Corpus& c) {
  const std::string_view s(reinterpret_cast<const char*>(file.data()), file.size());
  size_t pos = 0;
  while ((pos = s.find("stream", pos)) != std::string_view::npos) {
    const size_t kw = pos;
    pos += 6;
    if (kw >= 3 && s.substr(kw - 3, 3) == "end") continue;
    size_t start = pos;
    if (start < s.size() && s[start] == '\r') ++start;
    if (start < s.size() && s[start] == '\n') ++start;
    if (start == pos) continue;
    const size_t end = s.find("endstream", start);
    if (end == std::string_view::npos) break;
    const size_t obj = s.rfind(" obj", kw);
    if (obj == std::string_view::npos || kw - obj > 4096) continue;
    if (!only_flate(s.substr(obj, kw - obj))) continue;
    Bytes data(file.begin() + start, file.begin() + end);
    const long n = inflated_size(data);
    if (n < 0) continue;
    c.input_bytes += data.size();
    c.output_bytes += static_cast<size_t>(n);
    c.inflated_sizes.push_back(static_cast<size_t>(n));
    c.streams.push_back(std::move(data));
    pos = end + 9;
  }
}

const Corpus& corpus() {
  static const Corpus c = [] {
    Corpus c;
    const char* env = std::getenv("TARNWICK_CORPUS");
    const std::filesystem::path root = env ? env : TARNWICK_DEFAULT_CORPUS;
    if (!std::filesystem::exists(root)) return c;
    std::vector<std::filesystem::path> files;
    for (const auto& e : std::filesystem::recursive_directory_iterator(root))
      if (e.is_regular_file() && e.path().extension() == ".pdf") files.push_back(e.path());
    std::sort(files.begin(), files.end());
    for (const auto& p : files) {
      std::ifstream f(p, std::ios::binary);
      const Bytes file((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
      scan_file(file, c);
    }
    return c;
  }();
  return c;
}

void report(benchmark::State& state, const Corpus& c) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * c.output_bytes));
  state.counters["streams"] = static_cast<double>(c.streams.size());
  state.counters["in_MB"] = static_cast<double>(c.input_bytes) / 1e6;
  state.counters["out_MB"] = static_cast<double>(c.output_bytes) / 1e6;
}

void BM_FlateFilter(benchmark::State& state) {
  const Corpus& c = corpus();
  if (c.streams.empty()) return state.SkipWithError("corpus not found");
  for (auto _ : state) {
    for (const auto& s : c.streams) {
      auto out = pdf_syntax::filter::flate::decode(s, {});
      benchmark::DoNotOptimize(out);
    }
  }
  report(state, c);
}

void BM_RawZlib(benchmark::State& state) {
  const Corpus& c = corpus();
  if (c.streams.empty()) return state.SkipWithError("corpus not found");
  Bytes out(*std::max_element(c.inflated_sizes.begin(), c.inflated_sizes.end()) + 1);
  for (auto _ : state) {
    for (const auto& s : c.streams) benchmark::DoNotOptimize(raw_inflate(s, out));
  }
  report(state, c);
}

// The same, each stream into a fresh buffer of its exact inflated size (known here
// in advance, which a real reader never knows): the allocation every decoder pays.
void BM_RawZlibFreshBuffer(benchmark::State& state) {
  const Corpus& c = corpus();
  if (c.streams.empty()) return state.SkipWithError("corpus not found");
  for (auto _ : state) {
    for (size_t i = 0; i < c.streams.size(); ++i) {
      std::unique_ptr<uint8_t[]> buf(new uint8_t[c.inflated_sizes[i] + 1]);
      z_stream zs{};
      inflateInit(&zs);
      zs.next_in = const_cast<Bytef*>(c.streams[i].data());
      zs.avail_in = static_cast<uInt>(c.streams[i].size());
      zs.next_out = buf.get();
      zs.avail_out = static_cast<uInt>(c.inflated_sizes[i] + 1);
      benchmark::DoNotOptimize(inflate(&zs, Z_FINISH));
      inflateEnd(&zs);
      benchmark::DoNotOptimize(buf.get());
    }
  }
  report(state, c);
}

BENCHMARK(BM_FlateFilter)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawZlib)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawZlibFreshBuffer)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
