#include "sokel-jpeg2000/j2c/bitplane.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#include "sokel-jpeg2000/j2c/arithmetic_decoder.hpp"

namespace tarnwick_jpeg2000::j2c {

namespace {

// Neighbour bits as seen from a sample.
constexpr std::uint8_t kBelow = 0x01, kBelowRight = 0x02, kRight = 0x04, kBelowLeft = 0x08,
                       kLeft = 0x10, kAboveRight = 0x20, kAbove = 0x40, kAboveLeft = 0x80;

using ZeroTable = std::array<std::uint8_t, 256>;

constexpr std::uint8_t zero_label(unsigned h, unsigned v, unsigned d) {
  if (h == 2) return 8;
  if (h == 1) return v >= 1 ? 7 : (d >= 1 ? 6 : 5);
  if (v == 2) return 4;
  if (v == 1) return 3;
  return d >= 2 ? 2 : static_cast<std::uint8_t>(d);
}

constexpr ZeroTable make_zero_table(int kind) {
  ZeroTable t{};
  for (unsigned b = 0; b < 256; ++b) {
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

// Index: pairs (below, right, left, above) at bits 0, 2, 4, 6; low bit positive, high negative.
constexpr std::array<SignEntry, 256> make_sign_table() {
  std::array<SignEntry, 256> t{};
  for (unsigned i = 0; i < 256; ++i) {
    int contrib[4];
    bool ok = true;
    for (int k = 0; k < 4; ++k) {
      const unsigned pair = i >> (2 * k) & 3;
      if (pair == 3) ok = false;
      contrib[k] = pair == 1 ? 1 : pair == 2 ? -1 : 0;
    }
    if (!ok) continue;
    const int h = std::clamp(contrib[1] + contrib[2], -1, 1);
    const int v = std::clamp(contrib[0] + contrib[3], -1, 1);
    std::uint8_t label, x = 0;
    if (h == 1)
      label = static_cast<std::uint8_t>(v == 1 ? 13 : v == 0 ? 12 : 11);
    else if (h == 0)
      label = static_cast<std::uint8_t>(v == 0 ? 9 : 10), x = v == -1;
    else
      label = static_cast<std::uint8_t>(v == 1 ? 11 : v == 0 ? 12 : 13), x = 1;
    if (h == 0 && v == 1) x = 0;
    t[i] = {label, x};
  }
  return t;
}

constexpr std::array<SignEntry, 256> kSignTable = make_sign_table();

void reset_contexts(std::uint8_t* cx) {
  std::memset(cx, 0, 19);
  cx[0] = 4;
  cx[17] = 3;
  cx[18] = 46;
}

class RawDecoder {
 public:
  explicit RawDecoder(std::span<const std::uint8_t> d) : data_(d) {}
  unsigned decode(std::uint8_t&) {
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

// State-word bits (see BitPlaneDecodeContext).
constexpr std::uint32_t kSignificant = 0x100, kRefined = 0x200, kCoded = 0x400;
constexpr std::uint32_t kNeighbours = 0xFF;
// Sign pairs as seen from the neighbour: positive bit, negative bit one above.
constexpr std::uint32_t kSignBelow = 1u << 16, kSignRight = 1u << 18, kSignLeft = 1u << 20,
                        kSignAbove = 1u << 22;

struct Passes {
  BitPlaneDecodeContext& c;
  const std::uint8_t* zero;
  std::uint32_t* flags;
  std::uint32_t* samples;
  std::size_t stride;
  std::uint32_t width, height;
  bool causal;

  Passes(BitPlaneDecodeContext& ctx, const std::uint8_t* z)
      : c(ctx),
        zero(z),
        flags(ctx.flags.data()),
        samples(ctx.samples.data()),
        stride(ctx.stride),
        width(ctx.width),
        height(ctx.height),
        causal(ctx.style.vertically_causal) {}

  // Marks sample i (row y) significant and tells its neighbours. In vertically causal mode
  // the last row of the stripe above never sees this row.
  [[gnu::always_inline]] static void make_significant(std::uint32_t* f, std::uint32_t* samples,
                                                      std::size_t s, bool causal, std::size_t i,
                                                      std::uint32_t y, unsigned negative,
                                                      unsigned p) {
    f[i] |= kSignificant | std::uint32_t{p} << kPlaneShift;
    if (negative) samples[i] |= 0x80000000u;
    if (!causal || (y & 3) != 0) {
      f[i - s] |= kBelow | kSignBelow << negative;
      f[i - s - 1] |= kBelowRight;
      f[i - s + 1] |= kBelowLeft;
    }
    f[i - 1] |= kRight | kSignRight << negative;
    f[i + 1] |= kLeft | kSignLeft << negative;
    f[i + s] |= kAbove | kSignAbove << negative;
    f[i + s - 1] |= kAboveRight;
    f[i + s + 1] |= kAboveLeft;
  }

  template <typename Dec>
  [[gnu::always_inline]] static unsigned decode_refinement(Dec& dec, std::uint8_t& cx) {
    if constexpr (requires { dec.decode_even(cx); })
      return dec.decode_even(cx);
    else
      return dec.decode(cx);
  }

  template <bool kRaw, typename Dec>
  [[gnu::always_inline]] static unsigned decode_sign(Dec& dec, std::uint8_t* cx, std::uint32_t f) {
    if constexpr (kRaw) {
      return dec.decode(cx[0]);
    } else {
      const SignEntry e = kSignTable[f >> 16 & 0xFF];
      return dec.decode(cx[e.label]) ^ e.xor_bit;
    }
  }

  // The decoder is worked on as a local copy so that its registers are not reloaded after
  // every store to the state words.
  // Everything a pass touches is held in locals: stores to the state words and contexts
  // would otherwise force reloads of members (and of the decoder's registers) after each.
  template <bool kRaw, typename Dec>
  void significance(Dec& decoder, unsigned p) {
    Dec dec = decoder;
    std::uint8_t cx[19];
    std::memcpy(cx, c.contexts, 19);
    std::uint32_t* const fl = flags;
    std::uint32_t* const sm = samples;
    const std::uint8_t* const zt = zero;
    const std::size_t s = stride;
    const std::uint32_t w = width, h = height;
    const bool vc = causal;
    const std::uint32_t bit = p < 31 ? std::uint32_t{1} << p : 0;
    for (std::uint32_t y0 = 0; y0 < h; y0 += 4) {
      const unsigned rows = std::min(4u, h - y0), row_mask = (1u << rows) - 1;
      for (std::uint32_t x = 0; x < w; ++x) {
        const std::size_t i0 = (y0 + 1) * s + x + 1;
        // The column's samples to code as bits, so that columns and samples with nothing
        // to code cost no branch each.
        unsigned m = 0;
        for (unsigned k = 0; k < rows; ++k) {
          const std::uint32_t f = fl[i0 + k * s];
          m |= unsigned((f & kNeighbours) != 0 && !(f & kSignificant)) << k;
        }
        while (m) {
          const unsigned k = static_cast<unsigned>(std::countr_zero(m));
          const std::size_t i = i0 + k * s;
          const std::uint32_t f = fl[i];
          const unsigned d = dec.decode(cx[zt[f & kNeighbours]]);
          fl[i] = f | kCoded;
          if (d) {
            sm[i] |= bit;
            make_significant(fl, sm, s, vc, i, y0 + k, decode_sign<kRaw>(dec, cx, f), p);
            // The sample below now has a neighbour: it is to code unless significant.
            m = ((m & (m - 1)) | unsigned(!(fl[i + s] & kSignificant)) << (k + 1)) & row_mask;
          } else {
            m &= m - 1;
          }
        }
      }
    }
    std::memcpy(c.contexts, cx, 19);
    decoder = dec;
  }

  template <typename Dec>
  void refinement(Dec& decoder, unsigned p) {
    Dec dec = decoder;
    std::uint8_t cx[19];
    std::memcpy(cx, c.contexts, 19);
    std::uint32_t* const fl = flags;
    std::uint32_t* const sm = samples;
    const std::size_t s = stride;
    const std::uint32_t w = width, h = height;
    const std::uint32_t bit = p < 31 ? std::uint32_t{1} << p : 0;
    for (std::uint32_t y0 = 0; y0 < h; y0 += 4) {
      const unsigned rows = std::min(4u, h - y0);
      for (std::uint32_t x = 0; x < w; ++x) {
        const std::size_t i0 = (y0 + 1) * s + x + 1;
        unsigned m = 0;
        for (unsigned k = 0; k < rows; ++k)
          m |= unsigned((fl[i0 + k * s] & (kSignificant | kCoded)) == kSignificant) << k;
        for (; m; m &= m - 1) {
          const std::size_t i = i0 + static_cast<unsigned>(std::countr_zero(m)) * s;
          const std::uint32_t f = fl[i];
          // 16 once refined, else 15 with a significant neighbour and 14 without.
          const unsigned again = (f & kRefined) != 0;
          const unsigned label = 14 + (again | ((f & kNeighbours) != 0)) + again;
          sm[i] |= bit & (0u - decode_refinement(dec, cx[label]));
          fl[i] = f | kRefined;
        }
      }
    }
    std::memcpy(c.contexts, cx, 19);
    c.refined_to = static_cast<std::uint8_t>(std::min<unsigned>(c.refined_to, p));
    decoder = dec;
  }

  // Also clears the coded marks of this bit-plane on the way.
  void cleanup(CodeBlockDecoder& decoder, unsigned p) {
    CodeBlockDecoder dec = decoder;
    std::uint8_t cx[19];
    std::memcpy(cx, c.contexts, 19);
    std::uint32_t* const fl = flags;
    std::uint32_t* const sm = samples;
    const std::uint8_t* const zt = zero;
    const std::size_t s = stride;
    const std::uint32_t w = width, h = height;
    const bool vc = causal;
    const std::uint32_t bit = p < 31 ? std::uint32_t{1} << p : 0;
    for (std::uint32_t y0 = 0; y0 < h; y0 += 4) {
      const std::uint32_t y1 = std::min(y0 + 4, h);
      for (std::uint32_t x = 0; x < w; ++x) {
        const std::size_t i0 = (y0 + 1) * s + x + 1;
        unsigned k = 0;
        if (y1 - y0 == 4 && !((fl[i0] | fl[i0 + s] | fl[i0 + 2 * s] | fl[i0 + 3 * s]) &
                              (kSignificant | kCoded | kNeighbours))) {
          if (!dec.decode(cx[17])) continue;
          unsigned r = dec.decode(cx[18]) << 1;
          r |= dec.decode(cx[18]);
          const std::size_t j = i0 + r * s;
          sm[j] |= bit;
          make_significant(fl, sm, s, vc, j, y0 + r, decode_sign<false>(dec, cx, fl[j]), p);
          k = r + 1;
        }
        // Samples not yet coded in this bit-plane as bits; the coded marks go on the way.
        unsigned m = 0;
        for (unsigned q = k; q < y1 - y0; ++q) {
          const std::uint32_t f = fl[i0 + q * s];
          m |= unsigned(!(f & (kSignificant | kCoded))) << q;
          fl[i0 + q * s] = f & ~kCoded;
        }
        for (; m; m &= m - 1) {
          const unsigned q = static_cast<unsigned>(std::countr_zero(m));
          const std::size_t i = i0 + q * s;
          const std::uint32_t f = fl[i];
          if (dec.decode(cx[zt[f & kNeighbours]])) {
            sm[i] |= bit;
            make_significant(fl, sm, s, vc, i, y0 + q, decode_sign<false>(dec, cx, f), p);
          }
        }
      }
    }
    if (c.style.segmentation_symbols)
      for (int k = 0; k < 4; ++k) dec.decode(cx[18]);
    std::memcpy(c.contexts, cx, 19);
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
  const std::size_t n = std::size_t{c.stride} * (c.height + 2);
  c.samples.assign(n, 0);
  c.flags.assign(n, 0);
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
