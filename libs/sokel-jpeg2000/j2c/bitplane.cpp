#include "sokel-jpeg2000/j2c/bitplane.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#include "sokel-jpeg2000/j2c/arithmetic_decoder.hpp"
#include "support/target_clones.hpp"

namespace tarnwick_jpeg2000::j2c {

namespace {

// A sample's neighbourhood as nine bits of its column's state word (shifted down by three
// times its row): 0-2 the row above (left, centre, right), 3-5 its own row, 6-8 the row below.
constexpr unsigned kAboveLeft = 0x001, kAbove = 0x002, kAboveRight = 0x004, kLeft = 0x008,
                   kRight = 0x020, kBelowLeft = 0x040, kBelow = 0x080, kBelowRight = 0x100;

using ZeroTable = std::array<std::uint8_t, 512>;

constexpr std::uint8_t zero_label(unsigned h, unsigned v, unsigned d) {
  if (h == 2) return 8;
  if (h == 1) return v >= 1 ? 7 : (d >= 1 ? 6 : 5);
  if (v == 2) return 4;
  if (v == 1) return 3;
  return d >= 2 ? 2 : static_cast<std::uint8_t>(d);
}

constexpr ZeroTable make_zero_table(int kind) {
  ZeroTable t{};
  for (unsigned b = 0; b < 512; ++b) {
    const unsigned h = !!(b & kLeft) + !!(b & kRight);
    const unsigned v = !!(b & kAbove) + !!(b & kBelow);
    const unsigned d =
        !!(b & kAboveLeft) + !!(b & kAboveRight) + !!(b & kBelowLeft) + !!(b & kBelowRight);
    if (kind == 0) {
      t[b] = zero_label(h, v, d);
    } else if (kind == 1) {
      t[b] = zero_label(v, h, d);
    } else {
      const unsigned hv = h + v;
      std::uint8_t l;
      if (d >= 3)
        l = 8;
      else if (d == 2)
        l = hv >= 1 ? 7 : 6;
      else if (d == 1)
        l = hv >= 2 ? 5 : (hv == 1 ? 4 : 3);
      else
        l = hv >= 2 ? 2 : static_cast<std::uint8_t>(hv);
      t[b] = l;
    }
  }
  return t;
}

constexpr ZeroTable kZeroTables[3] = {make_zero_table(0), make_zero_table(1), make_zero_table(2)};

struct SignEntry {
  std::uint8_t label, xor_bit;
};

// Index: pairs (above, left, right, below) at bits 0, 2, 4, 6; low bit negative, high bit
// significant.
constexpr std::array<SignEntry, 256> make_sign_table() {
  std::array<SignEntry, 256> t{};
  for (unsigned i = 0; i < 256; ++i) {
    int contrib[4];
    for (int k = 0; k < 4; ++k) {
      const unsigned pair = i >> (2 * k) & 3;
      contrib[k] = pair == 2 ? 1 : pair == 3 ? -1 : 0;
    }
    const int h = std::clamp(contrib[1] + contrib[2], -1, 1);
    const int v = std::clamp(contrib[0] + contrib[3], -1, 1);
    std::uint8_t label, x = 0;
    if (h == 1)
      label = static_cast<std::uint8_t>(v == 1 ? 13 : v == 0 ? 12 : 11);
    else if (h == 0)
      label = static_cast<std::uint8_t>(v == 0 ? 9 : 10), x = v == -1;
    else
      label = static_cast<std::uint8_t>(v == 1 ? 11 : v == 0 ? 12 : 13), x = 1;
    t[i] = {label, x};
  }
  return t;
}

constexpr std::array<SignEntry, 256> kSignTable = make_sign_table();

void reset_contexts(Context* cx) {
  std::fill_n(cx, 19, context_word(0, 0));
  cx[0] = context_word(4, 0);
  cx[17] = context_word(3, 0);
  cx[18] = context_word(46, 0);
}

class RawDecoder {
 public:
  explicit RawDecoder(std::span<const std::uint8_t> d) : data_(d) {}
  unsigned decode(Context&) {
    const std::size_t byte = pos_ / 8;
    if (byte >= data_.size()) return 1;
    const unsigned shift = 7 - pos_ % 8;
    const unsigned b = data_[byte] >> shift & 1;
    ++pos_;
    if (shift == 0 && data_[byte] == 0xFF) ++pos_;
    return b;
  }

