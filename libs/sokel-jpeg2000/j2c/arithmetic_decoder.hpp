// MQ arithmetic decoder of code-block data; contexts are one byte each (bit 7 the more
// probable symbol, bits 0-6 the state row).
#pragma once

#include "support/mq_decoder.hpp"

namespace tarnwick_jpeg2000::j2c {

using QeRow = support::mq::QeRow;
inline constexpr const auto& QE_TABLE = support::mq::kQeTable;
using ArithmeticDecoder = support::mq::Decoder;

}  // namespace tarnwick_jpeg2000::j2c
