// SHA-256 of a whole buffer.
#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace pdf_syntax::crypto::sha256 {

std::array<std::uint8_t, 32> calculate(std::span<const std::uint8_t> data);

}  // namespace pdf_syntax::crypto::sha256