 private:
  std::span<const std::uint8_t> data_;
  std::size_t pos_ = 0;
};

// The passes are also built for processors with variable shifts that take any register and a
// leading-zero count: their loops are full of shifts by a row's position.
#define TW_PASS_CLONES TW_TARGET_CLONES("arch=x86-64-v3")

// Stripe column words (see BitPlaneDecodeContext). A row's own sample sits at bit 3 * row + 4.
constexpr std::uint64_t kSigBits = 0x3FFFF;
constexpr std::uint64_t kOwn = 0x2490;       // rows 0-3 of the column itself
constexpr std::uint64_t kCentres = 0x12492;  // rows -1..4 of the column itself
constexpr unsigned kCodedShift = 18, kRefinedShift = 46, kSignShift = 32;
constexpr std::uint64_t kCoded = kOwn << kCodedShift;
// Bits of a word of the stripe above that a sample in a stripe's first row sets (its row 4),
// and of the stripe below for one in the last row (its row -1), signs included.
constexpr std::uint64_t kStripeAbove = 0x38000 | std::uint64_t{0x38000} << kSignShift;
constexpr std::uint64_t kStripeBelow = 0x7 | std::uint64_t{0x7} << kSignShift;

// The column's own rows (bit 3 * row + 4) with a significant sample among their neighbours
// or themselves.
[[gnu::always_inline]] inline std::uint64_t near_significant(std::uint64_t f) {
  const std::uint64_t s = f & kSigBits;
  const std::uint64_t rows = (s | s << 1 | s >> 1) & kCentres;
  return (rows | rows << 3 | rows >> 3) & kOwn;
}

// Own rows 0..rows-1.
constexpr std::uint64_t row_mask(unsigned rows) {
  return kOwn & ((std::uint64_t{1} << (3 * rows + 4)) - 1);
}

struct Passes {
  BitPlaneDecodeContext& c;
  const std::uint8_t* zero;
  std::uint64_t* columns;
  std::uint32_t* samples;
  std::size_t stride;
  std::uint32_t width, height;
  // What a sample turning significant in a stripe's first row tells the stripe above: nothing
  // in vertically causal mode.
  std::uint64_t above;

  Passes(BitPlaneDecodeContext& ctx, const std::uint8_t* z)
      : c(ctx),
        zero(z),
        columns(ctx.columns.data()),
        samples(ctx.samples.data()),
        stride(ctx.stride),
        width(ctx.width),
        height(ctx.height),
        above(ctx.style.vertically_causal ? 0 : kStripeAbove) {}

  // Marks the sample at bit `sh` + 4 of column word `f` (held by the caller, written to
  // col[0] later) significant and tells the columns beside it and the stripes above and below.
  // Stores whose bits are masked away cost less than a branch on the row.
  [[gnu::always_inline]] static std::uint64_t make_significant(std::uint64_t* col, std::uint64_t f,
                                                               unsigned sh, unsigned negative,
                                                               std::size_t s, std::uint64_t above) {
    const std::uint64_t sign = std::uint64_t{0} - negative;
    const std::uint64_t b = std::uint64_t{8} << sh;
    const std::uint64_t right = b | (b << kSignShift & sign);  // seen from column x + 1
    const std::uint64_t centre = right << 1, left = right << 2;
    col[-1] |= left;
    col[1] |= right;
    col[-std::ptrdiff_t(s) - 1] |= left << 12 & above;
    col[-std::ptrdiff_t(s)] |= centre << 12 & above;
    col[-std::ptrdiff_t(s) + 1] |= right << 12 & above;
    col[s - 1] |= left >> 12 & kStripeBelow;
    col[s] |= centre >> 12 & kStripeBelow;
    col[s + 1] |= right >> 12 & kStripeBelow;
    return f | centre;
  }

