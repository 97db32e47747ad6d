#include "sokel-jbig2/decode/generic.hpp"

#include <algorithm>
#include <bit>
#include <cstring>

#include "sokel-ccitt/decode.hpp"

namespace tarnwick_jbig2::decode::generic {
namespace {

// Pixel c of a row (0 outside the row or for a missing row).
inline std::uint32_t fetch(const std::uint32_t* row, std::int64_t c, std::uint32_t width) {
  if (row == nullptr || c < 0 || c >= width) return 0;
  return (row[c >> 5] >> (31 - (c & 31))) & 1;
}

// Columns after column c (of the 64 of a pair of words, the first at bit 63) that are 0,
// counting on into the zero bits shifted in.
inline std::uint32_t clear_after(std::uint64_t pair, std::uint32_t c) {
  return static_cast<std::uint32_t>(std::countl_zero(pair << (c + 1)));
}

// The pixels of each template as three row windows: columns [l, r] of rows y - 2 and y - 1
// relative to x, and the n pixels left of x in row y; each window lands at a shift. AT
// pixels are read one by one, except at their nominal places, where they extend the
// windows (the nominal shapes below).
struct Shape {
  int l2, r2, s2;  // r2 < l2: no pixels in row y - 2
  int l1, r1, s1;
  int n0;
  int at_bit[4];
  int at_count;
  std::uint32_t sltp;
};

constexpr Shape kShapes[4] = {
    {-1, 1, 12, -2, 2, 5, 4, {4, 10, 11, 15}, 4, 0x9B25},
    {-1, 2, 9, -2, 2, 4, 3, {3, 0, 0, 0}, 1, 0x0795},
    {-1, 1, 7, -2, 1, 3, 2, {2, 0, 0, 0}, 1, 0x00E5},
    {0, -1, 0, -3, 1, 5, 4, {4, 0, 0, 0}, 1, 0x0195},
};

constexpr Shape kNominalShapes[4] = {
    {-2, 2, 11, -3, 3, 4, 4, {}, 0, 0x9B25},
    {-1, 2, 9, -2, 3, 3, 3, {}, 0, 0x0795},
    {-1, 1, 7, -2, 2, 2, 2, {}, 0, 0x00E5},
    {0, -1, 0, -3, 2, 4, 4, {}, 0, 0x0195},
};

bool nominal(std::uint8_t gb_template, std::span<const AdaptiveTemplatePixel> at) {
  static constexpr AdaptiveTemplatePixel t0[4] = {{3, -1}, {-3, -1}, {2, -2}, {-2, -2}};
  switch (gb_template) {
    case 0:
      return at.size() == 4 && std::equal(at.begin(), at.end(), t0);
    case 1:
      return at.size() == 1 && at[0] == AdaptiveTemplatePixel{3, -1};
    default:
      return at.size() == 1 && at[0] == AdaptiveTemplatePixel{2, -1};
  }
}

inline unsigned mps_of(const ContextState& cx) { return cx.mps; }
inline unsigned mps_of(std::uint8_t cx) { return cx >> 7; }

template <int T, bool Nominal, class Cx>
void decode_rows(Bitmap& bm, ArithmeticDecoder& ad, Cx* cx, bool tpgdon,
                 std::span<const AdaptiveTemplatePixel> at, const Bitmap* skip = nullptr) {
  constexpr Shape s = Nominal ? kNominalShapes[T] : kShapes[T];
  constexpr std::uint32_t m2 = s.r2 >= s.l2 ? (1u << (s.r2 - s.l2 + 1)) - 1 : 0;
  constexpr std::uint32_t m1 = (1u << (s.r1 - s.l1 + 1)) - 1;
  constexpr std::uint32_t m0 = (1u << s.n0) - 1;
  constexpr std::uint32_t kAll = (m2 << s.s2) | (m1 << s.s1) | m0;  // every pixel 1
  const std::uint32_t width = bm.width, stride = bm.stride;
  // Bits of a row's last word past the width read as 0, whatever the padding holds.
  const std::uint32_t last_mask = width % 32 ? 0xFFFFFFFFu << (32 - width % 32) : 0xFFFFFFFFu;
  auto word = [&](const std::uint32_t* row, std::uint32_t k) -> std::uint64_t {
    if (row == nullptr || k >= stride) return 0;
    return k + 1 == stride ? row[k] & last_mask : row[k];
  };
  std::int32_t ax[4] = {}, ay[4] = {};
  for (int i = 0; i < s.at_count; ++i) {
    ax[i] = at[static_cast<std::size_t>(i)].x;
    ay[i] = at[static_cast<std::size_t>(i)].y;
  }
  // Without columns only typical prediction reads the data; the height alone may be 2^32 - 1.
  if (width == 0 && !tpgdon) return;
  std::uint32_t ltp = 0;
  for (std::uint32_t y = 0; y < bm.height; ++y) {
    // Rows left once the padding budget is spent stay blank.
    if (!ad.charge_row(width)) return;
    if (tpgdon) {
      ltp ^= ad.decode_bit(cx[s.sltp]);
      if (ltp) {
        if (y > 0) {
          const std::uint32_t* above = bm.row(y - 1);
          std::uint32_t* row = bm.row(y);
          for (std::uint32_t k = 0; k < stride; ++k) row[k] |= above[k];
        }
        continue;
      }
    }
    // Pixels set in the skip mask are not decoded: they stay 0 and enter contexts as 0.
    const std::uint32_t* skip_row =
        skip && y < skip->height && skip->stride == stride ? skip->row(y) : nullptr;
    const std::uint32_t* r2 = y >= 2 ? bm.row(y - 2) : nullptr;
    const std::uint32_t* r1 = y >= 1 ? bm.row(y - 1) : nullptr;
    std::uint32_t* r0 = bm.row(y);
    const std::uint32_t* at_rows[4] = {};
    for (int i = 0; i < s.at_count; ++i) {
      const std::int64_t ry = std::int64_t{y} + ay[i];
      at_rows[i] = ry >= 0 && ry < bm.height ? bm.row(static_cast<std::uint32_t>(ry)) : nullptr;
    }
    // Windows as they stand for x = -1.
    std::uint32_t w2 = 0, w1 = 0, w0 = 0;
    if constexpr (m2 != 0) {
      for (int c = s.l2 - 1; c <= s.r2 - 1; ++c) w2 = w2 << 1 | fetch(r2, c, width);
    }
    for (int c = s.l1 - 1; c <= s.r1 - 1; ++c) w1 = w1 << 1 | fetch(r1, c, width);
    // One 32-column word at a time; the two rows above are read as 64-bit pairs of words.
    for (std::uint32_t k = 0; k < stride; ++k) {
      const std::uint64_t v2 = word(r2, k) << 32 | word(r2, k + 1);
      const std::uint64_t v1 = word(r1, k) << 32 | word(r1, k + 1);
      const std::uint32_t count = std::min<std::uint32_t>(32, width - 32 * k);
      std::uint32_t out = 0;
      for (std::uint32_t j = 0; j < count; ++j) {
        if constexpr (m2 != 0)
          w2 = ((w2 << 1) | static_cast<std::uint32_t>((v2 >> (63 - (j + s.r2))) & 1)) & m2;
        w1 = ((w1 << 1) | static_cast<std::uint32_t>((v1 >> (63 - (j + s.r1))) & 1)) & m1;
        std::uint32_t ctx = (w2 << s.s2) | (w1 << s.s1) | w0;
        if constexpr (Nominal) {
          // In a white (or black) stretch the context stays all 0 (or all 1) for as long as
          // the rows above keep that value and it is the context's more probable symbol:
          // such a run is taken at once.
          if ((ctx == 0 || ctx == kAll) && skip_row == nullptr && mps_of(cx[ctx]) == (ctx != 0)) {
            const std::uint64_t flip = ctx != 0 ? ~std::uint64_t{0} : 0;
            std::uint32_t run = count - j;
            run = std::min<std::uint32_t>(run, 1 + clear_after(v1 ^ flip, j + s.r1));
            if constexpr (m2 != 0)
              run = std::min<std::uint32_t>(run, 1 + clear_after(v2 ^ flip, j + s.r2));
            const std::uint32_t taken = ad.take_mps_run(cx[ctx], run);
            if (ctx != 0) out |= pixel_bits(j, taken);
            if (taken == run) {
              j += run - 1;
              continue;
            }
            // The windows stay as they were up to the pixel that needs a full decision.
            j += taken;
          }
        }
        if constexpr (!Nominal) {
          const std::int64_t x = std::int64_t{32} * k + j;
          for (int i = 0; i < s.at_count; ++i)
            ctx |= fetch(at_rows[i], x + ax[i], width) << s.at_bit[i];
        }
        std::uint32_t bit = 0;
        if (skip_row == nullptr || (skip_row[k] & (0x80000000u >> j)) == 0)
          bit = ad.decode_bit(cx[ctx]);
        if constexpr (Nominal) {
          out |= bit << (31 - j);
        } else {
          // AT pixels may read this row: the pixel must be in place at once.
          r0[k] |= bit << (31 - j);
        }
        w0 = ((w0 << 1) | bit) & m0;
      }
      if constexpr (Nominal) r0[k] |= out;
    }
  }
}

// Pixel sink of the fax decoder writing into a bitmap (black is 1).
class BitmapDecoder final : public tarnwick_ccitt::Decoder {
 public:
  explicit BitmapDecoder(Bitmap& bitmap) : bm_(bitmap) {}

