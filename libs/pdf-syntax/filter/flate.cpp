#include "pdf-syntax/filter/flate.hpp"

#include <zlib.h>

#include <algorithm>

#include "support/log.hpp"

namespace pdf_syntax::filter::flate {
namespace {

// One zlib attempt. Ending the input early, or stopping at the output cap, is
// success; any error reported by inflate is failure.
std::optional<std::vector<uint8_t>> attempt(std::span<const uint8_t> data, int window_bits) {
  z_stream zs{};
  if (inflateInit2(&zs, window_bits) != Z_OK) return std::nullopt;
  std::vector<uint8_t> out;
  size_t cap = std::min(kMaxOutput, std::max<size_t>(data.size() * 4, 4096));
  out.resize(cap);
  size_t in_pos = 0, out_pos = 0;
  bool ok = true;
  while (true) {
    if (out_pos == out.size()) {
      if (out.size() >= kMaxOutput) break;
      out.resize(std::min(kMaxOutput, out.size() * 2));
    }
    // avail_in/avail_out are 32-bit: feed at most 1 GiB per call.
    const size_t in_chunk = std::min<size_t>(data.size() - in_pos, 1u << 30);
    const size_t out_chunk = std::min<size_t>(out.size() - out_pos, 1u << 30);
    zs.next_in = const_cast<Bytef*>(data.data() + in_pos);
    zs.avail_in = static_cast<uInt>(in_chunk);
    zs.next_out = out.data() + out_pos;
    zs.avail_out = static_cast<uInt>(out_chunk);
    const int rc = inflate(&zs, Z_NO_FLUSH);
    in_pos += in_chunk - zs.avail_in;
    out_pos += out_chunk - zs.avail_out;
    if (rc == Z_STREAM_END) break;
    if (rc == Z_OK) continue;
    if (rc == Z_BUF_ERROR) {
      // No progress possible: either the input is used up (a truncated stream) or
      // the output buffer is full and grows on the next turn.
      if (zs.avail_out == 0) continue;
      break;
    }
    ok = false;  // Z_DATA_ERROR, Z_NEED_DICT, Z_MEM_ERROR, Z_STREAM_ERROR
    break;
  }
  inflateEnd(&zs);
  if (!ok) return std::nullopt;
  out.resize(out_pos);
  return out;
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
