/*
 * One-shot MD5 of a buffer: the shared digest routine writes into a 16-byte array returned by
 * value.
 */
#include "pdf-syntax/crypto/md5.hpp"

#include "pdf-syntax/crypto/digest.hpp"

namespace pdf_syntax::crypto::md5 {

std::array<std::uint8_t, 16> calculate(std::span<const std::uint8_t> data) {
  std::array<std::uint8_t, 16> out;
  detail::digest(detail::DigestKind::Md5, data, out);
  return out;
}

}  // namespace pdf_syntax::crypto::md5
