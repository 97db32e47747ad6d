// Image decoding: filters, sample unpacking, Decode arrays, colour
// conversion and the alpha plane of each kind of mask.
#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>

#include "pdf-interpret/x_object/image.hpp"
#include "pdf-syntax/filter/dispatch.hpp"
#include "pdf-syntax/object/array.hpp"
#include "pdf-syntax/object/number.hpp"
#include "pdf-syntax/object/object.hpp"
#include "support/log.hpp"
#include "support/reciprocal.hpp"
#include "support/target_clones.hpp"

namespace pdf_interpret::x_object {

using pdf_syntax::Dict;

namespace {

constexpr const char* kTarget = "pdf_interpret::x_object";
// Pixels converted per call of the colour conversion.
constexpr std::size_t kChunkPixels = 4096;

bool too_large(std::uint64_t width, std::uint64_t height) {
  // Both below 2^32, so the product fits.
  return width * height > kMaxImagePixels;
}

void warn_too_large(const interpret::WarningSink& sink, std::uint64_t width, std::uint64_t height) {
  TW_WARN(kTarget, "image of {} x {} pixels is too large", width, height);
  interpret::send_warning(sink, {interpret::InterpreterWarning::ImageDecodeFailure{width, height}});
}

// Random access to the samples of decoded image bytes. Rows of sub-byte
// samples start on whole bytes and stop one row past the data, so a short
// stream never unpacks into more than it holds.
class Samples {
 public:
  // Nothing for an unsupported depth or an oversized image.
  static std::optional<Samples> make(std::span<const std::uint8_t> data, std::uint32_t width,
                                     std::uint32_t height, std::uint32_t n, std::uint8_t bpc) {
    if (bpc == 0 || bpc > 16) {
      TW_WARN(kTarget, "unsupported bits per component: {}", bpc);
      return std::nullopt;
    }
    Samples s;
    s.data_ = data;
    s.bpc_ = bpc;
    s.row_samples_ = std::uint64_t{width} * n;
    if (bpc == 8) {
      s.count_ = data.size();
    } else if (bpc == 16) {
      s.count_ = data.size() / 2;
    } else if (width == 0 || height == 0 || n == 0) {
      s.count_ = 0;
    } else {
      if (too_large(width, height)) return std::nullopt;
      s.row_bytes_ = (s.row_samples_ * bpc + 7) / 8;
      const std::uint64_t rows_with_data = (data.size() + s.row_bytes_ - 1) / s.row_bytes_;
      const std::uint64_t rows = std::min<std::uint64_t>(height, rows_with_data + 1);
      s.count_ = rows * s.row_samples_;
    }
    return s;
  }

  std::uint64_t count() const { return count_; }

  std::uint16_t at(std::uint64_t i) const {
    if (bpc_ == 8) return data_[i];
    if (bpc_ == 16) return static_cast<std::uint16_t>((data_[2 * i] << 8) | data_[2 * i + 1]);
    const std::uint64_t row = i / row_samples_, k = i % row_samples_;
    const std::uint64_t bit = row * row_bytes_ * 8 + k * bpc_;
    if (bit + bpc_ > std::uint64_t{data_.size()} * 8) return 0;
    std::uint32_t v = 0;
    for (std::uint64_t b = bit; b < bit + bpc_; ++b)
      v = (v << 1) | ((data_[b >> 3] >> (7 - (b & 7))) & 1u);
    return static_cast<std::uint16_t>(v);
  }

 private:
  std::span<const std::uint8_t> data_;
  std::uint64_t count_ = 0;
  std::uint64_t row_samples_ = 0;
  std::uint64_t row_bytes_ = 0;
  std::uint8_t bpc_ = 8;
};

// The samples mapped through the decode pairs, with the pairing rule of
// `decode`: each group of n samples yields min(group length, pairs) values.
class Values {
 public:
  Values(const Samples& samples, std::uint32_t n, std::uint8_t bpc, const color::DecodePairs& pairs)
      : samples_(samples),
        n_(std::max<std::uint32_t>(n, 1)),
        p_(pairs.size()),
        max_(std::pow(2.0f, static_cast<float>(bpc)) - 1.0f),
        pairs_(pairs) {
    const std::uint64_t s = samples.count();
    const std::uint64_t per_group = std::min<std::uint64_t>(n_, p_);
    count_ = (s / n_) * per_group + std::min<std::uint64_t>(s % n_, p_);
  }

  std::uint64_t count() const { return count_; }

  float at(std::uint64_t j) const {
    std::uint64_t sample = j, pos = j % n_;
    if (p_ < n_) {
      pos = j % p_;
      sample = (j / p_) * n_ + pos;
    }
    const auto& d = pairs_[pos];
    return d.min + (d.max - d.min) * static_cast<float>(samples_.at(sample)) / max_;
  }