  // Refinement and zero-coding decisions: the arithmetic decoder's own branches would
  // mispredict on top of the pass's branch on the outcome (sign and run decisions keep them).
  template <typename Dec>
  [[gnu::always_inline]] static unsigned decode_unbranched(Dec& dec, Context& cx) {
    if constexpr (requires { dec.decode_even(cx); })
      return dec.decode_even(cx);
    else
      return dec.decode(cx);
  }

  template <bool kRaw, typename Dec>
  [[gnu::always_inline]] static unsigned decode_sign(Dec& dec, Context* cx, std::uint64_t f,
                                                     unsigned sh) {
    if constexpr (kRaw) {
      return dec.decode(cx[0]);
    } else {
      const SignEntry e = kSignTable[(f >> sh & 0xAA) | (f >> (sh + kSignShift + 1) & 0x55)];
      return dec.decode(cx[e.label]) ^ e.xor_bit;
    }
  }

  // Row of the sample at bit `sh` + 4: sh / 3 for sh in 0, 3, 6, 9.
  static unsigned row_of(unsigned sh) { return sh * 11 >> 5; }

  // Everything a pass touches is held in locals: stores to the state words and contexts
  // would otherwise force reloads of members (and of the decoder's registers) after each.
  template <bool kRaw, typename Dec>
  TW_PASS_CLONES void significance(Dec& decoder, unsigned p) {
    Dec dec = decoder;
    Context cx[19];
    std::copy_n(c.contexts, 19, cx);
    std::uint32_t* const sm = samples;
    const std::uint8_t* const zt = zero;
    const std::size_t s = stride;
    const std::uint32_t w = width, h = height;
    const std::uint64_t up = above;
    const std::uint32_t bit = p < 31 ? std::uint32_t{1} << p : 0;
    std::uint64_t* col = columns + s + 1;
    for (std::uint32_t y0 = 0; y0 < h; y0 += 4, col += s) {
      const std::uint64_t rows = row_mask(std::min(4u, h - y0));
      // Columns walked by pointer: a column index would live on the stack.
      std::uint32_t* at = sm + std::size_t{y0} * w;
      for (std::uint64_t *q = col, *const end = col + w; q != end; ++q, at += 4) {
        std::uint64_t f = *q;
        // Insignificant samples with a significant neighbour; none is coded yet this plane.
        std::uint64_t m = near_significant(f) & ~f & rows;
        if (!m) continue;
        f |= m << kCodedShift;  // all of them coded in this pass, marked at once
        do {
          const unsigned pos = static_cast<unsigned>(std::countr_zero(m)), sh = pos - 4;
          const unsigned d = decode_unbranched(dec, cx[zt[f >> sh & 0x1FF]]);
          m &= m - 1;
          if (d) {
            const unsigned negative = decode_sign<kRaw>(dec, cx, f, sh);
            at[row_of(sh)] = bit | negative << 31;
            f = make_significant(q, f, sh, negative, s, up);
            // The sample below now has a significant neighbour.
            const std::uint64_t below = std::uint64_t{8} << pos & ~f & rows;
            m |= below;
            f |= below << kCodedShift;
          }
        } while (m);
        *q = f;
      }
    }
    std::copy_n(cx, 19, c.contexts);
    decoder = dec;
  }

