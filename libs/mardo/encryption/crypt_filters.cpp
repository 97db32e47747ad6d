#include "mardo/encryption/crypt_filters.hpp"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cstdlib>

namespace tarnwick_mardo::encryption {

Rc4::Rc4(std::span<const std::uint8_t> key) {
  for (int i = 0; i < 256; ++i) state_[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i);
  std::uint8_t j = 0;
  for (std::size_t i = 0; i < 256; ++i) {
    j = static_cast<std::uint8_t>(j + state_[i] + key[i % key.size()]);
    std::swap(state_[i], state_[j]);
  }
}

Bytes Rc4::decrypt(std::span<const std::uint8_t> data) const {
  auto s = state_;
  Bytes out(data.size());
  std::uint8_t i = 0, j = 0;
  for (std::size_t k = 0; k < data.size(); ++k) {
    i = static_cast<std::uint8_t>(i + 1);
    j = static_cast<std::uint8_t>(j + s[i]);
    std::swap(s[i], s[j]);
    out[k] = data[k] ^ s[static_cast<std::uint8_t>(s[i] + s[j])];
  }
  return out;
}

namespace crypto {

namespace {
Bytes digest(const EVP_MD* md, std::initializer_list<std::span<const std::uint8_t>> parts) {
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  EVP_DigestInit_ex(ctx, md, nullptr);
  for (const auto& p : parts) EVP_DigestUpdate(ctx, p.data(), p.size());
  Bytes out(static_cast<std::size_t>(EVP_MD_size(md)));
  unsigned int n = 0;
  EVP_DigestFinal_ex(ctx, out.data(), &n);
  EVP_MD_CTX_free(ctx);
  out.resize(n);
  return out;
}

Bytes aes(const EVP_CIPHER* cipher, bool encrypt, std::span<const std::uint8_t> key,
          const std::uint8_t* iv, std::span<const std::uint8_t> data) {
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  EVP_CipherInit_ex(ctx, cipher, nullptr, key.data(), iv, encrypt ? 1 : 0);
  EVP_CIPHER_CTX_set_padding(ctx, 0);  // padding is handled by the callers
  Bytes out(data.size() + 16);
  int n = 0, m = 0;
  EVP_CipherUpdate(ctx, out.data(), &n, data.data(), static_cast<int>(data.size()));
  EVP_CipherFinal_ex(ctx, out.data() + n, &m);
  EVP_CIPHER_CTX_free(ctx);
  out.resize(static_cast<std::size_t>(n + m));
  return out;
}
}  // namespace

Bytes md5(std::initializer_list<std::span<const std::uint8_t>> parts) {
  return digest(EVP_md5(), parts);
}

Bytes sha2(int bits, std::initializer_list<std::span<const std::uint8_t>> parts) {
  return digest(bits == 256 ? EVP_sha256() : bits == 384 ? EVP_sha384() : EVP_sha512(), parts);
}

Bytes aes_cbc(bool encrypt, std::span<const std::uint8_t> key, std::span<const std::uint8_t> iv,
              std::span<const std::uint8_t> data) {
  return aes(key.size() == 16 ? EVP_aes_128_cbc() : EVP_aes_256_cbc(), encrypt, key, iv.data(),
             data);
}

Bytes aes_ecb_block(bool encrypt, std::span<const std::uint8_t> key,
                    std::span<const std::uint8_t> block) {
  return aes(EVP_aes_256_ecb(), encrypt, key, nullptr, block.first(16));
}

Bytes random_bytes(std::size_t n) {
  Bytes out(n);
  // Without a working random source no safe key can be made; there is no fallback.
  if (RAND_bytes(out.data(), static_cast<int>(n)) != 1) std::abort();
  return out;
}

}  // namespace crypto

namespace {

Bytes md5_key(std::span<const std::uint8_t> file_key, std::uint32_t number,
              std::uint16_t generation, bool aes) {
  const std::uint8_t id[5] = {
      static_cast<std::uint8_t>(number), static_cast<std::uint8_t>(number >> 8),
      static_cast<std::uint8_t>(number >> 16), static_cast<std::uint8_t>(generation),
      static_cast<std::uint8_t>(generation >> 8)};
  static const std::uint8_t kSalt[4] = {'s', 'A', 'l', 'T'};
  Bytes d = aes ? crypto::md5({file_key, id, kSalt}) : crypto::md5({file_key, id});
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
    return Rc4(key).decrypt(data);
  }
  CryptResult decrypt(std::span<const std::uint8_t> key,
                      std::span<const std::uint8_t> data) const override {
    return Rc4(key).decrypt(data);
  }
};

class AesFilter final : public CryptFilter {
 public:
  explicit AesFilter(std::size_t key_size) : key_size_(key_size) {}
  std::string_view method() const override { return key_size_ == 16 ? "AESV2" : "AESV3"; }
  std::string_view debug_name() const override {
    return key_size_ == 16 ? "Aes128CryptFilter" : "Aes256CryptFilter";
  }
  Bytes compute_key(std::span<const std::uint8_t> k, std::uint32_t n,
                    std::uint16_t g) const override {
    if (key_size_ == 16) return md5_key(k, n, g, true);
    return Bytes(k.begin(), k.end());
  }
  CryptResult encrypt(std::span<const std::uint8_t> key,
                      std::span<const std::uint8_t> data) const override {
    if (key.size() != key_size_)
      return std::unexpected(DecryptionError{DecryptionError::Kind::InvalidKeyLength, {}});
    Bytes iv = crypto::random_bytes(16);
    Bytes padded(data.begin(), data.end());
    const std::size_t p = 16 - data.size() % 16;
    padded.insert(padded.end(), p, static_cast<std::uint8_t>(p));
    Bytes out = iv;
    const Bytes body = crypto::aes_cbc(true, key, iv, padded);
    out.insert(out.end(), body.begin(), body.end());
    return out;
  }
  CryptResult decrypt(std::span<const std::uint8_t> key,
                      std::span<const std::uint8_t> data) const override {
    using K = DecryptionError::Kind;
    if (key.size() != key_size_) return std::unexpected(DecryptionError{K::InvalidKeyLength, {}});
    if (data.size() % 16 != 0)
      return std::unexpected(DecryptionError{K::InvalidCipherTextLength, {}});
    if (data.size() <= 16) return Bytes{};
    Bytes plain = crypto::aes_cbc(false, key, data.first(16), data.subspan(16));
    const std::uint8_t b = plain.back();
    if (b < 1 || b > 16) return std::unexpected(DecryptionError{K::Padding, {}});
    for (std::size_t i = plain.size() - b; i < plain.size(); ++i) {
      if (plain[i] != b) return std::unexpected(DecryptionError{K::Padding, {}});
    }
    plain.resize(plain.size() - b);
    return plain;
  }

 private:
  std::size_t key_size_;
};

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
