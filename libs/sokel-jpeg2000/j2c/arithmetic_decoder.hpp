// MQ arithmetic decoder of code-block data.
#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <span>

#include "support/mq_decoder.hpp"

namespace tarnwick_jpeg2000::j2c {

using QeRow = support::mq::QeRow;
inline constexpr const auto& QE_TABLE = support::mq::kQeTable;
using ArithmeticDecoder = support::mq::Decoder;

// A code-block context: bits 0-6 the state row, bit 7 the more probable symbol, bits 16-31
// the row's Qe, so that a decision has its probability with one load rather than two in turn.
using Context = std::uint32_t;

constexpr Context context_word(unsigned row, unsigned mps) {
  return QE_TABLE[row].qe << 16 | mps << 7 | row;
}

// The word a context takes after a decision, indexed by its low 8 bits (state row and more
// probable symbol) times 4, plus 2 when A was renormalised and 1 for the less probable symbol:
// one load in place of choosing between the two successors and merging the symbol bit.
constexpr std::array<Context, 1024> make_transitions() {
  std::array<Context, 1024> t{};
  for (unsigned row = 0; row < 47; ++row)
    for (unsigned mps = 0; mps < 2; ++mps) {
      Context* e = &t[(mps << 7 | row) * 4];
      e[0] = e[1] = context_word(row, mps);
      e[2] = context_word(QE_TABLE[row].nmps, mps);
      e[3] = context_word(QE_TABLE[row].nlps, mps ^ QE_TABLE[row].switch_mps);
    }
  return t;
}

inline constexpr std::array<Context, 1024> kTransitions = make_transitions();

// The same decisions as ArithmeticDecoder, with C widened to 64 bits: its top 16 bits are the
// register's C high half and up to 48 bits of data wait below them, so that renormalisation
// is one shift and bytes come in several at a time rather than inside its loop. Past the end
// and at a marker it reads as if 0xFF bytes followed, as ArithmeticDecoder does; code-block
// passes are bounded by their count, so nothing here counts those bytes.
class CodeBlockDecoder {
 public:
  explicit CodeBlockDecoder(std::span<const std::uint8_t> data)
      : data_(data.data()),
        len_(data.size() < UINT32_MAX ? static_cast<std::uint32_t>(data.size()) : UINT32_MAX) {
    c_ = std::uint64_t{static_cast<std::uint8_t>((len_ > 0 ? data_[0] : 0xFF) ^ 0xFF)} << 48;
    fill();
    c_ <<= 7;
    ct_ -= 7;
    a_ = 0x8000;
  }

  [[gnu::always_inline]] inline unsigned decode(Context& cx) {
    const Context c = cx;
    const unsigned mps = c >> 7 & 1;
    const std::uint32_t qe = c >> 16;
    a_ -= qe;
    unsigned d;
    if ((c_ >> 48) < a_) {
      if (a_ & 0x8000) return mps;
      const unsigned lps = a_ < qe;
      d = mps ^ lps;
      cx = kTransitions[(c & 0xFFu) * 4 + 2 + lps];
    } else {
      c_ -= std::uint64_t{a_} << 48;
      const unsigned lps = a_ >= qe;
      d = mps ^ lps;
      cx = kTransitions[(c & 0xFFu) * 4 + 2 + lps];
      a_ = qe;
    }
    // A is at least 1, so at most 15 bits go; at least 16 wait.
    const unsigned n = static_cast<unsigned>(std::countl_zero(a_)) - 16;
    a_ <<= n;
    c_ <<= n;
    ct_ -= n;
    if (ct_ < 16) [[unlikely]]
      fill();
    return d;
  }

  // The same decision without a branch on its outcome, for contexts whose symbols are close
  // to even (refinement), where the branches above mispredict most of the time, and for
  // decisions the caller branches on anyway (zero coding), where they would mispredict
  // twice.
  [[gnu::always_inline]] inline unsigned decode_even(Context& cx) {
    const Context c = cx;
    const std::uint32_t mps = c >> 7 & 1;
    const std::uint32_t qe = c >> 16;
    const std::uint32_t a = a_ - qe;
    // Masks rather than conditionals, which the compiler would turn back into branches; one
    // comparison for both widths.
    const std::uint32_t upper = (c_ >> 48) >= a;  // upper interval
    const std::uint64_t upper_mask = std::uint64_t{0} - upper;
    // Lower interval: the more probable symbol unless the exchange swaps it, and the same
    // inverted in the upper one.
    const std::uint32_t is_lps = upper ^ (a < qe);
    const std::uint32_t an = a ^ ((a ^ qe) & static_cast<std::uint32_t>(upper_mask));
    c_ -= (std::uint64_t{a} << 48) & upper_mask;
    // Unchanged when no renormalisation is due; A is below 0x8000 in the upper interval.
    const std::uint32_t renorm = an < 0x8000u;
    cx = kTransitions[(c & 0xFFu) * 4 + renorm * 2 + is_lps];
    // AN is at least 1; zero bits when no renormalisation is due.
    const unsigned n = static_cast<unsigned>(__builtin_clz(an)) - 16;
    a_ = an << n;
    c_ <<= n;
    ct_ -= n;
    if (ct_ < 16) [[unlikely]]
      fill();
    return mps ^ is_lps;
  }

  // What refilling changes, passed and returned by value: a decoder held in locals by the
  // coding passes then stays in registers, which a pointer to it would not.
  struct Bits {
    std::uint64_t c;
    std::uint32_t bp, ct;
  };

  // Bytes in as ArithmeticDecoder's BYTEIN takes them, each placed below the bits waiting,
  // until no further byte fits. A stuffed byte brings 7 bits; a borrow it causes runs up
  // through the waiting bits as it would have once they reached the top.
  [[gnu::noinline]] static Bits refill(const std::uint8_t* data, std::uint32_t len, Bits b) {
    while (b.ct <= 40) {
      std::uint64_t v = 0;
      unsigned bits = 8;
      if (b.bp < len && data[b.bp] != 0xFF) {
        ++b.bp;
        if (b.bp < len) v = 0xFFu - data[b.bp];
      } else if (std::uint64_t{b.bp} + 1 < len && data[b.bp + 1] <= 0x8F) {
        ++b.bp;
        v = std::uint64_t{0x7F} - data[b.bp];  // wraps for 0x80-0x8F: the borrow
        bits = 7;
      }
      b.c += v << (48 - b.ct - bits);
      b.ct += bits;
    }
    return b;
  }

  void fill() {
    const Bits b = refill(data_, len_, {c_, bp_, ct_});
    c_ = b.c, bp_ = b.bp, ct_ = b.ct;
  }

  const std::uint8_t* data_;
  std::uint32_t len_;
  std::uint32_t bp_ = 0;
  std::uint64_t c_ = 0;
  std::uint32_t a_ = 0;
  std::uint32_t ct_ = 0;
};

}  // namespace tarnwick_jpeg2000::j2c