  template <typename Dec>
  TW_PASS_CLONES void refinement(Dec& decoder, unsigned p) {
    Dec dec = decoder;
    Context cx[19];
    std::copy_n(c.contexts, 19, cx);
    std::uint32_t* const sm = samples;
    const std::size_t s = stride;
    const std::uint32_t w = width, h = height;
    const std::uint32_t bit = p < 31 ? std::uint32_t{1} << p : 0;
    std::uint64_t* col = columns + s + 1;
    for (std::uint32_t y0 = 0; y0 < h; y0 += 4, col += s) {
      std::uint32_t* at = sm + std::size_t{y0} * w;
      for (std::uint64_t *q = col, *const end = col + w; q != end; ++q, at += 4) {
        std::uint64_t f = *q;
        // Significant samples not coded in this bit-plane.
        std::uint64_t m = f & ~(f >> kCodedShift) & kOwn;
        if (!m) continue;
        const std::uint64_t due = m;
        do {
          const unsigned pos = static_cast<unsigned>(std::countr_zero(m)), sh = pos - 4;
          // 16 once refined, else 15 with a significant neighbour and 14 without.
          const unsigned again = f >> (pos + kRefinedShift) & 1;
          const unsigned near = (f >> sh & 0x1EF) != 0;
          const unsigned label = 14 + (again | near) + again;
          at[row_of(sh)] |= bit & (0u - decode_unbranched(dec, cx[label]));
        } while (m &= m - 1);
        *q = f | due << kRefinedShift;
      }
    }
    std::copy_n(cx, 19, c.contexts);
    c.refined_to = static_cast<std::uint8_t>(std::min<unsigned>(c.refined_to, p));
    decoder = dec;
  }

  // Also clears the coded marks of this bit-plane on the way.
  TW_PASS_CLONES void cleanup(CodeBlockDecoder& decoder, unsigned p) {
    CodeBlockDecoder dec = decoder;
    Context cx[19];
    std::copy_n(c.contexts, 19, cx);
    std::uint32_t* const sm = samples;
    const std::uint8_t* const zt = zero;
    const std::size_t s = stride;
    const std::uint32_t w = width, h = height;
    const std::uint64_t up = above;
    const std::uint32_t bit = p < 31 ? std::uint32_t{1} << p : 0;
    std::uint64_t* col = columns + s + 1;
    for (std::uint32_t y0 = 0; y0 < h; y0 += 4, col += s) {
      const bool full = h - y0 >= 4;
      const std::uint64_t rows = row_mask(std::min(4u, h - y0));
      std::uint32_t* at = sm + std::size_t{y0} * w;
      for (std::uint64_t *q = col, *const end = col + w; q != end; ++q, at += 4) {
        std::uint64_t f = *q;
        std::uint64_t m;
        if (full && !(f & (kSigBits | kCoded))) {
          // Nothing significant around the column and nothing coded: one decision for all four.
          if (!dec.decode(cx[17])) continue;
          unsigned r = dec.decode(cx[18]) << 1;
          r |= dec.decode(cx[18]);
          const unsigned sh = 3 * r;
          const unsigned negative = decode_sign<false>(dec, cx, f, sh);
          at[r] = bit | negative << 31;
          f = make_significant(q, f, sh, negative, s, up);
          m = kOwn & (~std::uint64_t{0} << (sh + 5));
        } else {
          m = ~f & ~(f >> kCodedShift) & rows;
          f &= ~kCoded;
        }
        for (; m; m &= m - 1) {
          const unsigned sh = static_cast<unsigned>(std::countr_zero(m)) - 4;
          if (decode_unbranched(dec, cx[zt[f >> sh & 0x1FF]])) {
            const unsigned negative = decode_sign<false>(dec, cx, f, sh);
            at[row_of(sh)] = bit | negative << 31;
            f = make_significant(q, f, sh, negative, s, up);
          }
        }
        *q = f;
      }
    }
    if (c.style.segmentation_symbols)
      for (int k = 0; k < 4; ++k) dec.decode(cx[18]);
    std::copy_n(cx, 19, c.contexts);
    decoder = dec;
  }