  void push_pixel(bool bit) override {
    if (x_ >= bm_.width) return;
    if (bit && row_ < bm_.height) bm_.set(x_, row_);
    ++x_;
  }
  // Fewer than 8 pixels of one colour, never across a byte of the row.
  void push_pixels(bool bit, std::uint32_t n) {
    if (x_ >= bm_.width) return;
    n = std::min(n, bm_.width - x_);
    if (bit && row_ < bm_.height && n > 0)
      bm_.row(row_)[x_ / 32] |= (0xFFFFFFFFu << (32 - n)) >> (x_ % 32);
    x_ += n;
  }
  void push_pixel_chunk(bool bit, std::uint32_t count) override {
    const std::uint32_t end = static_cast<std::uint32_t>(
        std::min<std::uint64_t>(std::uint64_t{x_} + std::uint64_t{count} * 8, bm_.width));
    if (row_ < bm_.height && end > x_) {
      std::uint32_t* row = bm_.row(row_);
      std::uint32_t c = x_ / 8 * 8;
      const std::uint32_t stop = end / 8 * 8;
      while (c < stop) {
        if (c % 32 == 0 && stop - c >= 32) {
          row[c / 32] = bit ? 0xFFFFFFFFu : 0u;
          c += 32;
        } else {
          if (bit) row[c / 32] |= 0xFF000000u >> (c % 32);
          c += 8;
        }
      }
    }
    x_ = end;
  }
  // A whole row, packed most significant bit first; bits past the width are dropped.
  void push_packed_row(std::span<const std::uint8_t> bytes) {
    if (row_ >= bm_.height) return;
    std::uint32_t* row = bm_.row(row_);
    const std::size_t words = (std::size_t{bm_.width} + 31) / 32;
    const std::size_t whole = std::min(words, bytes.size() / 4);
    for (std::size_t i = 0; i < whole; ++i) {
      std::uint32_t w;
      std::memcpy(&w, bytes.data() + 4 * i, 4);
      row[i] |= __builtin_bswap32(w);
    }
    for (std::size_t i = whole; i < words; ++i) {
      std::uint32_t w = 0;
      for (std::size_t k = 4 * i; k < 4 * i + 4; ++k)
        w = w << 8 | (k < bytes.size() ? bytes[k] : 0u);
      row[i] |= w;
    }
    if (bm_.width % 32 && words) row[words - 1] &= 0xFFFFFFFFu << (32 - bm_.width % 32);
  }
  void end_line() override {
    x_ = 0;
    ++row_;
  }

