// CIDSet bit maps: CID c is present when byte c / 8 exists and its bit of
// value 2^(7 - c mod 8) is set (the first byte's high bit is CID 0).
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>

#include "pdf-syntax/object/object.hpp"

namespace pdf_compliance::check {

inline bool cidset_has(std::span<const uint8_t> bits, uint32_t cid) {
  const size_t byte = cid / 8;
  return byte < bits.size() && (bits[byte] >> (7 - cid % 8) & 1) != 0;
}

inline bool all_zero(std::span<const uint8_t> b) {
  return std::all_of(b.begin(), b.end(), [](uint8_t c) { return c == 0; });
}

// The first CID that a list entry of /W ("c [w1 w2 ...]") gives a non-zero
// width, `in_program` says the font program has, and `bits` lacks; CID 0 is
// never asked. Range entries are not looked at. Elements are taken as
// written; the widths of a list with references resolved, up to the first
// that is not a 32-bit integer.
std::optional<uint32_t> first_listed_cid_missing(
    const pdf_syntax::Array& w, std::span<const uint8_t> bits,
    const std::function<bool(uint32_t)>& in_program = [](uint32_t) { return true; });

}  // namespace pdf_compliance::check