 private:
  const Samples& samples_;
  std::uint64_t n_;
  std::uint64_t p_;
  float max_;
  const color::DecodePairs& pairs_;
  std::uint64_t count_ = 0;
};

std::uint8_t to_byte(float v) {
  const float b = v * 255.0f + 0.5f;
  if (!(b > 0.0f)) return 0;
  if (b >= 255.0f) return 255;
  return static_cast<std::uint8_t>(b);
}

std::uint32_t rows_for(std::uint64_t count, std::uint64_t row) {
  return static_cast<std::uint32_t>((count + row - 1) / row);
}

bool is_fast_space(const color::ColorSpace& cs) {
  const color::ColorSpace* c = &cs;
  if (c->kind() == color::ColorSpaceKind::Pattern)
    c = &std::get<color::PatternSpace>(c->type().v).underlying;
  switch (c->kind()) {
    case color::ColorSpaceKind::DeviceGray:
    case color::ColorSpaceKind::DeviceRgb:
    case color::ColorSpaceKind::DeviceCmyk:
    case color::ColorSpaceKind::IccBased:
      return true;
    default:
      return false;
  }
}

// An ICC profile over Lab: its float conversion scales the components first,
// so its bytes and its floats convert apart.
bool is_lab_profile(const color::ColorSpace& cs) {
  const color::ColorSpace* c = &cs;
  if (c->kind() == color::ColorSpaceKind::Pattern)
    c = &std::get<color::PatternSpace>(c->type().v).underlying;
  const auto* profile = std::get_if<color::ICCProfile>(&c->type().v);
  return profile && profile->is_lab();
}

std::optional<color::DecodePairs> read_decode(const Dict& dict) {
  auto arr = dict.get<pdf_syntax::Array>("D");
  if (!arr) arr = dict.get<pdf_syntax::Array>("Decode");
  if (!arr) return std::nullopt;
  color::DecodePairs pairs;
  auto it = arr->iter<pdf_syntax::Number>();
  while (true) {
    auto lo = it.next();
    if (!lo) break;
    auto hi = it.next();
    if (!hi) break;
    pairs.push_back({lo->as_f32(), hi->as_f32()});
  }
  return pairs;
}

// RGB triples mapped through per-byte tables of the transfer function.
void apply_transfer(const interpret::state::ActiveTransferFunction& tf,
                    std::span<std::uint8_t> rgb) {
  std::array<std::array<std::uint8_t, 256>, 3> t{};
  for (int b = 0; b < 256; ++b) {
    const float v = static_cast<float>(b) / 255.0f;
    const auto out = tf.apply({v, v, v, 1.0f});
    for (int c = 0; c < 3; ++c) t[c][b] = to_byte(out[c]);
  }
  std::size_t i = 0;
  for (; i + 3 <= rgb.size(); i += 3) {
    rgb[i] = t[0][rgb[i]];
    rgb[i + 1] = t[1][rgb[i + 1]];
    rgb[i + 2] = t[2][rgb[i + 2]];
  }
  for (std::size_t c = 0; i < rgb.size(); ++i, ++c) rgb[i] = t[c][rgb[i]];
}

ImagePlane plane(std::vector<std::uint8_t> data, std::uint32_t w, std::uint32_t h, float sx,
                 float sy, bool interpolate) {
  return ImagePlane{std::move(data), sx, sy, w, h, interpolate};
}

// A one-component image of at most 8 bits: every sample value converts the
// same way, so its pixels come from a table of 2^bpc entries of `size`
// bytes (plus, at 8 bits, the entry `missing` for pixels past the data,
// which read as the value 0). Rows of `w` pixels, `rows` rows, with the
// unpacking rule of `Samples` (sub-byte rows start on whole bytes; bits past
// the data read as sample 0).
void expand_samples(std::span<const std::uint8_t> data, std::uint32_t w, std::uint64_t rows,
                    std::uint8_t bpc, std::span<const std::uint8_t> table, std::size_t size,
                    std::span<const std::uint8_t> missing, std::uint8_t* out) {
  const std::uint64_t pixels = rows * w;
  if (bpc == 8) {
    const std::uint64_t have = std::min<std::uint64_t>(pixels, data.size());
    for (std::uint64_t i = 0; i < have; ++i, out += size)
      std::memcpy(out, &table[std::size_t{data[i]} * size], size);
    for (std::uint64_t i = have; i < pixels; ++i, out += size)
      std::memcpy(out, missing.data(), size);
    return;
  }
  const std::uint64_t row_bytes = (std::uint64_t{w} * bpc + 7) / 8;
  const unsigned mask = (1u << bpc) - 1;
  for (std::uint64_t y = 0; y < rows; ++y) {
    const std::uint64_t at = y * row_bytes;
    const std::uint8_t* src = data.data() + at;
    const std::uint64_t avail = at < data.size() ? std::min(row_bytes, data.size() - at) : 0;
    std::uint32_t x = 0;
    if (bpc == 1 && size == 1) {
      // Whole bytes of a mask: eight pixels each.
      for (const std::uint32_t whole =
               static_cast<std::uint32_t>(std::min<std::uint64_t>(w / 8, avail));
           x < whole * 8; x += 8, out += 8) {
        const unsigned b = src[x / 8];
        for (unsigned k = 0; k < 8; ++k) out[k] = table[(b >> (7 - k)) & 1];
      }
    } else if (bpc == 1 && size == 3) {
      // Whole bytes of a one-bit image to RGB: eight pixels each.
      for (const std::uint32_t whole =
               static_cast<std::uint32_t>(std::min<std::uint64_t>(w / 8, avail));
           x < whole * 8; x += 8, out += 24) {
        const unsigned b = src[x / 8];
        for (unsigned k = 0; k < 8; ++k)
          std::memcpy(out + 3 * k, &table[((b >> (7 - k)) & 1) * 3], 3);
      }
    }
    for (; x < w; ++x, out += size) {
      const std::uint64_t bit = std::uint64_t{x} * bpc;
      const std::uint64_t byte = bit >> 3;
      const unsigned v =
          byte < avail ? (src[byte] >> (8 - bpc - static_cast<unsigned>(bit & 7))) & mask : 0;
      std::memcpy(out, &table[std::size_t{v} * size], size);
    }
  }
}

// The ones among bits [b0, b1) of `row`, the first bit the high bit of byte 0.
[[gnu::always_inline]] inline std::uint64_t count_ones(const std::uint8_t* row, std::uint64_t b0,
                                                       std::uint64_t b1) {
  if (b0 >= b1) return 0;
  const std::uint64_t first = b0 >> 3, last = (b1 - 1) >> 3;
  const unsigned head = 0xFFu >> (b0 & 7), tail = (0xFF00u >> (((b1 - 1) & 7) + 1)) & 0xFFu;
  if (first == last) return std::popcount(unsigned{row[first]} & head & tail);
  std::uint64_t n =
      std::popcount(unsigned{row[first]} & head) + std::popcount(unsigned{row[last]} & tail);
  std::uint64_t i = first + 1;
  for (; i + 8 <= last; i += 8) {
    std::uint64_t word;
    std::memcpy(&word, row + i, 8);
    n += std::popcount(word);
  }
  for (; i < last; ++i) n += std::popcount(unsigned{row[i]});
  return n;
}

#define TW_POPCNT_CLONES TW_TARGET_CLONES("popcnt")

// Adds the ones of each block of kx bits of a one-bit row of `bits` bits to
// `sums` (one a block).
TW_POPCNT_CLONES void add_block_ones(const std::uint8_t* row, std::uint64_t bits, std::uint32_t kx,
                                     std::uint32_t blocks, std::uint64_t* sums) {
  for (std::uint32_t ox = 0; ox < blocks && std::uint64_t{ox} * kx < bits; ++ox) {
    const std::uint64_t x0 = std::uint64_t{ox} * kx;
    sums[ox] += count_ones(row, x0, std::min<std::uint64_t>(bits, x0 + kx));
  }
}

// add_block_ones for blocks of K bits, K dividing 8: the counts of a byte's blocks come from
// a table, four bits each.
template <unsigned K>
void add_byte_block_ones(const std::uint8_t* row, std::uint64_t bits, std::uint32_t blocks,
                         std::uint64_t* sums) {
  constexpr unsigned per = 8 / K;
  static constexpr std::array<std::uint32_t, 256> counts = [] {
    std::array<std::uint32_t, 256> t{};
    for (unsigned b = 0; b < 256; ++b)
      for (unsigned f = 0; f < per; ++f)
        t[b] |=
            static_cast<std::uint32_t>(std::popcount((b >> (8 - K * (f + 1))) & ((1u << K) - 1)))
            << (4 * f);
    return t;
  }();
  const std::uint64_t whole = bits / 8;
  for (std::uint64_t i = 0; i < whole; ++i, sums += per) {
    const std::uint32_t v = counts[row[i]];
    for (unsigned f = 0; f < per; ++f) sums[f] += (v >> (4 * f)) & 15;
  }
  if (bits % 8 == 0) return;
  // The last byte's bits past `bits` add nothing, and its blocks past `blocks` do not exist.
  const std::uint32_t v = counts[row[whole] & (0xFF00u >> (bits % 8)) & 0xFFu];
  for (std::uint64_t f = 0; f < per && whole * per + f < blocks; ++f)
    sums[f] += (v >> (4 * f)) & 15;
}

// One-bit blocks of at most this many pixels take their averages from a table of counts.
constexpr std::uint64_t kMaxCountTable = 4096;

// expand_samples box-averaged on the way: each output pixel of `size` bytes
// (1 or 3) is the rounded mean of the table entries of a block of kx × ky pixels
// (fewer at the right and bottom edges). Only one unpacked row and one row
// of sums are held; one-bit rows are counted, not unpacked.
std::vector<std::uint8_t> reduce_samples(std::span<const std::uint8_t> data, std::uint32_t w,
                                         std::uint64_t rows, std::uint8_t bpc,
                                         std::span<const std::uint8_t> table, std::size_t size,
                                         std::span<const std::uint8_t> missing, std::uint32_t kx,
                                         std::uint32_t ky) {
  const std::uint32_t ow = (w + kx - 1) / kx;
  const std::uint64_t oh = (rows + ky - 1) / ky;
  const std::uint64_t row_bytes = bpc == 8 ? w : (std::uint64_t{w} * bpc + 7) / 8;
  // Filled a row at a time, never cleared first.
  std::vector<std::uint8_t> out;
  out.reserve(static_cast<std::size_t>(ow * oh * size));
  std::vector<std::uint8_t> averaged(std::size_t{ow} * size);
  std::vector<std::uint8_t> row;
  // Per output pixel: the sums of its channels, or (one bit) its count of ones.
  std::vector<std::uint64_t> sums(bpc == 1 ? ow : ow * size);
  if (bpc != 1) row.resize(std::size_t{w} * size);
  // One-bit rows: the bytes of each count of ones in a whole block, for blocks of
  // `count_table_for` pixels.
  std::vector<std::uint8_t> count_table;
  std::uint64_t count_table_for = 0;
  for (std::uint64_t oy = 0; oy < oh; ++oy) {
    std::fill(sums.begin(), sums.end(), 0);
    const std::uint64_t y0 = oy * ky, y1 = std::min<std::uint64_t>(rows, y0 + ky);
    for (std::uint64_t y = y0; y < y1; ++y) {
      const std::uint64_t at = y * row_bytes;
      const auto src = at < data.size() ? data.subspan(static_cast<std::size_t>(at))
                                        : std::span<const std::uint8_t>{};
      if (bpc == 1) {
        // Bits past the data read as 0: they add no ones.
        const std::uint64_t avail = std::min<std::uint64_t>(row_bytes, src.size());
        const std::uint64_t bits = std::min<std::uint64_t>(w, avail * 8);
        switch (kx) {
          case 1:
            add_byte_block_ones<1>(src.data(), bits, ow, sums.data());
            break;
          case 2:
            add_byte_block_ones<2>(src.data(), bits, ow, sums.data());
            break;
          case 4:
            add_byte_block_ones<4>(src.data(), bits, ow, sums.data());
            break;
          case 8:
            add_byte_block_ones<8>(src.data(), bits, ow, sums.data());
            break;
          default:
            add_block_ones(src.data(), bits, kx, ow, sums.data());
        }
        continue;
      }
      expand_samples(src, w, 1, bpc, table, size, missing, row.data());
      const std::uint8_t* p = row.data();
      for (std::uint32_t x = 0, ox = 0; ox < ow; ++ox) {
        // A block's row summed in registers, added to the sums once.
        const std::uint32_t end = std::min(w, x + kx);
        std::uint64_t* s = &sums[std::size_t{ox} * size];
        std::uint64_t a0 = 0, a1 = 0, a2 = 0;
        if (size == 3) {
          for (; x < end; ++x, p += 3) a0 += p[0], a1 += p[1], a2 += p[2];
          s[1] += a1, s[2] += a2;
        } else {
          for (; x < end; ++x, ++p) a0 += *p;
        }
        s[0] += a0;
      }
    }
    const std::uint64_t height = y1 - y0;
    // Whole blocks of this row divide by one count, through its reciprocal while the
    // rounded sums (at most 255 a sample) stay below 2^32.
    const std::uint64_t whole = std::uint64_t{kx} * height;
    const bool by_reciprocal = support::byte_sums_fit(whole);
    const support::Reciprocal reciprocal(by_reciprocal ? whole : 2);
    // A one-bit block holds 0 to `whole` ones: each count's bytes worked out once.
    const bool by_count = bpc == 1 && whole <= kMaxCountTable;
    if (by_count && count_table_for != whole) {
      count_table.resize(static_cast<std::size_t>((whole + 1) * size));
      for (std::uint64_t ones = 0; ones <= whole; ++ones)
        for (std::size_t c = 0; c < size; ++c) {
          const std::uint64_t sum = ones * table[size + c] + (whole - ones) * table[c];
          count_table[ones * size + c] = static_cast<std::uint8_t>((sum + whole / 2) / whole);
        }
      count_table_for = whole;
    }
    std::uint8_t* dst = averaged.data();
    std::uint32_t ox = 0;
    if (by_count) {
      // Every block but a narrower last one is whole.
      const std::uint32_t full = w / kx;
      if (size == 1) {
        for (; ox < full; ++ox) *dst++ = count_table[static_cast<std::size_t>(sums[ox])];
      } else {
        for (; ox < full; ++ox, dst += 3)
          std::memcpy(dst, &count_table[static_cast<std::size_t>(sums[ox]) * 3], 3);
      }
    }
    for (; ox < ow; ++ox) {
      const std::uint64_t n =
          (std::min<std::uint64_t>(w, (ox + std::uint64_t{1}) * kx) - ox * std::uint64_t{kx}) *
          height;
      const bool fast = by_reciprocal && n == whole;
      for (std::size_t c = 0; c < size; ++c, ++dst) {
        const std::uint64_t sum = bpc == 1 ? sums[ox] * table[size + c] + (n - sums[ox]) * table[c]
                                           : sums[std::size_t{ox} * size + c];
        *dst = static_cast<std::uint8_t>(fast ? reciprocal.divide(sum + n / 2) : (sum + n / 2) / n);
      }
    }
    out.insert(out.end(), averaged.begin(), averaged.end());
  }
  return out;
}

// The block side a mask of n samples is box-averaged by before it is
// resampled to its device size of `device` pixels: the result keeps at least
// four times the device resolution and at least `least` samples, so the
// final resample still does the filtering.
std::uint32_t reduction_factor(std::uint32_t n, std::uint32_t device, std::uint32_t least) {
  const std::uint64_t keep = std::max<std::uint64_t>({std::uint64_t{device} * 4, least, 1});
  return static_cast<std::uint32_t>(std::max<std::uint64_t>(1, n / keep));
}

// Rows `Samples` holds for a one-component image of w × h.
std::uint64_t sample_rows(std::size_t bytes, std::uint32_t w, std::uint32_t h, std::uint8_t bpc) {
  if (bpc == 8) return (bytes + w - 1) / w;
  const std::uint64_t row_bytes = (std::uint64_t{w} * bpc + 7) / 8;
  return std::min<std::uint64_t>(h, (bytes + row_bytes - 1) / row_bytes + 1);
}

}  // namespace

std::optional<std::vector<std::uint16_t>> get_components(std::span<const std::uint8_t> data,
                                                         std::uint32_t width, std::uint32_t height,
                                                         const color::ColorSpace& color_space,
                                                         std::uint8_t bpc) {
  auto s = Samples::make(data, width, height, color_space.num_components(), bpc);
  if (!s) return std::nullopt;
  std::vector<std::uint16_t> out(s->count());
  for (std::uint64_t i = 0; i < out.size(); ++i) out[i] = s->at(i);
  return out;
}

std::vector<float> decode(std::span<const std::uint16_t> samples,
                          const color::ColorSpace& color_space, std::uint8_t bpc,
                          const color::DecodePairs& pairs) {
  const std::size_t n = std::max<std::size_t>(color_space.num_components(), 1);
  const float max = std::pow(2.0f, static_cast<float>(bpc)) - 1.0f;
  std::vector<float> out;
  out.reserve(samples.size());
  for (std::size_t g = 0; g < samples.size(); g += n) {
    const std::size_t len = std::min(n, samples.size() - g);
    for (std::size_t i = 0; i < std::min(len, pairs.size()); ++i) {
      const auto& d = pairs[i];
      out.push_back(d.min + (d.max - d.min) * static_cast<float>(samples[g + i]) / max);
    }
  }
  return out;
}

bool fix_image_length(std::vector<std::uint8_t>& bytes, std::uint32_t width, std::uint32_t& height,
                      const color::ColorSpace& color_space) {
  const std::uint64_t row = std::uint64_t{width} * color_space.num_components();
  if (row == 0) return false;
  const unsigned __int128 expected = static_cast<unsigned __int128>(row) * height;
  if (bytes.size() >= expected) {
    bytes.resize(static_cast<std::size_t>(expected));
  } else {
    height = rows_for(bytes.size(), row);
    bytes.resize(static_cast<std::size_t>(row * height), 0);
  }
  return width != 0 && height != 0;
}

std::optional<DecodedImageXObject> ImageXObject::decoded_object(DecodeHint hint,
                                                                std::uint32_t rows_shown) const {
  const Dict& dict = stream.dict();
  if (too_large(width, height)) {
    warn_too_large(warning_sink, width, height);
    return std::nullopt;
  }

  // 1. The filters.
  auto bpc_dict = dict.get<std::uint8_t>("BPC");
  if (!bpc_dict) bpc_dict = dict.get<std::uint8_t>("BitsPerComponent");
  pdf_syntax::ImageDecodeOptions options;
  options.target_size = hint;
  options.width = width;
  options.height = height;
  options.bits_per_component = bpc_dict;
  if (color_space) options.num_components = color_space->num_components();
  options.is_indexed = color_space && color_space->kind() == color::ColorSpaceKind::Indexed;
  // The renderer averages a reduced image's RGB in blocks before filtering it;
  // the decoder may do that as rows come out instead of keeping the full
  // size, unless a mask must line up with the full-size samples. Filters do
  // it only to samples that need no conversion after (gray or RGB, no Decode
  // array, no transfer function).
  const bool box_average = hint && !decode_as_mask && !has_alpha();
  const bool plain_colours =
      !transfer_function && !dict.contains_key("Decode") && !dict.contains_key("D") &&
      (!color_space || color_space->kind() == color::ColorSpaceKind::DeviceGray ||
       color_space->kind() == color::ColorSpaceKind::DeviceRgb);
  options.box_average = box_average && plain_colours;
  // A mask's rows line up with its image's, wherever that is clipped.
  options.rows_shown = decode_as_mask || is_image_mask ? 0 : rows_shown;
  auto result = stream.decoded_image(options);
  if (!result) {
    const auto& f = result.error();
    if (f.kind == pdf_syntax::DecodeFailure::Kind::SizeLimitExceeded) {
      interpret::send_warning(
          warning_sink, {interpret::InterpreterWarning::StreamLimitExceeded{f.size, f.limit}});
    } else {
      interpret::send_warning(warning_sink,
                              {interpret::InterpreterWarning::ImageDecodeFailure{f.size, f.limit}});
    }
    return std::nullopt;
  }
  std::vector<std::uint8_t>& data = result->data;
  const auto& info = result->image_info;

  // 2. Size and colour space.
  std::uint32_t w = width, h = height;
  float sx = 1.0f, sy = 1.0f;
  if (info) {
    w = info->width;
    h = info->height;
    if (info->width != 0 && info->height != 0) {
      sx = static_cast<float>(width) / static_cast<float>(info->width);
      sy = static_cast<float>(height) / static_cast<float>(info->height);
    }
    if (too_large(w, h)) {
      warn_too_large(warning_sink, w, h);
      return std::nullopt;
    }
  }
  std::optional<color::ColorSpace> cs;
  using Kind = pdf_syntax::filter::ImageColorKind;
  if (info && info->color_kind == Kind::RgbFromYcbcr) {
    cs = color_space && color_space->kind() == color::ColorSpaceKind::DeviceRgb
             ? *color_space
             : color::ColorSpace::device_rgb();
  } else if (color_space) {
    cs = *color_space;
  } else if (info) {
    if (info->color_kind == Kind::Gray) cs = color::ColorSpace::device_gray();
    if (info->color_kind == Kind::Rgb) cs = color::ColorSpace::device_rgb();
    if (info->color_kind == Kind::Cmyk) cs = color::ColorSpace::device_cmyk();
  }
  if (!cs) cs = color::ColorSpace::device_gray();
  const std::uint32_t n = cs->num_components();
  if (n == 0) return std::nullopt;

  // 3. Bits per component.
  std::uint8_t bpc = 1;
  if (!is_image_mask) {
    bpc = info ? info->bits_per_component : bpc_dict.value_or(8);
    const bool valid = std::has_single_bit(bpc) && (bpc & 0x1F) != 0;
    if (!valid) {
      const std::uint64_t product = std::uint64_t{w} * h * n;
      if (product != 0) bpc = static_cast<std::uint8_t>((std::uint64_t{data.size()} * 8) / product);
    }
  }

  // 4. Decode pairs.
  const color::DecodePairs pairs =
      read_decode(dict).value_or(cs->default_decode_arr(static_cast<float>(bpc)));

  // 5. A stencil or a mask image: one channel of coverage or mask values.
  const bool one_table = n == 1 && (bpc == 1 || bpc == 2 || bpc == 4 || bpc == 8) &&
                         !pairs.empty() && w != 0 && h != 0;
  const float max_sample = std::pow(2.0f, static_cast<float>(bpc)) - 1.0f;
  auto value_of = [&](unsigned s) {
    return pairs[0].min + (pairs[0].max - pairs[0].min) * static_cast<float>(s) / max_sample;
  };
  if ((is_image_mask || decode_as_mask) && one_table) {
    std::array<std::uint8_t, 256> table{};
    for (unsigned s = 0; s < (1u << bpc); ++s)
      table[s] = to_byte(is_image_mask ? 1.0f - value_of(s) : value_of(s));
    const std::uint64_t rows = std::min<std::uint64_t>(h, sample_rows(data.size(), w, h, bpc));
    if (rows == 0) return std::nullopt;
    // Past the data at 8 bits the pixel is missing: 0, as the length rule pads.
    const std::uint8_t zero = 0;
    if (decode_as_mask && hint) {
      // A mask far finer than its device size is averaged down as it is
      // unpacked, never expanded at full size.
      const std::uint32_t kx = reduction_factor(w, hint->first, mask_least_size.first);
      const std::uint32_t ky = reduction_factor(h, hint->second, mask_least_size.second);
      if (kx > 1 || ky > 1) {
        auto bytes = reduce_samples(data, w, rows, bpc, table, 1, {&zero, 1}, kx, ky);
        const std::uint32_t ow = (w + kx - 1) / kx;
        const auto oh = static_cast<std::uint32_t>((rows + ky - 1) / ky);
        return DecodedImageXObject{
            std::nullopt,
            plane(std::move(bytes), ow, oh, sx * static_cast<float>(w) / static_cast<float>(ow),
                  sy * static_cast<float>(h) / static_cast<float>(oh), interpolate)};
      }
    }
    std::vector<std::uint8_t> bytes;
    bool identity = bpc == 8;
    for (unsigned s = 0; identity && s < 256; ++s) identity = table[s] == s;
    if (identity) {
      // The samples are the values: kept, padded with the 0 of missing pixels.
      bytes = std::move(data);
      bytes.resize(static_cast<std::size_t>(rows * w), 0);
    } else {
      bytes.resize(static_cast<std::size_t>(rows * w));
      expand_samples(data, w, rows, bpc, table, 1, {&zero, 1}, bytes.data());
    }
    h = static_cast<std::uint32_t>(rows);
    return DecodedImageXObject{std::nullopt, plane(std::move(bytes), w, h, sx, sy, interpolate)};
  }
  if (is_image_mask || decode_as_mask) {
    auto samples = Samples::make(data, w, h, n, bpc);
    if (!samples) return std::nullopt;
    const Values values(*samples, n, bpc, pairs);
    // One value a pixel: the first component of each.
    const std::uint64_t step = std::min<std::uint64_t>(n, std::max<std::size_t>(pairs.size(), 1));
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>((values.count() + step - 1) / step));
    for (std::size_t i = 0; i < bytes.size(); ++i) {
      const float v = values.at(i * step);
      bytes[i] = to_byte(is_image_mask ? 1.0f - v : v);
    }
    if (!fix_image_length(bytes, w, h, color::ColorSpace::device_gray())) return std::nullopt;
    return DecodedImageXObject{std::nullopt, plane(std::move(bytes), w, h, sx, sy, interpolate)};
  }

