// The MQ arithmetic decoder: one decision per call against a caller-owned context.
#pragma once

#include <cstdint>
#include <span>

#include "support/mq_decoder.hpp"

namespace tarnwick_jbig2 {

// Contexts are wide records (state row `i`, `mps`): retained contexts keep this form.
using ContextState = support::mq::WideContext;
using QeRow = support::mq::QeRow;
inline constexpr const auto& QE_TABLE = support::mq::kQeTable;

class ArithmeticDecoder : public support::mq::Decoder {
 public:
  using support::mq::Decoder::Decoder;

  // DECODE: one decision with `cx`, updating it.
  [[gnu::always_inline]] inline std::uint32_t decode_bit(ContextState& cx) { return decode(cx); }
};

// Bytes past the end after which a loop that only the decoded values end gives up.
inline constexpr std::uint64_t kMaxPastEnd = 1u << 12;

// Once the data is spent, padding decodes with adapted contexts at almost no
// input per pixel, so the byte count above barely moves. Region loops allow
// a few bytes' slack past the end (encoders may leave out trailing fill), then
// this many pixels more, and abandon the rest.
inline constexpr std::uint64_t kPastEndSlack = 16;
inline constexpr std::uint64_t kMaxPixelsPastEnd = std::uint64_t{1} << 24;

}  // namespace tarnwick_jbig2
