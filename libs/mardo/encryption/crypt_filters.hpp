// Ciphers of the standard security handler: the crypt filters and RC4.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string_view>

#include "mardo/error.hpp"
#include "mardo/object.hpp"

namespace tarnwick_mardo::encryption {

class Rc4 {
 public:
  explicit Rc4(std::span<const std::uint8_t> key);  // 1 to 256 bytes
  // XOR with the keystream from its start; the same value serves both directions.
  Bytes decrypt(std::span<const std::uint8_t> data) const;

 private:
  std::array<std::uint8_t, 256> state_{};
};

using CryptResult = std::expected<Bytes, DecryptionError>;

class CryptFilter {
 public:
  virtual ~CryptFilter() = default;
  virtual std::string_view method() const = 0;
  virtual std::string_view debug_name() const = 0;
  virtual Bytes compute_key(std::span<const std::uint8_t> file_key, std::uint32_t number,
                            std::uint16_t generation) const = 0;
  virtual CryptResult encrypt(std::span<const std::uint8_t> key,
                              std::span<const std::uint8_t> data) const = 0;
  virtual CryptResult decrypt(std::span<const std::uint8_t> key,
                              std::span<const std::uint8_t> data) const = 0;
};

std::shared_ptr<const CryptFilter> rc4_crypt_filter();
std::shared_ptr<const CryptFilter> aes128_crypt_filter();
std::shared_ptr<const CryptFilter> aes256_crypt_filter();
std::shared_ptr<const CryptFilter> identity_crypt_filter();

// Platform primitives shared with the password algorithms.
namespace crypto {
Bytes md5(std::initializer_list<std::span<const std::uint8_t>> parts);
Bytes sha2(int bits, std::initializer_list<std::span<const std::uint8_t>> parts);
// AES in CBC mode without padding; `data` a whole number of blocks; key 16 or 32 bytes.
Bytes aes_cbc(bool encrypt, std::span<const std::uint8_t> key, std::span<const std::uint8_t> iv,
              std::span<const std::uint8_t> data);
Bytes aes_ecb_block(bool encrypt, std::span<const std::uint8_t> key,
                    std::span<const std::uint8_t> block);
Bytes random_bytes(std::size_t n);
}  // namespace crypto

}  // namespace tarnwick_mardo::encryption
