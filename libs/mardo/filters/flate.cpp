#include <zlib.h>

#include <algorithm>

#include "mardo/filters/filters.hpp"
#include "support/log.hpp"

namespace tarnwick_mardo::filters {

Result<Bytes> flate_decode(std::span<const std::uint8_t> in, std::uint64_t limit) {
  Bytes out;
  if (in.empty()) return out;
  z_stream zs{};
  if (inflateInit(&zs) != Z_OK) return out;
  constexpr std::size_t kChunk = 32768;
  const std::uint64_t cap = limit + 1;
  out.resize(std::min<std::size_t>(in.size() * 2, 8192));
  std::size_t produced = 0;
  std::size_t consumed = 0;
  int rc = Z_OK;
  while (true) {
    if (zs.avail_in == 0 && consumed < in.size()) {
      const std::size_t n = std::min(kChunk, in.size() - consumed);
      zs.next_in = const_cast<Bytef*>(in.data() + consumed);
      zs.avail_in = static_cast<uInt>(n);
      consumed += n;
    }
    if (produced == out.size()) {
      if (out.size() >= cap) break;
      out.resize(static_cast<std::size_t>(std::min<std::uint64_t>(cap, out.size() * 2)));
    }
    zs.next_out = out.data() + produced;
    zs.avail_out = static_cast<uInt>(std::min<std::size_t>(out.size() - produced, 1u << 30));
    const uInt before = zs.avail_out;
    rc = inflate(&zs, Z_NO_FLUSH);
    produced += before - zs.avail_out;
    if (rc == Z_STREAM_END) break;
    if (rc == Z_BUF_ERROR && zs.avail_in == 0 && consumed >= in.size()) {
      TW_WARN("tarnwick_mardo::object", "flate stream ended early: unexpected end of file");
      break;
    }
    if (rc != Z_OK && rc != Z_BUF_ERROR) {
      TW_WARN("tarnwick_mardo::object", "flate stream is corrupt: {}", zs.msg ? zs.msg : "error");
      break;
    }
  }
  inflateEnd(&zs);
  out.resize(produced);
  if (produced > limit) return std::unexpected(Error::stream_too_large(limit));
  return out;
}

}  // namespace tarnwick_mardo::filters
