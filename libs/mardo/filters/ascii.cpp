/*
 * Decodes the ASCII85, ASCIIHex and RunLength forms of a stream into plain bytes. Each decoder
 * makes one pass over its input and builds a new buffer, sharing no state with the others. The two
 * text decoders skip white space and carry a half-built group in locals until it is complete or
 * the data ends. A missing end marker is not an error in any of them.
 */
#include "mardo/filters/filters.hpp"
#include "mardo/parser/parser.hpp"
#include "support/log.hpp"

namespace tarnwick_mardo::filters {

namespace {
bool ascii_white(std::uint8_t b) {
  return b == ' ' || b == '\t' || b == '\n' || b == '\f' || b == '\r';
}

bool push_digit(std::uint32_t& value, std::uint32_t digit) {
  const std::uint64_t m = static_cast<std::uint64_t>(value) * 85;
  // Only a group's fifth digit can fail here: 50529027 * 85 is exactly 0xFFFFFFFF, and four digits
  // reach at most 52200624.
  if (m > 0xFFFFFFFFull) return false;
  value = static_cast<std::uint32_t>(m) + digit;  // a fifth digit may wrap: our choice
  return true;
}
}  // namespace

Result<Bytes> ascii85_decode(std::span<const std::uint8_t> in) {
  if (in.size() >= 2 && in[in.size() - 2] == '~' && in[in.size() - 1] == '>') {
    in = in.first(in.size() - 2);
  } else {
    TW_WARN("tarnwick_mardo::object", "ASCII85 stream is missing its EOD marker");
  }
  const auto overflow = [] {
    return std::unexpected(
        Error::decompress_error(DecompressErrorKind::Kind::Ascii85, "multiplication overflow"));
  };
  Bytes out;
  out.reserve(in.size() / 5 * 4 + 4);
  std::uint32_t value = 0;
  int pending = 0;
  for (const std::uint8_t b : in) {
    if (ascii_white(b)) continue;
    if (b == 'z') {
      if (pending != 0) {
        return std::unexpected(
            Error::decompress_error(DecompressErrorKind::Kind::Ascii85,
                                    "z character is not allowed in the middle of a group"));
      }
      out.insert(out.end(), 4, 0);
      continue;
    }
    // Ends the data quietly, which also covers a '~' left in place because bytes follow the
    // marker.
    if (b < '!' || b > 'u') break;
    if (!push_digit(value, b - 33u)) return overflow();
    if (++pending == 5) {
      for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<std::uint8_t>(value >> s));
      value = 0;
      pending = 0;
    }
  }
  if (pending > 0) {
    const int k = pending;
    // A short group of k characters yields k - 1 bytes. Padding with the top digit 84 makes up for
    // the low bits the encoder dropped: "5s" gives 20 and 82, pads to 1094984874, and its top byte
    // is 0x41.
    for (int i = pending; i < 5; ++i) {
      if (!push_digit(value, 84)) return overflow();
    }
    for (int i = 0; i < k - 1; ++i) out.push_back(static_cast<std::uint8_t>(value >> (24 - 8 * i)));
  }
  return out;
}

Result<Bytes> ascii_hex_decode(std::span<const std::uint8_t> in) {
  Bytes out;
  out.reserve(in.size() / 2);
  int pending = -1;
  for (const std::uint8_t b : in) {
    if (ascii_white(b)) continue;
    if (b == '>') break;
    const int v = parser::hex_value(b);
    if (v < 0) {
      return std::unexpected(
          Error::decompress_error(DecompressErrorKind::Kind::AsciiHex, "invalid hex digit"));
    }
    if (pending < 0) {
      pending = v;
    } else {
      out.push_back(static_cast<std::uint8_t>(pending * 16 + v));
      pending = -1;
    }
  }
  // An odd final digit counts as the high half, so "7>" gives 0x70.
  if (pending >= 0) out.push_back(static_cast<std::uint8_t>(pending * 16));
  return out;
}

Result<Bytes> run_length_decode(std::span<const std::uint8_t> in, std::uint64_t cap) {
  Bytes out;
  std::size_t p = 0;
  while (p < in.size()) {
    // A repeat run expands 128-fold: refuse past the model's limit as Flate does.
    if (out.size() > cap) return std::unexpected(Error::stream_too_large(cap));
    const std::uint8_t len = in[p];
    if (len == 128) break;
    if (len > 128) {
      if (p + 1 >= in.size()) break;
      // Lengths 129 to 255 repeat the next byte 128 down to 2 times.
      out.insert(out.end(), 257u - len, in[p + 1]);
      p += 2;
    } else {
      const std::size_t n = std::min<std::size_t>(len + 1u, in.size() - p - 1);
      out.insert(out.end(), in.begin() + static_cast<std::ptrdiff_t>(p + 1),
                 in.begin() + static_cast<std::ptrdiff_t>(p + 1 + n));
      p += 1 + n;
    }
  }
  if (out.size() > cap) return std::unexpected(Error::stream_too_large(cap));
  return out;
}

}  // namespace tarnwick_mardo::filters
