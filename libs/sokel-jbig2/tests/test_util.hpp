// Shared helpers of the JBIG2 tests: files, JBIG2 file headers and the oracle.
#pragma once

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "sokel-jbig2/jbig2.hpp"
#include "test-support/files.hpp"
#include "test-support/jbig2.hpp"

namespace jbig2_test {

using test_support::decode_file;
using test_support::Encoder;
using test_support::read_file;

// Bit writer for test inputs: values most significant bit first, or a text
// of '0' and '1' (other characters ignored).
struct Bits {
  std::vector<std::uint8_t> bytes;
  std::uint64_t n = 0;
  Bits& put(std::uint64_t value, unsigned count) {
    for (unsigned i = count; i-- > 0;) {
      if (n % 8 == 0) bytes.push_back(0);
      if ((value >> i) & 1) bytes.back() |= static_cast<std::uint8_t>(0x80 >> (n % 8));
      ++n;
    }
    return *this;
  }
  Bits& put(const std::string& text) {
    for (char c : text)
      if (c == '0' || c == '1') put(c == '1', 1);
    return *this;
  }
  // To the next byte boundary.
  Bits& align() {
    n = (n + 7) / 8 * 8;
    return *this;
  }
};

inline std::string codecs_dir() {
  const char* root = std::getenv("TARNWICK_SOURCE");
  return std::string(root ? root : ".") + "/../shared/codecs";
}

struct Pbm {
  std::uint32_t width = 0, height = 0;
  std::vector<std::uint8_t> rows;  // packed, 1 black
};

// The oracle's page as a raw PBM; none when the oracle is missing or fails.
inline std::optional<Pbm> oracle(const std::string& path) {
  const std::string out = std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") +
                          "/tarnwick_jbig2_oracle_" + std::to_string(::getpid()) + ".pbm";
  const std::string cmd =
      "jbig2dec -t pbm -o '" + out + "' '" + path + "' 2>&1 | grep -q 'FATAL ERROR'";
  // grep finding a fatal error exits 0: the oracle gave up on the file.
  if (std::system(cmd.c_str()) == 0) {
    std::remove(out.c_str());
    return std::nullopt;
  }
  const auto bytes = read_file(out);
  std::remove(out.c_str());
  // "P4\n<w> <h>\n" then rows.
  Pbm pbm;
  std::size_t pos = 0;
  auto number = [&]() -> std::uint32_t {
    while (pos < bytes.size() && (bytes[pos] < '0' || bytes[pos] > '9')) ++pos;
    std::uint32_t v = 0;
    while (pos < bytes.size() && bytes[pos] >= '0' && bytes[pos] <= '9')
      v = v * 10 + (bytes[pos++] - '0');
    return v;
  };
  if (bytes.size() < 3 || bytes[0] != 'P' || bytes[1] != '4') return std::nullopt;
  pos = 2;
  pbm.width = number();
  pbm.height = number();
  ++pos;
  pbm.rows.assign(bytes.begin() + static_cast<std::ptrdiff_t>(std::min(pos, bytes.size())),
                  bytes.end());
  // Only the first page counts (the decoder draws one page).
  pbm.rows.resize(std::min(pbm.rows.size(), std::size_t{(pbm.width + 7) / 8} * pbm.height));
  // The oracle leaves padding bits as they were decoded; compare pixels only.
  const std::size_t row_bytes = (pbm.width + 7) / 8;
  if (pbm.width % 8)
    for (std::size_t i = row_bytes - 1; i < pbm.rows.size(); i += row_bytes)
      pbm.rows[i] &= static_cast<std::uint8_t>(0xFF << (8 - pbm.width % 8));
  return pbm;
}

// A 1-bit BMP page as packed rows, 1 black; none when it is not one.
inline std::optional<Pbm> read_bmp(const std::string& path) {
  const auto b = read_file(path);
  auto u32 = [&](std::size_t at) {
    return std::uint32_t{b[at]} | std::uint32_t{b[at + 1]} << 8 | std::uint32_t{b[at + 2]} << 16 |
           std::uint32_t{b[at + 3]} << 24;
  };
  if (b.size() < 62 || b[0] != 'B' || b[1] != 'M' || b[28] != 1) return std::nullopt;
  const std::uint32_t offset = u32(10), header = u32(14);
  const std::uint32_t width = u32(18);
  const std::int32_t height = static_cast<std::int32_t>(u32(22));
  // Palette entry 0 white means a set bit is black.
  const bool set_is_black = b[14 + header] != 0;
  const std::uint32_t h = static_cast<std::uint32_t>(height < 0 ? -height : height);
  const std::size_t stride = (width + 31) / 32 * 4, row_bytes = (width + 7) / 8;
  if (b.size() < offset + stride * h) return std::nullopt;
  Pbm pbm{width, h, {}};
  for (std::uint32_t y = 0; y < h; ++y) {
    const std::size_t src = offset + stride * (height < 0 ? y : h - 1 - y);
    for (std::size_t i = 0; i < row_bytes; ++i) {
      std::uint8_t v = set_is_black ? b[src + i] : static_cast<std::uint8_t>(~b[src + i]);
      if (i + 1 == row_bytes && width % 8) v &= static_cast<std::uint8_t>(0xFF << (8 - width % 8));
      pbm.rows.push_back(v);
    }
  }
  return pbm;
}

// The image packed like a PBM: rows of ceil(width / 8) bytes, 1 black, padding 0.
inline std::vector<std::uint8_t> pack(const tarnwick_jbig2::Image& image) {
  const std::uint32_t row_bytes = (image.width + 7) / 8;
  std::vector<std::uint8_t> out;
  out.reserve(std::size_t{row_bytes} * image.height);
  for (std::uint32_t y = 0; y < image.height; ++y) {
    for (std::uint32_t i = 0; i < row_bytes; ++i) {
      std::uint8_t b = static_cast<std::uint8_t>(
          image.data[std::size_t{y} * image.stride + i / 4] >> (24 - 8 * (i % 4)));
      if (i + 1 == row_bytes && image.width % 8)
        b &= static_cast<std::uint8_t>(0xFF << (8 - image.width % 8));
      out.push_back(b);
    }
  }
  return out;
}

}  // namespace jbig2_test
