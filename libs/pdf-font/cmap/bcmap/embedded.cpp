#include "pdf-font/cmap/bcmap/embedded.hpp"

#include <brotli/decode.h>
#include <fmt/core.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "pdf-font/cmap/bcmap/embedded_data.hpp"
#include "pdf-font/cmap/bcmap/reader.hpp"
#include "pdf-font/cmap/resolver.hpp"
#include "support/log.hpp"

namespace pdf_font::cmap::bcmap::embedded {

namespace {

constexpr std::size_t kChunk = 4096;
// Far above any real bundle; keeps a damaged stream from growing without end.
constexpr std::size_t kMaxDecompressed = 256u << 20;

std::expected<std::vector<std::uint8_t>, std::string> decompress(
    std::span<const std::uint8_t> compressed) {
  const std::string prefix = "embedded cmap bundle decompression failed";
  std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> state(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), &BrotliDecoderDestroyInstance);
  if (!state) return std::unexpected(prefix + ": out of memory");
  std::vector<std::uint8_t> out;
  std::uint8_t buf[kChunk];
  std::size_t in_pos = 0;
  BrotliDecoderResult result = BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT;
  while (true) {
    std::size_t chunk = std::min(kChunk, compressed.size() - in_pos);
    std::size_t avail_in = chunk;
    const std::uint8_t* next_in = compressed.data() + in_pos;
    do {
      std::size_t avail_out = kChunk;
      std::uint8_t* next_out = buf;
      result = BrotliDecoderDecompressStream(state.get(), &avail_in, &next_in, &avail_out,
                                             &next_out, nullptr);
      out.insert(out.end(), buf, next_out);
      if (out.size() > kMaxDecompressed) return std::unexpected(prefix + ": output too large");
    } while (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT);
    in_pos += chunk - avail_in;
    if (result == BROTLI_DECODER_RESULT_SUCCESS) return out;
    if (result == BROTLI_DECODER_RESULT_ERROR)
      return std::unexpected(fmt::format(
          "{}: {}", prefix, BrotliDecoderErrorString(BrotliDecoderGetErrorCode(state.get()))));
    if (in_pos >= compressed.size()) return std::unexpected(prefix + ": truncated stream");
  }
}

}  // namespace

std::expected<Bundle, std::string> build_bundle(std::span<const std::uint8_t> compressed) {
  auto bytes = decompress(compressed);
  if (!bytes) return std::unexpected(bytes.error());
  Bundle b;
  b.bytes = std::move(*bytes);
  reader::Reader r(b.bytes);
  auto table_len = r.u32();
  if (!table_len) return std::unexpected("embedded cmap bundle: missing huffman size");
  auto area = r.bytes(*table_len);
  if (!area) return std::unexpected("embedded cmap bundle: truncated huffman data");
  auto tables = huffman::decode_tables(*area);
  if (!tables) return std::unexpected("embedded cmap bundle: corrupt huffman tables");
  b.tables = std::move(*tables);
  std::size_t pos = r.position();
  const std::size_t size = b.bytes.size();
  while (pos < size) {
    if (size - pos < 6) return std::unexpected("embedded cmap bundle: truncated entry header");
    if (size - pos < 10) return std::unexpected("embedded cmap bundle: missing file_len");
    std::uint32_t len = std::uint32_t(b.bytes[pos + 6]) << 24 |
                        std::uint32_t(b.bytes[pos + 7]) << 16 |
                        std::uint32_t(b.bytes[pos + 8]) << 8 | b.bytes[pos + 9];
    if (len < 10 || len > size - pos)
      return std::unexpected("embedded cmap bundle: truncated entry data");
    b.entries.emplace_back(pos, pos + len);
    pos += len;
  }
  return b;
}

const Bundle& bundle() {
  // Thread-safe once-only initialisation; later calls read it without locking.
  static const Bundle* const instance = [] {
    auto built = build_bundle({kBundleData, kBundleSize});
    if (!built) {
      TW_ERROR("pdf_font::cmap", "{}", built.error());
      std::fprintf(stderr, "fatal internal error: %s\n", built.error().c_str());
      std::abort();
    }
    return new Bundle(std::move(*built));  // never freed
  }();
  return *instance;
}

std::optional<std::span<const std::uint8_t>> load_embedded(const CMapName& name) {
  if (!name.is_predefined()) return std::nullopt;
  const Bundle& b = bundle();
  if (name.value() >= b.entries.size()) return std::nullopt;
  return b.entry(name.value());
}

}  // namespace pdf_font::cmap::bcmap::embedded

namespace pdf_font::cmap {

const CMapResolver& embedded_resolver() {
  static const CMapResolver* const resolver =
      new CMapResolver([](const CMapName& name) -> std::optional<CMapBytes> {
        // Built in place: a span converted into a temporary variant and then
        // moved into the optional reads as possibly uninitialised to g++ -O2.
        std::optional<CMapBytes> out;
        if (auto bytes = bcmap::embedded::load_embedded(name))
          out.emplace(std::in_place_index<0>, *bytes);
        return out;
      });
  return *resolver;
}

}  // namespace pdf_font::cmap
