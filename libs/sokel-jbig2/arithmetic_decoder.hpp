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

}  // namespace tarnwick_jbig2
