// Content bytes as operations together with where each lies, for edits that
// change some bytes and keep the others as they stand.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "mardo/content.hpp"

namespace tarnwick_mardo {

// The operands no operator follows at the end of content bytes, and the
// offset the first of them starts at (the bytes' size when an operator ends
// them): what a reader drops, which whoever answers for the bytes' text must
// still read as data.
struct DroppedOperands {
  std::size_t offset = 0;
  std::vector<Object> operands;
};

// The operations of `bytes`, each with its span: from its first operand (or
// its operator, "BI" for an inline image) to past its operator ("EI"). The
// operands no operator follows at the end are dropped, as with
// TrailingOperands::Drop, and reported.
struct ContentSpans {
  std::vector<Operation> operations;
  std::vector<std::pair<std::size_t, std::size_t>> spans;
  DroppedOperands dropped;
};
Result<ContentSpans> decode_with_spans(std::span<const std::uint8_t> bytes);

}  // namespace tarnwick_mardo
