/*
 * One-shot SHA-256 of a buffer: the shared digest routine writes into a 32-byte array returned by
 * value.
 */
#include "pdf-syntax/crypto/sha256.hpp"

#include "pdf-syntax/crypto/digest.hpp"

namespace pdf_syntax::crypto::sha256 {

std::array<std::uint8_t, 32> calculate(std::span<const std::uint8_t> data) {
  std::array<std::uint8_t, 32> out;
  detail::digest(detail::DigestKind::Sha256, data, out);
  return out;
}

}  // namespace pdf_syntax::crypto::sha256
