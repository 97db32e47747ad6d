// The MQ arithmetic decoder of the bi-level and the wavelet image codecs: probability table,
// decoder registers and one decision per call. Each codec keeps contexts in its own form:
// a wide record (state row and more probable symbol, 32 bits each) or one byte (bit 7 the
// more probable symbol, bits 0-6 the row).
#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>
#include <span>

namespace support::mq {

struct QeRow {
  std::uint32_t qe;
  std::uint8_t nmps;
  std::uint8_t nlps;
  std::uint8_t switch_mps;
};

inline constexpr QeRow kQeTable[47] = {
    {0x5601, 1, 1, 1},   {0x3401, 2, 6, 0},   {0x1801, 3, 9, 0},   {0x0AC1, 4, 12, 0},
    {0x0521, 5, 29, 0},  {0x0221, 38, 33, 0}, {0x5601, 7, 6, 1},   {0x5401, 8, 14, 0},
    {0x4801, 9, 14, 0},  {0x3801, 10, 14, 0}, {0x3001, 11, 17, 0}, {0x2401, 12, 18, 0},
    {0x1C01, 13, 20, 0}, {0x1601, 29, 21, 0}, {0x5601, 15, 14, 1}, {0x5401, 16, 14, 0},
    {0x5101, 17, 15, 0}, {0x4801, 18, 16, 0}, {0x3801, 19, 17, 0}, {0x3401, 20, 18, 0},
    {0x3001, 21, 19, 0}, {0x2801, 22, 19, 0}, {0x2401, 23, 20, 0}, {0x2201, 24, 21, 0},
    {0x1C01, 25, 22, 0}, {0x1801, 26, 23, 0}, {0x1601, 27, 24, 0}, {0x1401, 28, 25, 0},
    {0x1201, 29, 26, 0}, {0x1101, 30, 27, 0}, {0x0AC1, 31, 28, 0}, {0x09C1, 32, 29, 0},
    {0x08A1, 33, 30, 0}, {0x0521, 34, 31, 0}, {0x0441, 35, 32, 0}, {0x02A1, 36, 33, 0},
    {0x0221, 37, 34, 0}, {0x0141, 38, 35, 0}, {0x0111, 39, 36, 0}, {0x0085, 40, 37, 0},
    {0x0049, 41, 38, 0}, {0x0025, 42, 39, 0}, {0x0015, 43, 40, 0}, {0x0009, 44, 41, 0},
    {0x0005, 45, 42, 0}, {0x0001, 45, 43, 0}, {0x5601, 46, 46, 0},
};

// A context as a wide record; every context starts at row 0 with symbol 0.
struct WideContext {
  std::uint32_t i = 0;    // row of kQeTable
  std::uint32_t mps = 0;  // more probable symbol
};

class Decoder {
 public:
  // INITDEC. Empty data, and data that starts at a marker, decode as if 0xFF bytes followed.
  explicit Decoder(std::span<const std::uint8_t> data)
      : data_(data.data()),
        len_(static_cast<std::uint32_t>(std::min<std::size_t>(data.size(), UINT32_MAX))) {
    c_ = static_cast<std::uint32_t>((len_ > 0 ? data_[0] : 0xFF) ^ 0xFF) << 16;
    byte_in();
    c_ <<= 7;
    ct_ -= 7;
    a_ = 0x8000;
    past_end_ = 0;  // counted from the first decision on
  }

