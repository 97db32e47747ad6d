// SHA-384 and SHA-512 (the same compression with different initial values).
#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace pdf_syntax::crypto::sha512 {

std::array<std::uint8_t, 64> calculate_sha512(std::span<const std::uint8_t> data);
std::array<std::uint8_t, 48> calculate_sha384(std::span<const std::uint8_t> data);

}  // namespace pdf_syntax::crypto::sha512
