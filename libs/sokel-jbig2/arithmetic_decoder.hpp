// The MQ arithmetic decoder: one decision per call against a caller-owned context.
#pragma once

#include <algorithm>
#include <cstdint>
#include <span>

#include "support/mq_decoder.hpp"

namespace tarnwick_jbig2 {

// Contexts are wide records (state row `i`, `mps`): retained contexts keep this form.
using ContextState = support::mq::WideContext;
using QeRow = support::mq::QeRow;
inline constexpr const auto& QE_TABLE = support::mq::kQeTable;

// Bytes past the end after which a loop that only the decoded values end gives up.
inline constexpr std::uint64_t kMaxPastEnd = 1u << 12;

// Once the data is spent, padding decodes with adapted contexts at almost no
// input per pixel, so the byte count above barely moves. Region loops allow
// a few bytes' slack past the end (encoders may leave out trailing fill), then
// this many pixels more, and abandon the rest.
inline constexpr std::uint64_t kPastEndSlack = 16;
inline constexpr std::uint64_t kMaxPixelsPastEnd = std::uint64_t{1} << 24;
// Loops of values rather than pixels (height classes, export runs, text instances) draw on
// the same budget, each value as much as a row of this many pixels: in padding a value
// costs no input either, and an integer takes up to 35 decisions.
inline constexpr std::uint64_t kPaddingPixelsPerValue = 64;

class ArithmeticDecoder : public support::mq::Decoder {
 public:
  explicit ArithmeticDecoder(std::span<const std::uint8_t> data)
      : support::mq::Decoder(data), size_(data.size()) {}

  // DECODE: one decision with `cx`, updating it.
  template <class Context>
  [[gnu::always_inline]] inline std::uint32_t decode_bit(Context& cx) {
    return decode(cx);
  }

  // Charges a row of `pixels` about to be decoded; false once the padding budget is spent.
  // The budget belongs to the data, not to one region: every bitmap read from it (the
  // symbols of a dictionary, the planes of a grey-scale image) draws on the same count.
  bool charge_row(std::uint64_t pixels) {
    if (past_end() <= kPastEndSlack) return true;
    padding_pixels_ += std::max<std::uint64_t>(pixels, 1);
    return padding_pixels_ <= kMaxPixelsPastEnd;
  }
  // Charges a value about to be decoded by a loop that only the decoded values end; false
  // once the padding budget is spent.
  bool charge_value() { return charge_row(kPaddingPixelsPerValue); }
  // True once `charge_row` has refused a row: what is decoded from here on is padding only.
  bool spent() const { return padding_pixels_ > kMaxPixelsPastEnd; }

  // Most decisions the rest of the data (with the slack and the padding budget) can give:
  // a decision that takes no bit lowers A by at least 1, from below 2^16 to no less than
  // 2^15. A bitmap of more pixels, one row aside, would be left partly blank.
  std::uint64_t decodable_pixels() const {
    const std::uint64_t bytes = (size_ > bp() ? size_ - bp() : 0) + kPastEndSlack + 4;
    return bytes * 8 * 0x8000 + kMaxPixelsPastEnd;
  }

 private:
  std::uint64_t size_;
  std::uint64_t padding_pixels_ = 0;
};

}  // namespace tarnwick_jbig2