  // DECODE: one decision with `cx`, updating it. The most frequent case, the more probable
  // symbol with A still at or above 0x8000, changes only A and leaves the context untouched.
  template <class Context>
  [[gnu::always_inline]] inline unsigned decode(Context& cx) {
    const unsigned mps = mps_of(cx);
    const QeRow& row = kQeTable[index_of(cx)];
    const std::uint32_t qe = row.qe;
    a_ -= qe;
    unsigned d;
    if ((c_ >> 16) < a_) {
      if (a_ & 0x8000) return mps;
      if (a_ < qe) {
        d = 1 - mps;
        store(cx, row.nlps, row.switch_mps ? d : mps);
      } else {
        d = mps;
        store(cx, row.nmps, mps);
      }
    } else {
      c_ -= a_ << 16;
      if (a_ < qe) {
        d = mps;
        store(cx, row.nmps, mps);
      } else {
        d = 1 - mps;
        store(cx, row.nlps, row.switch_mps ? d : mps);
      }
      a_ = qe;
    }
    renormalize();
    return d;
  }

  // Takes up to `n` decisions with `cx` at once, as many as would each be the more probable
  // symbol with A still at or above 0x8000: only A changes, by Qe a decision. Returns how many
  // were taken; when fewer than `n`, the next one needs the full DECODE.
  template <class Context>
  [[gnu::always_inline]] inline std::uint32_t take_mps_run(const Context& cx, std::uint32_t n) {
    // A falls by Qe a decision, and C stays below A: the last decision of a run decides it.
    const std::uint32_t floor = std::max<std::uint32_t>(0x8000, (c_ >> 16) + 1);
    if (a_ < floor) return 0;
    const std::uint32_t qe = kQeTable[index_of(cx)].qe;
    const std::uint32_t room = a_ - floor;
    const std::uint32_t taken = std::uint64_t{qe} * n <= room ? n : room / qe;  // Qe is never 0
    a_ -= taken * qe;
    return taken;
  }

  std::uint32_t c() const { return c_; }
  std::uint32_t a() const { return a_; }
  std::uint32_t bp() const { return bp_; }
  std::uint32_t ct() const { return ct_; }
  // Bytes supplied past the end of the data (or after a marker) so far; decoding loops
  // whose length the data does not bound stop on it.
  std::uint64_t past_end() const { return past_end_; }

 private:
  static unsigned index_of(const WideContext& cx) { return cx.i; }
  static unsigned mps_of(const WideContext& cx) { return cx.mps; }
  static void store(WideContext& cx, unsigned index, unsigned mps) {
    cx.i = index;
    cx.mps = mps;
  }
  static unsigned index_of(std::uint8_t cx) { return cx & 0x7Fu; }
  static unsigned mps_of(std::uint8_t cx) { return cx >> 7; }
  static void store(std::uint8_t& cx, unsigned index, unsigned mps) {
    cx = static_cast<std::uint8_t>(mps << 7 | index);
  }

  // BYTEIN; past the end, and at a marker, it supplies what a 0xFF byte would.
  void byte_in() {
    if (bp_ < len_ && data_[bp_] != 0xFF) {
      ++bp_;
      if (bp_ < len_) c_ += 0xFF00 - (std::uint32_t{data_[bp_]} << 8);
      ct_ = 8;
    } else if (std::uint64_t{bp_} + 1 < len_ && data_[bp_ + 1] <= 0x8F) {
      ++bp_;
      c_ += 0xFE00 - (std::uint32_t{data_[bp_]} << 9);
      ct_ = 7;
    } else {
      ct_ = 8;
      ++past_end_;
    }
  }

  // Shifts A up to 0x8000 or more, as many bits at a time as C holds.
  void renormalize() {
    do {
      if (ct_ == 0) byte_in();
      const unsigned zeros = static_cast<unsigned>(std::countl_zero(a_)) - 16;
      const unsigned n = zeros < ct_ ? zeros : ct_;
      a_ <<= n;
      c_ <<= n;
      ct_ -= n;
    } while (a_ < 0x8000);
  }

  const std::uint8_t* data_;
  std::uint32_t len_;
  std::uint32_t c_ = 0;
  std::uint32_t a_ = 0;
  std::uint32_t bp_ = 0;
  std::uint32_t ct_ = 0;
  std::uint64_t past_end_ = 0;
};

}  // namespace support::mq
