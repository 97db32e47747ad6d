#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "pdf-syntax/filter/lzw_flate.hpp"

namespace pdf_syntax::filter::lzw {

// Output cap when the caller sets none: decoding stops, with a warning, once this many bytes
// are produced.
inline constexpr size_t kMaxOutput = 0x4000000;  // 64 MiB

// LZWDecode followed by the predictor stage. Lenient about a missing end code,
// strict about codes that cannot be decoded.
std::optional<std::vector<uint8_t>> decode(std::span<const uint8_t> data,
                                           const LzwFlateParams& params);

}  // namespace pdf_syntax::filter::lzw
