// The MQ arithmetic decoder: one decision per call against a caller-owned context.
#pragma once

#include <cstdint>
#include <span>

namespace tarnwick_jbig2 {

struct ContextState {
  std::uint32_t i = 0;    // row of QE_TABLE
  std::uint32_t mps = 0;  // more probable symbol
};

struct QeRow {
  std::uint32_t qe;
  std::uint32_t nmps;
  std::uint32_t nlps;
  std::uint8_t switch_mps;
};

inline constexpr QeRow QE_TABLE[47] = {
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

class ArithmeticDecoder {
 public:
  // INITDEC.
  explicit ArithmeticDecoder(std::span<const std::uint8_t> data) : data_(data) {
    const std::size_t n = data.size();
    a_ = 0x8000;
    if (n == 0) {
      c_ = 0;
      bp_ = 0;
      ct_ = 1;
    } else if (data[0] != 0xFF) {
      c_ = (std::uint32_t{data[0]} ^ 0xFF) << 16;
      if (n > 1) c_ += 0xFF00 - (std::uint32_t{data[1]} << 8);
      bp_ = 1;
      ct_ = 1;
    } else if (n > 1 && data[1] <= 0x8F) {
      c_ = 0xFE00 - (std::uint32_t{data[1]} << 9);
      bp_ = 1;
      ct_ = 0;
    } else {
      c_ = 0;
      bp_ = 0;
      ct_ = 1;
    }
    c_ <<= 7;
  }

  // DECODE: one decision with `cx`, updating it.
  [[gnu::always_inline]] inline std::uint32_t decode_bit(ContextState& cx) {
    const QeRow& row = QE_TABLE[cx.i];
    const std::uint32_t qe = row.qe;
    a_ -= qe;
    std::uint32_t d;
    if ((c_ >> 16) < a_) {
      if (a_ & 0x8000) return cx.mps;
      if (a_ < qe) {
        d = 1 - cx.mps;
        if (row.switch_mps) cx.mps = 1 - cx.mps;
        cx.i = row.nlps;
      } else {
        d = cx.mps;
        cx.i = row.nmps;
      }
    } else {
      c_ -= a_ << 16;
      if (a_ < qe) {
        d = cx.mps;
        cx.i = row.nmps;
      } else {
        d = 1 - cx.mps;
        if (row.switch_mps) cx.mps = 1 - cx.mps;
        cx.i = row.nlps;
      }
      a_ = qe;
    }
    do {
      if (ct_ == 0) byte_in();
      a_ <<= 1;
      c_ <<= 1;
      --ct_;
    } while ((a_ & 0x8000) == 0);
    return d;
  }

  std::uint32_t c() const { return c_; }
  std::uint32_t a() const { return a_; }
  std::uint32_t bp() const { return bp_; }
  std::uint32_t ct() const { return ct_; }
  // Bytes supplied past the end of the data (or after a marker) so far; decoding loops
  // whose length the data does not bound stop on it.
  std::uint64_t past_end() const { return past_end_; }

 private:
  // BYTEIN; past the end, and at a marker, it supplies what a 0xFF byte would.
  void byte_in() {
    const std::size_t n = data_.size();
    if (bp_ < n && data_[bp_] != 0xFF) {
      ++bp_;
      if (bp_ < n) c_ += 0xFF00 - (std::uint32_t{data_[bp_]} << 8);
      ct_ = 8;
    } else if (std::size_t{bp_} + 1 < n && data_[bp_ + 1] <= 0x8F) {
      ++bp_;
      c_ += 0xFE00 - (std::uint32_t{data_[bp_]} << 9);
      ct_ = 7;
    } else {
      ct_ = 8;
      ++past_end_;
    }
  }

  std::span<const std::uint8_t> data_;
  std::uint32_t c_ = 0;
  std::uint32_t a_ = 0;
  std::uint32_t bp_ = 0;
  std::uint32_t ct_ = 0;
  std::uint64_t past_end_ = 0;
};

// Bytes past the end after which a loop that only the decoded values end gives up.
inline constexpr std::uint64_t kMaxPastEnd = 1u << 12;

}  // namespace tarnwick_jbig2