  template <bool kRaw, typename Dec>
  void run(unsigned first, unsigned end, Dec& dec) {
    for (unsigned l = first; l < end; ++l) {
      const unsigned kind = l % 3;
      const int p = int{c.numbps} - 1 - int(l / 3) - (kind != 0 ? 1 : 0);
      const unsigned bit = p < 0 ? 31 : static_cast<unsigned>(p);  // below plane 0: dropped
      if (kind == 1) {
        significance<kRaw>(dec, bit);
      } else if (kind == 2) {
        refinement(dec, bit);
      } else if constexpr (!kRaw) {
        cleanup(dec, bit);
      }
      if (c.style.reset) reset_contexts(c.contexts);
    }
  }
};

}  // namespace

Result<void> decode_code_block(const CodeBlock& cb, SubBandType band, std::uint8_t mb,
                               const CodeBlockStyle& style, BitPlaneDecodeContext& c,
                               const DecompositionStorage& st, bool strict) {
  c.width = cb.rect.width();
  c.height = cb.rect.height();
  c.stride = c.width + 2;
  c.samples.assign(std::size_t{c.width} * ((c.height + 3) & ~3u), 0);
  c.columns.assign(std::size_t{c.stride} * ((c.height + 3) / 4 + 2), 0);
  c.refined_to = 32;
  c.style = style;
  c.band = band;
  reset_contexts(c.contexts);
  if (mb < cb.missing_bit_planes) {
    if (strict) return fail(DecodeError::Kind::Decoding, 3);
    c.numbps = 0;
  } else {
    c.numbps = static_cast<std::uint8_t>(mb - cb.missing_bit_planes);
  }
  c.max_passes = c.numbps == 0 ? 0 : static_cast<std::uint8_t>(std::min(3 * c.numbps - 2, 255));
  if (strict && cb.passes > c.max_passes) return fail(DecodeError::Kind::Decoding, 2);

  c.bytes.clear();
  c.segment_offsets.assign(1, 0);
  c.segment_first_pass.assign(1, 0);
  unsigned running = 0, passes = 0;
  for (std::uint32_t l = cb.layers.start; l < cb.layers.end; ++l) {
    const Range segs = st.layers[l].segments;
    for (std::uint32_t s = segs.start; s < segs.end; ++s) {
      const Segment& seg = st.segments[s];
      if (seg.index != running) {
        c.segment_offsets.push_back(static_cast<std::uint32_t>(c.bytes.size()));
        c.segment_first_pass.push_back(static_cast<std::uint8_t>(passes));
        running = seg.index;
      }
      c.bytes.insert(c.bytes.end(), seg.data.begin(), seg.data.end());
      passes += seg.passes;
    }
  }
  c.segment_offsets.push_back(static_cast<std::uint32_t>(c.bytes.size()));
  c.segment_first_pass.push_back(static_cast<std::uint8_t>(passes));
  if (c.width == 0 || c.height == 0) return {};

  unsigned band_index = band == SubBandType::HighLow ? 1 : band == SubBandType::HighHigh ? 2 : 0;
  Passes run{c, kZeroTables[band_index].data()};
  const unsigned total = std::min<unsigned>(passes, c.max_passes);
  if (!style.bypass && !style.terminate) {
    CodeBlockDecoder dec(c.bytes);
    run.run<false>(0, total, dec);
    return {};
  }
  for (std::size_t k = 0; k + 1 < c.segment_offsets.size(); ++k) {
    const unsigned l = c.segment_first_pass[k];
    const unsigned end = std::min<unsigned>(c.segment_first_pass[k + 1], c.max_passes);
    const std::span<const std::uint8_t> data(c.bytes.data() + c.segment_offsets[k],
                                             c.segment_offsets[k + 1] - c.segment_offsets[k]);
    if (style.bypass && l >= 10 && l % 3 != 0) {
      RawDecoder dec(data);
      run.run<true>(l, end, dec);
    } else {
      CodeBlockDecoder dec(data);
      run.run<false>(l, end, dec);
    }
  }
  return {};
}

}  // namespace tarnwick_jpeg2000::j2c