 private:
  Bitmap& bm_;
  std::uint32_t x_ = 0;
  std::uint32_t row_ = 0;
};

}  // namespace

Result<std::vector<AdaptiveTemplatePixel>> parse_adaptive_template_pixels(
    Reader& reader, std::uint8_t gb_template) {
  std::vector<AdaptiveTemplatePixel> at(gb_template == 0 ? 4 : 1);
  for (AdaptiveTemplatePixel& p : at) {
    p.x = JBIG2_TRY(reader.i8());
    p.y = JBIG2_TRY(reader.i8());
    if (p.y > 0 || (p.y == 0 && p.x >= 0)) return fail(TemplateError::InvalidAtPixel);
  }
  return at;
}

Result<GenericRegionHeader> parse(Reader& reader, bool row_count_at_end) {
  GenericRegionHeader h;
  h.info = JBIG2_TRY(segment::parse_region_info(reader));
  const std::uint8_t flags = JBIG2_TRY(reader.u8());
  h.mmr = flags & 1;
  h.gb_template = (flags >> 1) & 3;
  h.tpgdon = flags & 8;
  if (!h.mmr) h.at = JBIG2_TRY(parse_adaptive_template_pixels(reader, h.gb_template));
  h.data = reader.rest();
  if (row_count_at_end) {
    if (h.data.size() < 4) return fail(ParseError::UnexpectedEof);
    const std::uint8_t* t = h.data.data() + h.data.size() - 4;
    const std::uint32_t rows =
        std::uint32_t{t[0]} << 24 | std::uint32_t{t[1]} << 16 | std::uint32_t{t[2]} << 8 | t[3];
    if (rows > h.info.height) return fail(RegionError::InvalidDimension);
    h.info.height = rows;
    h.data = h.data.first(h.data.size() - 4);
  }
  return h;
}

namespace {

// Decodes with template `gb_template`, the nominal AT pixels' fast form where they are nominal.
template <class Cx>
void dispatch(Bitmap& bitmap, ArithmeticDecoder& decoder, std::span<Cx> contexts,
              std::uint8_t gb_template, bool tpgdon, std::span<const AdaptiveTemplatePixel> at,
              const Bitmap* skip) {
  // Callers size these; a short list or array decodes nothing rather than reading past it.
  const std::size_t need_at = gb_template == 0 ? 4 : 1;
  if (gb_template > 3 || contexts.size() < kContextCount[gb_template] || at.size() < need_at)
    return;
  const bool fast = nominal(gb_template, at);
  Cx* cx = contexts.data();
  switch (gb_template) {
    case 0:
      return fast ? decode_rows<0, true>(bitmap, decoder, cx, tpgdon, at, skip)
                  : decode_rows<0, false>(bitmap, decoder, cx, tpgdon, at, skip);
    case 1:
      return fast ? decode_rows<1, true>(bitmap, decoder, cx, tpgdon, at, skip)
                  : decode_rows<1, false>(bitmap, decoder, cx, tpgdon, at, skip);
    case 2:
      return fast ? decode_rows<2, true>(bitmap, decoder, cx, tpgdon, at, skip)
                  : decode_rows<2, false>(bitmap, decoder, cx, tpgdon, at, skip);
    default:
      return fast ? decode_rows<3, true>(bitmap, decoder, cx, tpgdon, at, skip)
                  : decode_rows<3, false>(bitmap, decoder, cx, tpgdon, at, skip);
  }
}

template <class Cx>
void dispatch_with_skip(Bitmap& bitmap, ArithmeticDecoder& decoder, std::span<Cx> contexts,
                        std::uint8_t gb_template, std::span<const AdaptiveTemplatePixel> at,
                        const Bitmap* skip) {
  // The mask must cover the bitmap word for word.
  if (skip && (skip->width != bitmap.width || skip->height != bitmap.height)) return;
  dispatch(bitmap, decoder, contexts, gb_template, false, at, skip);
}

}  // namespace

void decode_bitmap_arithmetic_coding(Bitmap& bitmap, ArithmeticDecoder& decoder,
                                     std::span<ContextState> contexts, std::uint8_t gb_template,
                                     bool tpgdon, std::span<const AdaptiveTemplatePixel> at) {
  dispatch(bitmap, decoder, contexts, gb_template, tpgdon, at, nullptr);
}

void decode_bitmap_arithmetic_coding(Bitmap& bitmap, ArithmeticDecoder& decoder,
                                     std::span<ByteContext> contexts, std::uint8_t gb_template,
                                     bool tpgdon, std::span<const AdaptiveTemplatePixel> at) {
  dispatch(bitmap, decoder, contexts, gb_template, tpgdon, at, nullptr);
}

void decode_bitmap_with_skip(Bitmap& bitmap, ArithmeticDecoder& decoder,
                             std::span<ContextState> contexts, std::uint8_t gb_template,
                             std::span<const AdaptiveTemplatePixel> at, const Bitmap* skip) {
  dispatch_with_skip(bitmap, decoder, contexts, gb_template, at, skip);
}

void decode_bitmap_with_skip(Bitmap& bitmap, ArithmeticDecoder& decoder,
                             std::span<ByteContext> contexts, std::uint8_t gb_template,
                             std::span<const AdaptiveTemplatePixel> at, const Bitmap* skip) {
  dispatch_with_skip(bitmap, decoder, contexts, gb_template, at, skip);
}

Result<std::uint64_t> decode_bitmap_mmr(Bitmap& bitmap, std::span<const std::uint8_t> data) {
  // The fax decoder refuses empty images; an empty bitmap has nothing to decode.
  if (bitmap.width == 0 || bitmap.height == 0) return 0;
  tarnwick_ccitt::FaxDecodeSettings settings;
  settings.encoding = tarnwick_ccitt::Encoding::Group4;
  settings.columns = bitmap.width;
  settings.rows = bitmap.height;
  settings.end_of_block = true;
  settings.end_of_line = false;
  settings.encoded_byte_align = false;
  settings.black_is_1 = true;
  BitmapDecoder sink(bitmap);
  auto r = tarnwick_ccitt::decode_into(data, sink, settings);
  // Data that ends inside a row keeps the rows (and pixels) decoded so far.
  if (!r && r.error() == tarnwick_ccitt::DecodeError::UnexpectedEof) return data.size();
  if (!r) return fail(RegionError::InvalidDimension);
  return *r;
}

Result<> decode_into(const GenericRegionHeader& header, Bitmap& bitmap) {
  if (header.mmr) {
    JBIG2_TRY(decode_bitmap_mmr(bitmap, header.data));
    return {};
  }
  ArithmeticDecoder decoder(header.data);
  std::vector<ByteContext> contexts(kContextCount[header.gb_template]);
  decode_bitmap_arithmetic_coding(bitmap, decoder, contexts, header.gb_template, header.tpgdon,
                                  header.at);
  return {};
}

Result<std::pair<Bitmap, CombinationOperator>> decode(const GenericRegionHeader& header) {
  Bitmap bitmap = JBIG2_TRY(Bitmap::make_with(header.info.width, header.info.height,
                                              static_cast<std::int32_t>(header.info.x),
                                              static_cast<std::int32_t>(header.info.y), false));
  JBIG2_CHECK(decode_into(header, bitmap));
  return std::pair{std::move(bitmap), header.info.op};
}

}  // namespace tarnwick_jbig2::decode::generic