  // 6./7. The colours.
  std::vector<std::uint8_t> rgb;
  double width_in_blocks = info ? info->width_in_blocks : 0;
  double height_in_blocks = info ? info->height_in_blocks : 0;
  const color::DecodePairs defaults = cs->default_decode_arr(8.0f);
  const bool plain_bytes = bpc == 8 && is_fast_space(*cs) && pairs == defaults;
  bool fast = plain_bytes && !transfer_function;
  if (plain_bytes && transfer_function && !is_lab_profile(*cs)) {
    // The float road below reads each byte s as s / 255, which quantises back
    // to s, and converts batches of kMinByteBatch colours or more through the
    // byte transform: the bytes convert the same here unless its last batch
    // is shorter.
    const std::uint64_t row = std::uint64_t{w} * n;
    const std::uint64_t rows = data.size() < row * h ? rows_for(data.size(), row) : h;
    const std::uint64_t tail = std::uint64_t{w} * rows % kChunkPixels;
    fast = tail == 0 || tail >= color::kMinByteBatch;
  }
  if (fast) {
    // fix_image_length's rule without touching the bytes, which the
    // colour-key mask below unpacks again as decoded.
    const std::uint64_t row = std::uint64_t{w} * n;
    if (data.size() < row * h) h = rows_for(data.size(), row);
    if (w == 0 || h == 0) return std::nullopt;
    const std::size_t needed = static_cast<std::size_t>(row * h);
    auto mask = dict.get<pdf_syntax::Object>("Mask");
    bool ok = true;
    if (cs->kind() == color::ColorSpaceKind::DeviceRgb && !(mask && mask->as_array())) {
      // The decoded bytes are the plane already: kept, not copied (unless a
      // colour key reads them again below).
      data.resize(needed, 0);
      rgb = std::move(data);
    } else if (rgb.assign(std::size_t{w} * h * 3, 0); data.size() >= needed) {
      ok = cs->convert_u8(std::span<const std::uint8_t>(data.data(), needed), rgb);
    } else {
      std::vector<std::uint8_t> padded(data);
      padded.resize(needed, 0);
      ok = cs->convert_u8(padded, rgb);
    }
    if (!ok) return std::nullopt;
    if (transfer_function) apply_transfer(*transfer_function, rgb);
  } else if (one_table) {
    const std::uint64_t rows = std::min<std::uint64_t>(h, sample_rows(data.size(), w, h, bpc));
    if (rows == 0) return std::nullopt;
    h = static_cast<std::uint32_t>(rows);
    const unsigned levels = 1u << bpc;
    // Entry `levels` is the value 0 of a pixel past the data.
    std::vector<float> in(levels + 1, 0.0f);
    for (unsigned s = 0; s < levels; ++s) in[s] = value_of(s);
    std::vector<std::uint8_t> table((levels + 1) * 3);
    if (!cs->convert_f32(in, table, false)) return std::nullopt;
    if (transfer_function) apply_transfer(*transfer_function, table);
    const auto missing = std::span<const std::uint8_t>(table).subspan(std::size_t{levels} * 3);
    const std::uint32_t kx = box_average ? pdf_syntax::filter::box_factor(w, hint->first) : 1;
    const std::uint32_t ky = box_average ? pdf_syntax::filter::box_factor(h, hint->second) : 1;
    if (kx > 1 || ky > 1) {
      rgb = reduce_samples(data, w, rows, bpc, table, 3, missing, kx, ky);
      const std::uint32_t ow = (w + kx - 1) / kx, oh = (h + ky - 1) / ky;
      width_in_blocks = double(w) / kx;
      height_in_blocks = double(h) / ky;
      sx *= static_cast<float>(w) / static_cast<float>(ow);
      sy *= static_cast<float>(h) / static_cast<float>(oh);
      w = ow;
      h = oh;
    } else {
      rgb.resize(std::size_t{w} * h * 3);
      expand_samples(data, w, rows, bpc, table, 3, missing, rgb.data());
    }
  } else {
    auto samples = Samples::make(data, w, h, n, bpc);
    if (!samples) return std::nullopt;
    const Values values(*samples, n, bpc, pairs);
    const std::uint64_t row = std::uint64_t{w} * n;
    if (values.count() < row * h) h = rows_for(values.count(), row);
    if (w == 0 || h == 0) return std::nullopt;
    const std::size_t pixels = std::size_t{w} * h;
    rgb.assign(pixels * 3, 0);
    std::vector<float> in(kChunkPixels * n);
    for (std::size_t p0 = 0; p0 < pixels; p0 += kChunkPixels) {
      const std::size_t count = std::min(kChunkPixels, pixels - p0);
      for (std::size_t k = 0; k < count * n; ++k) {
        const std::uint64_t j = p0 * n + k;
        in[k] = j < values.count() ? values.at(j) : 0.0f;
      }
      if (!cs->convert_f32(std::span<const float>(in.data(), count * n),
                           std::span<std::uint8_t>(rgb.data() + p0 * 3, count * 3), false))
        return std::nullopt;
    }
    if (transfer_function) apply_transfer(*transfer_function, rgb);
  }
  DecodedImageXObject out{plane(std::move(rgb), w, h, sx, sy, interpolate), std::nullopt};
  out.rgb_data->width_in_blocks = width_in_blocks;
  out.rgb_data->height_in_blocks = height_in_blocks;

