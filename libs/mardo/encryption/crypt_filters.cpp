/*
 * Encrypts and decrypts the data of single PDF objects with RC4, AES or no cipher at all. For RC4
 * and 128-bit AES, compute_key mixes the object's number and generation into the file key, and its
 * result is then passed to encrypt or decrypt; 256-bit AES uses the file key directly. The filters
 * keep no state that changes between calls, and the factory functions at the end hand them out
 * behind the common interface.
 */
#include "mardo/encryption/crypt_filters.hpp"

#include <algorithm>

#include "support/crypto.hpp"

namespace tarnwick_mardo::encryption {

namespace {

namespace sc = support::crypto;

// Hashes the file key with the low three bytes of the object number and two of the generation,
// lowest first: object 258, generation 1 adds 02 01 00 01 00. The result is 5 bytes longer than
// the file key but at most 16, so 5 bytes give 10 and 16 stay 16.
Bytes md5_key(std::span<const std::uint8_t> file_key, std::uint32_t number,
              std::uint16_t generation, bool aes) {
  const std::uint8_t id[5] = {
      static_cast<std::uint8_t>(number), static_cast<std::uint8_t>(number >> 8),
      static_cast<std::uint8_t>(number >> 16), static_cast<std::uint8_t>(generation),
      static_cast<std::uint8_t>(generation >> 8)};
  // The PDF standard adds these four bytes for AES, so the same object gets another key under AES
  // than under RC4.
  static const std::uint8_t kSalt[4] = {'s', 'A', 'l', 'T'};
  Bytes d = aes ? sc::md5({file_key, id, kSalt}) : sc::md5({file_key, id});
  d.resize(std::min<std::size_t>(file_key.size() + 5, 16));
  return d;
}

class Rc4Filter final : public CryptFilter {
 public:
  std::string_view method() const override { return "V2"; }
  std::string_view debug_name() const override { return "Rc4CryptFilter"; }
  Bytes compute_key(std::span<const std::uint8_t> k, std::uint32_t n,
                    std::uint16_t g) const override {
    return md5_key(k, n, g, false);
  }
  CryptResult encrypt(std::span<const std::uint8_t> key,
                      std::span<const std::uint8_t> data) const override {
    return rc4(key, data);
  }
  CryptResult decrypt(std::span<const std::uint8_t> key,
                      std::span<const std::uint8_t> data) const override {
    return rc4(key, data);
  }

 private:
  // Object keys are 6 to 16 bytes, which RC4 always takes.
  static Bytes rc4(std::span<const std::uint8_t> key, std::span<const std::uint8_t> data) {
    return sc::rc4(key, data).value_or(Bytes(data.begin(), data.end()));
  }
};

// key_size_ is 16 or 32 bytes, and everything that is not 16 is treated as the 256-bit form.
class AesFilter final : public CryptFilter {
 public:
  explicit AesFilter(std::size_t key_size) : key_size_(key_size) {}
  std::string_view method() const override { return key_size_ == 16 ? "AESV2" : "AESV3"; }
  std::string_view debug_name() const override {
    return key_size_ == 16 ? "Aes128CryptFilter" : "Aes256CryptFilter";
  }
  Bytes compute_key(std::span<const std::uint8_t> k, std::uint32_t n,
                    std::uint16_t g) const override {
    // A file key under 11 bytes gives an object key shorter than 16, which encrypt and decrypt
    // then refuse.
    if (key_size_ == 16) return md5_key(k, n, g, true);
    return Bytes(k.begin(), k.end());
  }
  CryptResult encrypt(std::span<const std::uint8_t> key,
                      std::span<const std::uint8_t> data) const override {
    if (key.size() != key_size_)
      return std::unexpected(DecryptionError{DecryptionError::Kind::InvalidKeyLength, {}});
    Bytes iv = sc::random_bytes(16);
    Bytes padded(data.begin(), data.end());
    // Padding is always added, so that its last byte can tell how much to remove: 20 bytes get 12
    // more, and 16 bytes get a whole block of 16.
    const std::size_t p = 16 - data.size() % 16;
    padded.insert(padded.end(), p, static_cast<std::uint8_t>(p));
    // The IV goes in front of the ciphertext, because decrypt receives nothing but key and data.
    // With it, 20 bytes of input become 48.
    Bytes out = iv;
    const Bytes body =
        sc::aes_cbc(sc::Direction::Encrypt, key, std::span<const std::uint8_t, 16>(iv), padded);
    out.insert(out.end(), body.begin(), body.end());
    return out;
  }
  // As the read-only model decrypts: whole blocks, a malformed padding left in place.
  CryptResult decrypt(std::span<const std::uint8_t> key,
                      std::span<const std::uint8_t> data) const override {
    using K = DecryptionError::Kind;
    if (key.size() != key_size_) return std::unexpected(DecryptionError{K::InvalidKeyLength, {}});
    auto plain = sc::aes_cbc_decrypt_lenient(key, data);
    if (!plain) return std::unexpected(DecryptionError{K::InvalidCipherTextLength, {}});
    return std::move(*plain);
  }

 private:
  std::size_t key_size_;
};

// Passes data through unchanged in both directions and ignores the key, so callers need no special
// case for unencrypted data.
class IdentityFilter final : public CryptFilter {
 public:
  std::string_view method() const override { return "Identity"; }
  std::string_view debug_name() const override { return "IdentityCryptFilter"; }
  Bytes compute_key(std::span<const std::uint8_t> k, std::uint32_t, std::uint16_t) const override {
    return Bytes(k.begin(), k.end());
  }
  CryptResult encrypt(std::span<const std::uint8_t>,
                      std::span<const std::uint8_t> data) const override {
    return Bytes(data.begin(), data.end());
  }
  CryptResult decrypt(std::span<const std::uint8_t>,
                      std::span<const std::uint8_t> data) const override {
    return Bytes(data.begin(), data.end());
  }
};

}  // namespace

std::shared_ptr<const CryptFilter> rc4_crypt_filter() { return std::make_shared<Rc4Filter>(); }
std::shared_ptr<const CryptFilter> aes128_crypt_filter() { return std::make_shared<AesFilter>(16); }
std::shared_ptr<const CryptFilter> aes256_crypt_filter() { return std::make_shared<AesFilter>(32); }
std::shared_ptr<const CryptFilter> identity_crypt_filter() {
  return std::make_shared<IdentityFilter>();
}

}  // namespace tarnwick_mardo::encryption
