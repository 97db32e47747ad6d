// Byte views of the object layer, and the small containers it keeps its
// names, strings, operands and values in (from support).
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "support/small_bytes.hpp"
#include "support/small_vec.hpp"

namespace pdf_syntax {

using Bytes = std::span<const uint8_t>;

inline std::string_view as_text(Bytes b) {
  return {reinterpret_cast<const char*>(b.data()), b.size()};
}
inline Bytes as_bytes(std::string_view s) {
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

using support::SmallBytes;
using support::SmallVec;

}  // namespace pdf_syntax
