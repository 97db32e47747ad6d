// AES-128 and AES-256 in CBC mode over whole buffers.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace pdf_syntax::crypto::aes {

// One AES key of KeyBytes (16 or 32) bytes. Built per use; nothing is cached.
template <std::size_t KeyBytes>
class AESCipher {
  static_assert(KeyBytes == 16 || KeyBytes == 32);

 public:
  // None unless the key is exactly KeyBytes long.
  static std::optional<AESCipher> create(std::span<const std::uint8_t> key);

  // Decrypts the whole blocks of `data` (a trailing partial block is ignored).
  // With `remove_padding`, a well-formed final padding of 1..16 bytes is
  // dropped; a malformed one is left in place.
  std::vector<std::uint8_t> decrypt_cbc(std::span<const std::uint8_t> data,
                                        std::span<const std::uint8_t, 16> iv,
                                        bool remove_padding) const;

  // Pads with 1..16 bytes (a full block when already aligned) and encrypts.
  // The IV is not prepended.
  std::vector<std::uint8_t> encrypt_cbc(std::span<const std::uint8_t> data,
                                        std::span<const std::uint8_t, 16> iv) const
      requires(KeyBytes == 16);

 private:
  explicit AESCipher(std::span<const std::uint8_t> key);
  std::array<std::uint8_t, KeyBytes> key_{};
};

using Aes128 = AESCipher<16>;
using Aes256 = AESCipher<32>;

extern template class AESCipher<16>;
extern template class AESCipher<32>;

}  // namespace pdf_syntax::crypto::aes
