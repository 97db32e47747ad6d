/*
 * One-shot SHA-512 and SHA-384 of a buffer through the shared digest routine; in each function the
 * digest kind and the array size, 64 or 48 bytes, must agree.
 */
#include "pdf-syntax/crypto/sha512.hpp"

#include "pdf-syntax/crypto/digest.hpp"

namespace pdf_syntax::crypto::sha512 {

std::array<std::uint8_t, 64> calculate_sha512(std::span<const std::uint8_t> data) {
  std::array<std::uint8_t, 64> out;
  detail::digest(detail::DigestKind::Sha512, data, out);
  return out;
}

std::array<std::uint8_t, 48> calculate_sha384(std::span<const std::uint8_t> data) {
  std::array<std::uint8_t, 48> out;
  detail::digest(detail::DigestKind::Sha384, data, out);
  return out;
}

}  // namespace pdf_syntax::crypto::sha512
