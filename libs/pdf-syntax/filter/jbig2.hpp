// JBIG2Decode adapter: decodes the page and packs it 1 bit a pixel, 0 black, rows byte-aligned.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <vector>

#include "sokel-jbig2/jbig2.hpp"

namespace pdf_syntax::filter::jbig2 {

// Most bytes a packed page may take.
inline constexpr std::size_t kMaxOutputBytes = std::size_t{1} << 30;

// `globals`: the decoded JBIG2Globals stream, or none when the dictionary has none or it
// failed to decode (the page is then decoded without global segments).
std::optional<std::vector<std::uint8_t>> decode(
    std::span<const std::uint8_t> input, std::optional<std::span<const std::uint8_t>> globals);

// Packs a decoded page into a zero-filled buffer of ceil(width / 8) * height bytes.
std::optional<std::vector<std::uint8_t>> pack_page(const tarnwick_jbig2::Image& page);

}  // namespace pdf_syntax::filter::jbig2
