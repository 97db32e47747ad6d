// MQ arithmetic decoder of code-block data (software-conventions form).
#pragma once

#include <bit>
#include <cstdint>
#include <span>

namespace tarnwick_jpeg2000::j2c {

struct QeRow {
  std::uint32_t qe;
  std::uint8_t nmps, nlps, sw;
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

// Context state byte: bit 7 the MPS, bits 0-6 the row of QE_TABLE.
class ArithmeticDecoder {
 public:
  explicit ArithmeticDecoder(std::span<const std::uint8_t> data)
      : data_(data.data()), len_(static_cast<std::uint32_t>(data.size())) {
    c_ = static_cast<std::uint32_t>((len_ > 0 ? data_[0] : 0xFF) ^ 0xFF) << 16;
    byte_in();
    c_ <<= 7;
    ct_ -= 7;
    a_ = 0x8000;
  }

  unsigned decode(std::uint8_t& cx) {
    const QeRow& row = QE_TABLE[cx & 0x7F];
    const unsigned mps = cx >> 7;
    unsigned d;
    a_ -= row.qe;
    if ((c_ >> 16) >= a_) {
      c_ -= a_ << 16;
      if (a_ < row.qe) {
        d = mps;
        cx = static_cast<std::uint8_t>(mps << 7 | row.nmps);
      } else {
        d = 1 - mps;
        cx = static_cast<std::uint8_t>((row.sw ? d : mps) << 7 | row.nlps);
      }
      a_ = row.qe;
      renormalize();
    } else if (a_ >= 0x8000) {
      d = mps;
    } else {
      if (a_ < row.qe) {
        d = 1 - mps;
        cx = static_cast<std::uint8_t>((row.sw ? d : mps) << 7 | row.nlps);
      } else {
        d = mps;
        cx = static_cast<std::uint8_t>(mps << 7 | row.nmps);
      }
      renormalize();
    }
    return d;
  }

  std::uint32_t c() const { return c_; }
  std::uint32_t a() const { return a_; }
  std::uint32_t bp() const { return bp_; }
  std::uint32_t ct() const { return ct_; }

 private:
  void byte_in() {
    if (bp_ < len_ && data_[bp_] != 0xFF) {
      ++bp_;
      if (bp_ < len_) c_ += 0xFF00 - (std::uint32_t{data_[bp_]} << 8);
      ct_ = 8;
    } else if (bp_ + 1 < len_ && data_[bp_ + 1] <= 0x8F) {
      ++bp_;
      c_ += 0xFE00 - (std::uint32_t{data_[bp_]} << 9);
      ct_ = 7;
    } else {
      ct_ = 8;
    }
  }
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
};

}  // namespace tarnwick_jpeg2000::j2c
