#include "pdf-syntax/filter/flate.hpp"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "support/log.hpp"

namespace pdf_syntax::filter::flate {
namespace {

// Inflated bytes land in a per-thread buffer that is never zero-filled and is kept
// between calls (up to kKeptScratch bytes), and the result vector is then filled
// once at its exact size. Growing a fresh vector per stream instead zero-fills and
// copies the output several times and makes the allocator map new pages for it;
// page faults then cost more than the inflation itself.
constexpr size_t kFirstScratch = size_t{1} << 20;
constexpr size_t kKeptScratch = size_t{32} << 20;

struct Scratch {
  std::unique_ptr<uint8_t[]> data;
  size_t size = 0;

  void grow(size_t want, size_t keep) {
    std::unique_ptr<uint8_t[]> bigger(new uint8_t[want]);
    if (keep) std::memcpy(bigger.get(), data.get(), keep);
    data = std::move(bigger);
    size = want;
  }
};

thread_local Scratch t_scratch;

// One zlib attempt. Ending the input early, or stopping at the output cap, is
// success; any error reported by inflate is failure.
std::optional<std::vector<uint8_t>> attempt(std::span<const uint8_t> data, int window_bits) {
  z_stream zs{};
  if (inflateInit2(&zs, window_bits) != Z_OK) return std::nullopt;
  Scratch& buf = t_scratch;
  if (buf.size == 0) buf.grow(kFirstScratch, 0);
  size_t in_pos = 0, out_pos = 0;
  bool ok = true;
  while (true) {
    if (out_pos == std::min(buf.size, kMaxOutput)) {
      if (out_pos >= kMaxOutput) break;
      buf.grow(std::min(kMaxOutput, buf.size * 2), out_pos);
    }
    // avail_in/avail_out are 32-bit: feed at most 1 GiB per call.
    const size_t in_chunk = std::min<size_t>(data.size() - in_pos, 1u << 30);
    const size_t out_chunk = std::min<size_t>(std::min(buf.size, kMaxOutput) - out_pos, 1u << 30);
    zs.next_in = const_cast<Bytef*>(data.data() + in_pos);
    zs.avail_in = static_cast<uInt>(in_chunk);
    zs.next_out = buf.data.get() + out_pos;
    zs.avail_out = static_cast<uInt>(out_chunk);
    // Z_FINISH spares zlib the copy of its sliding window when the stream completes
    // in one call, which most do.
    const int rc = inflate(&zs, Z_FINISH);
    in_pos += in_chunk - zs.avail_in;
    out_pos += out_chunk - zs.avail_out;
    if (rc == Z_STREAM_END) break;
    if (rc == Z_OK) continue;
    if (rc == Z_BUF_ERROR) {
      // No progress possible: the buffer is full (it grows on the next turn), more
      // input is to be fed, or the input is used up (a truncated stream).
      if (zs.avail_out == 0 || in_pos < data.size()) continue;
      break;
    }
    ok = false;  // Z_DATA_ERROR, Z_NEED_DICT, Z_MEM_ERROR, Z_STREAM_ERROR
    break;
  }
  inflateEnd(&zs);
  std::optional<std::vector<uint8_t>> result;
  if (ok) result.emplace(buf.data.get(), buf.data.get() + out_pos);
  if (buf.size > kKeptScratch) buf = Scratch{};
  return result;
}

}  // namespace

std::optional<std::vector<uint8_t>> inflate(std::span<const uint8_t> data) {
  if (auto zlib = attempt(data, 15)) return zlib;
  return attempt(data, -15);
}

std::optional<std::vector<uint8_t>> decode(std::span<const uint8_t> data,
                                           const LzwFlateParams& params) {
  auto bytes = inflate(data);
  if (!bytes) {
    TW_WARN("pdf_syntax::filter::lzw_flate::flate",
            "flate stream is broken, decoding with fallback");
    bytes = fallback::decode(data);
    if (!bytes) return std::nullopt;
  }
  return apply_predictor(std::move(*bytes), params);
}

}  // namespace pdf_syntax::filter::flate