  // 8. The alpha plane.
  auto in_data = dict.get<pdf_syntax::Number>("SMaskInData");
  if (in_data && in_data->is_integer() && in_data->integer_value() == 1) {
    if (info && info->alpha) {
      std::vector<std::uint8_t> alpha = *info->alpha;
      std::uint32_t ah = h;
      if (!fix_image_length(alpha, w, ah, color::ColorSpace::device_gray())) return std::nullopt;
      out.alpha_data = plane(std::move(alpha), w, ah, sx, sy, interpolate);
    }
    return out;
  }
  auto mask_image = [&](const pdf_syntax::Stream& s) -> std::optional<ImagePlane> {
    auto image = ImageXObject::create(s, warning_sink, cache, std::nullopt, true);
    if (!image) return std::nullopt;
    image->mask_least_size = {w, h};
    auto decoded = image->decoded_object(hint);
    if (!decoded) return std::nullopt;
    return std::move(decoded->alpha_data);
  };
  if (auto smask = dict.get<pdf_syntax::Stream>("SMask")) {
    out.alpha_data = mask_image(*smask);
    return out;
  }
  auto mask = dict.get<pdf_syntax::Object>("Mask");
  if (!mask) return out;
  if (const auto* s = mask->as_stream()) {
    out.alpha_data = mask_image(*s);
    return out;
  }
  if (const auto* arr = mask->as_array()) {
    const auto key = arr->collect<std::uint16_t>();
    const std::size_t pairs_count = key.size() / 2;
    auto samples = Samples::make(data, w, h, n, bpc);
    if (!samples) return std::nullopt;
    const std::size_t m = std::min<std::size_t>(pairs_count, n);
    std::vector<std::uint8_t> alpha(static_cast<std::size_t>(samples->count() / n));
    for (std::size_t p = 0; p < alpha.size(); ++p) {
      bool inside = true;
      for (std::size_t c = 0; c < m && inside; ++c) {
        const std::uint16_t v = samples->at(std::uint64_t{p} * n + c);
        inside = key[2 * c] <= v && v <= key[2 * c + 1];
      }
      alpha[p] = inside ? 0 : 255;
    }
    std::uint32_t ah = h;
    if (!fix_image_length(alpha, w, ah, color::ColorSpace::device_gray())) return std::nullopt;
    out.alpha_data = plane(std::move(alpha), w, ah, sx, sy, interpolate);
  }
  return out;
}

}  // namespace pdf_interpret::x_object
