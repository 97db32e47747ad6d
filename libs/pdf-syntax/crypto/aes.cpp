/*
 * Runs AES in CBC mode over whole buffers through OpenSSL's EVP interface. Both directions meet in
 * one helper that takes whole blocks and does no padding: decryption cuts its input to whole
 * blocks beforehand and strips padding afterwards, while encryption pads first. A cipher object
 * holds just its key, and the factory checks the key's length before the private constructor
 * copies it.
 */
#include "pdf-syntax/crypto/aes.hpp"

#include <openssl/evp.h>

#include <algorithm>
#include <memory>

namespace pdf_syntax::crypto::aes {
namespace {

// Fetched once per process and kept: the fetch is the costly part of a call.
const EVP_CIPHER* cbc_cipher(std::size_t key_bytes) {
  // Both ciphers are fetched on the first call, whichever size it asks for. C++ initialises
  // function-local statics once even when threads race, and a failed fetch stays null for the life
  // of the process.
  static EVP_CIPHER* const aes128 = EVP_CIPHER_fetch(nullptr, "AES-128-CBC", nullptr);
  static EVP_CIPHER* const aes256 = EVP_CIPHER_fetch(nullptr, "AES-256-CBC", nullptr);
  return key_bytes == 16 ? aes128 : aes256;
}

struct CtxFree {
  void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};

// Raw CBC over whole blocks, no padding either way. Empty on an internal
// failure of the cipher library (not reachable from input data).
std::vector<std::uint8_t> run_cbc(std::size_t key_bytes, const std::uint8_t* key,
                                  std::span<const std::uint8_t> blocks,
                                  std::span<const std::uint8_t, 16> iv, bool encrypt) {
  std::vector<std::uint8_t> out(blocks.size());
  if (blocks.empty()) return out;
  const EVP_CIPHER* cipher = cbc_cipher(key_bytes);
  std::unique_ptr<EVP_CIPHER_CTX, CtxFree> ctx(EVP_CIPHER_CTX_new());
  // Padding has to be off: with it on, decryption would hold back the last block and the count of
  // written bytes below would not match. It also makes a final EVP call unnecessary.
  if (!cipher || !ctx ||
      EVP_CipherInit_ex2(ctx.get(), cipher, key, iv.data(), encrypt ? 1 : 0, nullptr) != 1 ||
      EVP_CIPHER_CTX_set_padding(ctx.get(), 0) != 1) {
    return {};
  }
  // EVP lengths are int: feed at most 1 GiB per call.
  constexpr std::size_t kChunk = std::size_t{1} << 30;
  std::size_t done = 0;
  while (done < blocks.size()) {
    // 1 GiB is a multiple of 16, so each call gets whole blocks and writes as much as it reads.
    // The context carries the chaining block into the next call.
    const std::size_t n = std::min(kChunk, blocks.size() - done);
    int written = 0;
    if (EVP_CipherUpdate(ctx.get(), out.data() + done, &written, blocks.data() + done,
                         static_cast<int>(n)) != 1 ||
        static_cast<std::size_t>(written) != n) {
      return {};
    }
    done += n;
  }
  return out;
}

}  // namespace

template <std::size_t KeyBytes>
AESCipher<KeyBytes>::AESCipher(std::span<const std::uint8_t> key) {
  // Precondition: at least KeyBytes bytes in `key`, since the copy does not check.
  std::copy_n(key.begin(), KeyBytes, key_.begin());
}

template <std::size_t KeyBytes>
std::optional<AESCipher<KeyBytes>> AESCipher<KeyBytes>::create(std::span<const std::uint8_t> key) {
  if (key.size() != KeyBytes) return std::nullopt;
  return AESCipher(key);
}

template <std::size_t KeyBytes>
std::vector<std::uint8_t> AESCipher<KeyBytes>::decrypt_cbc(std::span<const std::uint8_t> data,
                                                           std::span<const std::uint8_t, 16> iv,
                                                           bool remove_padding) const {
  // 37 bytes are cut to 37 / 16 * 16 = 32; fewer than 16 give an empty result.
  auto out = run_cbc(KeyBytes, key_.data(), data.first(data.size() / 16 * 16), iv, false);
  if (remove_padding && !out.empty()) {
    const std::uint8_t p = out.back();
    // 32 bytes ending in 04 04 04 04 shrink to 28. A last byte of 0 or above 16 keeps all 32.
    if (p >= 1 && p <= 16 && p <= out.size() &&
        std::all_of(out.end() - p, out.end(), [p](std::uint8_t b) { return b == p; })) {
      out.resize(out.size() - p);
    }
  }
  return out;
}

template <std::size_t KeyBytes>
std::vector<std::uint8_t> AESCipher<KeyBytes>::encrypt_cbc(
    std::span<const std::uint8_t> data, std::span<const std::uint8_t, 16> iv) const
    requires(KeyBytes == 16) {
  std::vector<std::uint8_t> padded(data.begin(), data.end());
  // 20 bytes get 12 bytes of value 12, and 16 bytes get a full block of value 16, so the last byte
  // tells how much to remove.
  const std::size_t n = 16 - data.size() % 16;
  padded.insert(padded.end(), n, static_cast<std::uint8_t>(n));
  return run_cbc(KeyBytes, key_.data(), padded, iv, true);
}

template class AESCipher<16>;
template class AESCipher<32>;

}  // namespace pdf_syntax::crypto::aes
