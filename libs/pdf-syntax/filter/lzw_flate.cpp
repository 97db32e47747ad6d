#include "pdf-syntax/filter/lzw_flate.hpp"

#include <cstdlib>
#include <cstring>

#include "pdf-syntax/bit_reader.hpp"
#include "support/log.hpp"

namespace pdf_syntax::filter {
namespace {

constexpr const char* kTarget = "pdf_syntax::filter::lzw_flate";
constexpr uint64_t kMaxOutput = 0x10000000;  // 256 MiB, also the longest row

// Writes `value` as `width` bits at bit position `pos` of `row` (pre-zeroed).
void put_bits(uint8_t* row, size_t pos, uint8_t width, uint32_t value) {
  for (int b = width - 1; b >= 0; --b, ++pos)
    if (value >> b & 1) row[pos / 8] |= static_cast<uint8_t>(0x80 >> (pos % 8));
}

void tiff_row(const uint8_t* in, uint8_t* out, size_t row_len, const LzwFlateParams& p) {
  const size_t colors = p.colors;
  const uint8_t bpc = p.bits_per_component;
  if (bpc == 8) {
    std::memcpy(out, in, row_len);
    for (size_t i = colors; i < row_len; ++i)
      out[i] = static_cast<uint8_t>(out[i] + out[i - colors]);
    return;
  }
  if (bpc == 16) {
    // Samples are big-endian 16-bit values; only whole pixels are touched.
    const size_t pixel_bytes = 2 * colors;
    const size_t whole = pixel_bytes ? row_len / pixel_bytes * pixel_bytes : 0;
    std::memcpy(out, in, row_len);
    for (size_t i = pixel_bytes; i + 1 < whole; i += 2) {
      const uint16_t left =
          static_cast<uint16_t>(out[i - pixel_bytes] << 8 | out[i - pixel_bytes + 1]);
      const uint16_t cur = static_cast<uint16_t>(in[i] << 8 | in[i + 1]);
      const uint16_t sum = static_cast<uint16_t>(cur + left);
      out[i] = static_cast<uint8_t>(sum >> 8);
      out[i + 1] = static_cast<uint8_t>(sum);
    }
    // Bits after the last whole pixel stay zero.
    std::memset(out + whole, 0, row_len - whole);
    return;
  }
  // 1, 2 and 4 bits: unpack, add the left pixel modulo 2^bpc, repack.
  const uint32_t mask = (1u << bpc) - 1;
  BitChunks chunks(std::span<const uint8_t>(in, row_len), bpc, colors);
  std::vector<uint16_t> left(colors, 0);
  size_t pos = 0;
  // Only `columns` pixels: the bits after the last one stay zero.
  for (size_t x = 0; x < p.columns; ++x) {
    auto px = chunks.next();
    if (!px) break;
    for (size_t c = 0; c < colors; ++c) {
      const uint32_t v = ((*px)[c] + left[c]) & mask;
      left[c] = static_cast<uint16_t>(v);
      put_bits(out, pos, bpc, v);
      pos += bpc;
    }
  }
}

uint8_t paeth(uint8_t a, uint8_t b, uint8_t c) {
  const int p = int{a} + b - c;
  const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
  if (pa <= pb && pa <= pc) return a;
  if (pb <= pc) return b;
  return c;
}

// `out` may lie before `in` in the same buffer: each byte is read before
// anything at or past its place is written.
void png_row(uint8_t tag, const uint8_t* in, uint8_t* out, const uint8_t* up, size_t len,
             size_t bpp) {
  switch (tag) {
    case 1:  // Sub
      for (size_t i = 0; i < len; ++i)
        out[i] = static_cast<uint8_t>(in[i] + (i >= bpp ? out[i - bpp] : 0));
      break;
    case 2:  // Up
      for (size_t i = 0; i < len; ++i) out[i] = static_cast<uint8_t>(in[i] + (up ? up[i] : 0));
      break;
    case 3:  // Average
      for (size_t i = 0; i < len; ++i) {
        const unsigned left = i >= bpp ? out[i - bpp] : 0;
        const unsigned above = up ? up[i] : 0;
        out[i] = static_cast<uint8_t>(in[i] + (left + above) / 2);
      }
      break;
    case 4:  // Paeth
      for (size_t i = 0; i < len; ++i) {
        const uint8_t left = i >= bpp ? out[i - bpp] : 0;
        const uint8_t above = up ? up[i] : 0;
        const uint8_t corner = (up && i >= bpp) ? up[i - bpp] : 0;
        out[i] = static_cast<uint8_t>(in[i] + paeth(left, above, corner));
      }
      break;
    default:  // 0, and the undefined tags 5..255, copy the row
      std::memmove(out, in, len);
  }
}

}  // namespace

std::optional<std::vector<uint8_t>> apply_predictor(std::vector<uint8_t> data,
                                                    const LzwFlateParams& p) {
  if (p.predictor == 1) return data;
  const bool png = p.predictor >= 10;

  // Row geometry, in 128-bit arithmetic so that huge Columns cannot wrap.
  const unsigned __int128 bits_per_pixel = unsigned{p.colors} * p.bits_per_component;
  const unsigned __int128 row_bits = bits_per_pixel * p.columns;
  const unsigned __int128 row_len128 = (row_bits + 7) / 8;
  if (row_len128 > kMaxOutput) return std::nullopt;
  const size_t row_len = static_cast<size_t>(row_len128);
  const size_t stride = row_len + (png ? 1 : 0);
  if (stride == 0) return std::nullopt;
  const size_t rows = data.size() / stride;
  const unsigned __int128 out_len = static_cast<unsigned __int128>(rows) * row_len;
  if (out_len > kMaxOutput) {
    TW_WARN(kTarget, "predictor output size {} exceeds limit {}, skipping",
            static_cast<uint64_t>(out_len), kMaxOutput);
    return std::nullopt;
  }
  const uint8_t bpc = p.bits_per_component;
  if (bpc != 1 && bpc != 2 && bpc != 4 && bpc != 8 && bpc != 16) {
    TW_WARN(kTarget, "invalid bits per component {}", bpc);
    return std::nullopt;
  }
  if (png) {
    // Undone in place: row r moves r + 1 bytes down, over its tag and bytes
    // already read.
    const size_t bpp = static_cast<size_t>((bits_per_pixel + 7) / 8);
    for (size_t r = 0; r < rows && row_len; ++r) {
      const uint8_t* in = data.data() + r * stride;
      uint8_t* row = data.data() + r * row_len;
      png_row(in[0], in + 1, row, r ? row - row_len : nullptr, row_len, bpp);
    }
    data.resize(static_cast<size_t>(out_len));
    return data;
  }
  std::vector<uint8_t> out(static_cast<size_t>(out_len), 0);
  if (rows == 0) return out;
  if (p.predictor != 2) {
    TW_WARN(kTarget, "unknown predictor {}", p.predictor);
    return std::nullopt;
  }
  for (size_t r = 0; r < rows; ++r)
    tiff_row(data.data() + r * stride, out.data() + r * row_len, row_len, p);
  return out;
}

}  // namespace pdf_syntax::filter
