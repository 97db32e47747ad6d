// Ciphers of the standard security handler: the crypt filters.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string_view>

#include "mardo/error.hpp"
#include "mardo/object.hpp"

namespace tarnwick_mardo::encryption {

using CryptResult = std::expected<Bytes, DecryptionError>;

// One cipher of the handler. Callers derive a key for each object with compute_key and pass that
// key, not the file key, to encrypt or decrypt. All methods are const, so one filter can serve
// many objects.
class CryptFilter {
 public:
  virtual ~CryptFilter() = default;
  virtual std::string_view method() const = 0;
  virtual std::string_view debug_name() const = 0;
  virtual Bytes compute_key(std::span<const std::uint8_t> file_key, std::uint32_t number,
                            std::uint16_t generation) const = 0;
  // A key of the wrong length comes back as an error from the AES filters, while the identity
  // filter ignores the key.
  virtual CryptResult encrypt(std::span<const std::uint8_t> key,
                              std::span<const std::uint8_t> data) const = 0;
  virtual CryptResult decrypt(std::span<const std::uint8_t> key,
                              std::span<const std::uint8_t> data) const = 0;
};

std::shared_ptr<const CryptFilter> rc4_crypt_filter();
std::shared_ptr<const CryptFilter> aes128_crypt_filter();
std::shared_ptr<const CryptFilter> aes256_crypt_filter();
std::shared_ptr<const CryptFilter> identity_crypt_filter();

}  // namespace tarnwick_mardo::encryption
