/*
 * Splits a compressed bundle into its Huffman tables and its members, and serves the members as
 * raw bytes or as parsed CMaps. Building a bundle decompresses the tables at once but only records
 * where each member lies; a member is decompressed when first asked for. Bundle building and
 * member access return errors as values, while the process-wide functions abort on them. Parsed
 * maps are kept in a second cache, on top of the one for decompressed bytes.
 */
#include "pdf-font/cmap/bcmap/embedded.hpp"

#include <brotli/decode.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>

#include "pdf-font/cmap/bcmap/embedded_data.hpp"
#include "pdf-font/cmap/bcmap/reader.hpp"
#include "pdf-font/cmap/cmap.hpp"
#include "pdf-font/cmap/parse.hpp"
#include "pdf-font/cmap/predefined_names.hpp"
#include "pdf-font/cmap/resolver.hpp"
#include "support/log.hpp"

namespace pdf_font::cmap::bcmap::embedded {

namespace {

const std::string kDecompressionFailed = "embedded cmap bundle decompression failed";
// Far above any real piece; keeps a damaged directory from asking for gigabytes.
constexpr std::size_t kMaxPiece = 16u << 20;

// One piece, which must come out exactly `size` bytes long.
std::expected<std::vector<std::uint8_t>, std::string> decompress(
    std::span<const std::uint8_t> compressed, std::size_t size) {
  std::vector<std::uint8_t> out(size);
  // Passes the buffer's capacity in and receives the number of bytes written. A stream that would
  // write more fails for lack of room, and one that writes less is caught by the length
  // comparison.
  std::size_t n = size;
  const BrotliDecoderResult r =
      BrotliDecoderDecompress(compressed.size(), compressed.data(), &n, out.data());
  if (r != BROTLI_DECODER_RESULT_SUCCESS || n != size)
    return std::unexpected(kDecompressionFailed + (r == BROTLI_DECODER_RESULT_SUCCESS
                                                       ? ": wrong length"
                                                       : ": corrupt or truncated stream"));
  return out;
}

// The caller must make sure that four bytes exist from `at` on; nothing is checked here.
std::uint32_t be32(std::span<const std::uint8_t> b, std::size_t at) {
  return std::uint32_t(b[at]) << 24 | std::uint32_t(b[at + 1]) << 16 |
         std::uint32_t(b[at + 2]) << 8 | b[at + 3];
}

// Members are binary CMaps whose header holds their own length.
std::expected<std::vector<std::uint8_t>, std::string> member_bytes(
    std::span<const std::uint8_t> compressed, std::size_t size) {
  if (size < 6) return std::unexpected("embedded cmap bundle: truncated entry header");
  // The length field fills bytes 6 to 9, so a size below 10 must be refused before it is read.
  if (size < 10) return std::unexpected("embedded cmap bundle: missing file_len");
  auto bytes = decompress(compressed, size);
  if (!bytes) return bytes;
  if (be32(*bytes, 6) != size) return std::unexpected("embedded cmap bundle: truncated entry data");
  return bytes;
}

}  // namespace

// An index past the end throws from at(). Concurrent first callers wait for one decompression, and
// a failure is stored like a success, so later calls get the same error without another try.
std::expected<std::span<const std::uint8_t>, std::string> Bundle::entry(std::size_t i) const {
  Member& m = *members_.at(i);
  std::call_once(m.once, [&] { m.bytes = member_bytes(m.compressed, m.size); });
  if (!m.bytes) return std::unexpected(m.bytes.error());
  return std::span<const std::uint8_t>(*m.bytes);
}

std::expected<Bundle, std::string> build_bundle(std::span<const std::uint8_t> compressed) {
  std::vector<std::uint8_t> copy(compressed.begin(), compressed.end());
  const std::span<const std::uint8_t> data = copy;  // the heap block stays put when moved
  auto b = build_bundle_borrowed(data);
  // Moving the vector hands over its heap block, so the spans the members already hold keep
  // pointing into it.
  if (b) b->data_ = std::move(copy);
  return b;
}

std::expected<Bundle, std::string> build_bundle_borrowed(std::span<const std::uint8_t> data) {
  Bundle b;
  if (data.size() < 4) return std::unexpected("embedded cmap bundle: missing piece count");
  const std::uint64_t pieces = be32(data, 0);
  // Piece 0 holds the tables, so at least one piece is required. Dividing gives the number of
  // directory entries that fit: 20 bytes leave 16 after the count, enough for two pieces, and a
  // count of three is refused.
  if (pieces == 0 || (data.size() - 4) / 8 < pieces)
    return std::unexpected("embedded cmap bundle: truncated directory");
  std::size_t at = 4 + 8 * std::size_t(pieces);
  std::vector<std::pair<std::span<const std::uint8_t>, std::size_t>> spans;
  for (std::size_t i = 0; i < pieces; ++i) {
    const std::size_t len = be32(data, 4 + 8 * i), raw = be32(data, 8 + 8 * i);
    // `at` never passes the end of the data, so the subtraction cannot wrap.
    if (len > data.size() - at) return std::unexpected("embedded cmap bundle: truncated piece");
    if (raw > kMaxPiece) return std::unexpected(kDecompressionFailed + ": output too large");
    spans.emplace_back(data.subspan(at, len), raw);
    at += len;
  }
  auto area = decompress(spans[0].first, spans[0].second);
  if (!area) return std::unexpected(area.error());
  auto tables = huffman::decode_tables(*area);
  if (!tables) return std::unexpected("embedded cmap bundle: corrupt huffman tables");
  b.tables = std::move(*tables);
  for (std::size_t i = 1; i < spans.size(); ++i) {
    // A once_flag can be neither copied nor moved, so each member lives on the heap and the bundle
    // moves only pointers.
    auto m = std::make_unique<Bundle::Member>();
    // The contents are not checked here; a corrupt member shows up only when entry() is called for
    // it.
    m->compressed = spans[i].first;
    m->size = spans[i].second;
    b.members_.push_back(std::move(m));
  }
  return b;
}

namespace {

[[noreturn]] void broken(const std::string& error) {
  TW_ERROR("pdf_font::cmap", "{}", error);
  std::fprintf(stderr, "fatal internal error: %s\n", error.c_str());
  std::abort();
}

}  // namespace

const Bundle& bundle() {
  // Thread-safe once-only initialisation; later calls read it without locking.
  static const Bundle* const instance = [] {
    // The program's data lives as long as the process: no copy to touch.
    auto built = build_bundle_borrowed({kBundleData, kBundleSize});
    if (!built) broken(built.error());
    // Since no destructor runs at exit, spans handed out earlier stay valid even during static
    // destruction.
    return new Bundle(std::move(*built));  // never freed
  }();
  return *instance;
}

// An unknown name is an ordinary miss and gives none, but a member that cannot be decompressed
// ends the process.
std::optional<std::span<const std::uint8_t>> load_embedded(const CMapName& name) {
  if (!name.is_predefined()) return std::nullopt;
  const Bundle& b = bundle();
  if (name.value() >= b.size()) return std::nullopt;
  auto bytes = b.entry(name.value());
  if (!bytes) broken(bytes.error());
  return *bytes;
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

std::shared_ptr<const CMap> embedded_cmap(const CMapName& name) {
  // The predefined names are a fixed set, so this holds at most that many maps.
  static std::array<std::once_flag, kPredefinedCMapCount> once;
  static std::array<std::shared_ptr<const CMap>, kPredefinedCMapCount> maps;
  // Must come before the arrays are indexed, as both have exactly kPredefinedCMapCount slots.
  if (!name.is_predefined() || name.value() >= kPredefinedCMapCount) return nullptr;
  const std::size_t i = name.value();
  // Base maps are fetched through the resolver, which calls load_embedded and not this function,
  // so one once_flag is never entered from within another. A map that is absent or fails to parse
  // leaves its slot null for good.
  std::call_once(once[i], [&] {
    auto bytes = bcmap::embedded::load_embedded(name);
    if (!bytes) return;
    if (auto m = parse::parse_inner(*bytes, embedded_resolver(), 0))
      maps[i] = std::make_shared<const CMap>(std::move(*m));
  });
  return maps[i];
}

}  // namespace pdf_font::cmap
