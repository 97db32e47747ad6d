/*
 * Reverses the row prediction applied before compression: TIFF style for predictor 2, PNG style
 * for 10 to 15. decompress_predictor bounds the parameters, derives the pixel and row sizes in
 * bytes, then either rewrites the buffer in place or builds a new one through png::decode_frame.
 * Rows are restored from left to right, because the sums use values that must already be decoded.
 */
#include <fmt/core.h>

#include <algorithm>
#include <cstdlib>

#include "mardo/filters/filters.hpp"

namespace tarnwick_mardo::filters {

namespace {
// Needs non-null params; a value that is present but not an integer counts as absent.
std::int64_t int_param(const Dictionary* params, std::string_view key, std::int64_t fallback) {
  if (const Object* o = params->find(key)) {
    if (const auto* v = o->integer()) return *v;
  }
  return fallback;
}

Error io(IoError::Kind kind, std::string message) {
  return Error::io_error(kind, std::move(message));
}

// Adds each component to its left neighbour within the row, at any depth.
void undo_tiff(std::span<std::uint8_t> row, std::size_t colors, std::size_t bpc,
               std::size_t columns) {
  if (bpc == 8) {
    // Starts at the second pixel, since the first has no left neighbour and is stored as is. Sums
    // wrap modulo 256.
    for (std::size_t i = colors; i < row.size(); ++i)
      row[i] = static_cast<std::uint8_t>(row[i] + row[i - colors]);
    return;
  }
  if (bpc == 16) {
    // Samples are big-endian and added as whole numbers so that the carry crosses bytes: 0x00FF
    // plus 0x0001 gives the bytes 01 00.
    for (std::size_t i = colors * 2; i + 1 < row.size(); i += 2) {
      const unsigned v =
          ((row[i] << 8) | row[i + 1]) + ((row[i - 2 * colors] << 8) | row[i - 2 * colors + 1]);
      row[i] = static_cast<std::uint8_t>(v >> 8);
      row[i + 1] = static_cast<std::uint8_t>(v);
    }
    return;
  }
  // 1, 2 or 4 bits: components packed most significant first.
  const unsigned mask = (1u << bpc) - 1;
  // With 2-bit components, k = 1 starts at bit 2, so the shift is 8 - 2 - 2 = 4.
  const auto get = [&](std::size_t k) {
    const std::size_t bit = k * bpc;
    return (row[bit / 8] >> (8 - bpc - bit % 8)) & mask;
  };
  const auto put = [&](std::size_t k, unsigned v) {
    const std::size_t bit = k * bpc;
    const unsigned shift = static_cast<unsigned>(8 - bpc - bit % 8);
    row[bit / 8] =
        static_cast<std::uint8_t>((row[bit / 8] & ~(mask << shift)) | ((v & mask) << shift));
  };
  // put masks the sum, so 4-bit 15 + 2 wraps to 1. Stopping at colors * columns leaves the padding
  // bits at the row's end untouched.
  for (std::size_t k = colors; k < colors * columns; ++k) put(k, get(k) + get(k - colors));
}
}  // namespace

namespace png {

// prev is the decoded row above, at least as long as cur, and all zero for the first row. Type 0
// falls to the default and leaves the row as stored.
void decode_row(std::uint8_t filter, std::size_t bpp, std::span<const std::uint8_t> prev,
                std::span<std::uint8_t> cur) {
  const std::size_t n = cur.size();
  switch (filter) {
    case 1:
      for (std::size_t i = bpp; i < n; ++i)
        cur[i] = static_cast<std::uint8_t>(cur[i] + cur[i - bpp]);
      break;
    case 2:
      for (std::size_t i = 0; i < n; ++i) cur[i] = static_cast<std::uint8_t>(cur[i] + prev[i]);
      break;
    case 3:
      for (std::size_t i = 0; i < n; ++i) {
        const unsigned left = i >= bpp ? cur[i - bpp] : 0;
        // The sum is taken as unsigned before halving, so 255 and 255 average to 255 instead of
        // wrapping first.
        cur[i] = static_cast<std::uint8_t>(cur[i] + (left + prev[i]) / 2);
      }
      break;
    case 4:
      for (std::size_t i = 0; i < n; ++i) {
        const int a = i >= bpp ? cur[i - bpp] : 0;
        const int b = prev[i];
        const int c = i >= bpp ? prev[i - bpp] : 0;
        const int p = a + b - c;
        const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
        // Picks the neighbour closest to p, with ties going to left, then up. For a = 10, b = 20,
        // c = 12, p is 18, the distances are 8, 2 and 6, and b is chosen.
        const int pred = (pa <= pb && pa <= pc) ? a : (pb <= pc ? b : c);
        cur[i] = static_cast<std::uint8_t>(cur[i] + pred);
      }
      break;
    default:
      break;
  }
}

Result<Bytes> decode_frame(std::span<const std::uint8_t> data, std::size_t bpp,
                           std::size_t row_width) {
  Bytes out;
  if (data.empty()) return out;
  if (row_width + 1 > data.size()) {
    // Checked before the row buffers exist, so a huge /Columns allocates nothing.
    if (data[0] > 4)
      return std::unexpected(
          io(IoError::Kind::InvalidData, fmt::format("invalid PNG filter type ({})", data[0])));
    return std::unexpected(io(IoError::Kind::UnexpectedEof, "failed to fill whole buffer"));
  }
  // Counts whole rows without their filter byte: 15 bytes at row width 4 reserve 3 * 4 = 12.
  out.reserve(data.size() / (row_width + 1) * row_width);
  Bytes prev(row_width, 0), cur(row_width, 0);
  std::size_t pos = 0;
  while (pos < data.size()) {
    const std::uint8_t filter = data[pos];
    if (filter > 4) {
      return std::unexpected(
          io(IoError::Kind::InvalidData, fmt::format("invalid PNG filter type ({})", filter)));
    }
    // A cut-off last row fails the whole frame, and the rows decoded so far are dropped.
    if (data.size() - pos - 1 < row_width) {
      return std::unexpected(io(IoError::Kind::UnexpectedEof, "failed to fill whole buffer"));
    }
    std::copy_n(data.begin() + static_cast<std::ptrdiff_t>(pos + 1), row_width, cur.begin());
    decode_row(filter, bpp, prev, cur);
    out.insert(out.end(), cur.begin(), cur.end());
    // The decoded row becomes the reference for the next one; the stale bytes now in cur are fully
    // overwritten by the next copy.
    std::swap(prev, cur);
    pos += 1 + row_width;
  }
  return out;
}

}  // namespace png

Result<Bytes> decompress_predictor(Bytes data, const Dictionary* params) {
  if (!params) return data;
  const Object* p = params->find("Predictor");
  const auto* predictor = p ? p->integer() : nullptr;
  if (!predictor || !(*predictor == 2 || (*predictor >= 10 && *predictor <= 15))) return data;
  // Bounded so that the row arithmetic cannot overflow.
  const std::int64_t columns =
      std::clamp<std::int64_t>(int_param(params, "Columns", 1), 1, 1 << 24);
  const std::int64_t colors = std::clamp<std::int64_t>(int_param(params, "Colors", 1), 1, 64);
  std::int64_t bpc = int_param(params, "BitsPerComponent", 8);
  if (bpc != 1 && bpc != 2 && bpc != 4 && bpc != 8 && bpc != 16) bpc = 8;
  const auto bits_per_pixel = static_cast<std::size_t>(colors * bpc);
  // Sizes round up to bytes: one 1-bit color gives bpp 1, and 10 such columns take (10 + 7) / 8 =
  // 2 bytes per row.
  const std::size_t bpp = std::max<std::size_t>(1, (bits_per_pixel + 7) / 8);
  const std::size_t row_width = (bits_per_pixel * static_cast<std::size_t>(columns) + 7) / 8;
  if (*predictor == 2) {
    // Trailing bytes that do not fill a row stay as they are, unlike in decode_frame, which
    // reports an error.
    for (std::size_t at = 0; at + row_width <= data.size(); at += row_width) {
      undo_tiff(std::span(data).subspan(at, row_width), static_cast<std::size_t>(colors),
                static_cast<std::size_t>(bpc), static_cast<std::size_t>(columns));
    }
    return data;
  }
  return png::decode_frame(data, bpp, row_width);
}

}  // namespace tarnwick_mardo::filters
