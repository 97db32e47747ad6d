#include "support/crypto.hpp"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

namespace support::crypto {

namespace {

// Fetched once per process and kept: the fetch is the costly part of a call.
const EVP_MD* fetched(Digest kind) {
  static EVP_MD* const md5 = EVP_MD_fetch(nullptr, "MD5", nullptr);
  static EVP_MD* const sha256 = EVP_MD_fetch(nullptr, "SHA256", nullptr);
  static EVP_MD* const sha384 = EVP_MD_fetch(nullptr, "SHA384", nullptr);
  static EVP_MD* const sha512 = EVP_MD_fetch(nullptr, "SHA512", nullptr);
  switch (kind) {
    case Digest::Md5:
      return md5;
    case Digest::Sha256:
      return sha256;
    case Digest::Sha384:
      return sha384;
    case Digest::Sha512:
      return sha512;
  }
  return nullptr;
}

enum class Mode : std::uint8_t { Cbc128, Cbc256, Ecb256 };

const EVP_CIPHER* cipher(Mode mode) {
  static EVP_CIPHER* const cbc128 = EVP_CIPHER_fetch(nullptr, "AES-128-CBC", nullptr);
  static EVP_CIPHER* const cbc256 = EVP_CIPHER_fetch(nullptr, "AES-256-CBC", nullptr);
  static EVP_CIPHER* const ecb256 = EVP_CIPHER_fetch(nullptr, "AES-256-ECB", nullptr);
  switch (mode) {
    case Mode::Cbc128:
      return cbc128;
    case Mode::Cbc256:
      return cbc256;
    case Mode::Ecb256:
      return ecb256;
  }
  return nullptr;
}

struct MdCtxFree {
  void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};
struct CipherCtxFree {
  void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};

// Whole blocks through `c`, no padding; empty on a failure of the library.
Buffer run_blocks(const EVP_CIPHER* c, Direction direction, const std::uint8_t* key,
                  const std::uint8_t* iv, Span blocks) {
  Buffer out(blocks.size());
  if (blocks.empty()) return out;
  std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree> ctx(EVP_CIPHER_CTX_new());
  if (!c || !ctx ||
      EVP_CipherInit_ex2(ctx.get(), c, key, iv, direction == Direction::Encrypt ? 1 : 0, nullptr) !=
          1 ||
      EVP_CIPHER_CTX_set_padding(ctx.get(), 0) != 1) {
    return {};
  }
  // EVP lengths are int: feed at most 1 GiB per call.
  constexpr std::size_t kChunk = std::size_t{1} << 30;
  for (std::size_t done = 0; done < blocks.size();) {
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

std::size_t digest_size(Digest kind) {
  switch (kind) {
    case Digest::Md5:
      return 16;
    case Digest::Sha256:
      return 32;
    case Digest::Sha384:
      return 48;
    case Digest::Sha512:
      return 64;
  }
  return 0;
}

Buffer digest(Digest kind, std::initializer_list<Span> parts) {
  Buffer out(digest_size(kind), 0);
  const EVP_MD* md = fetched(kind);
  std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
  bool ok = md && ctx && static_cast<std::size_t>(EVP_MD_get_size(md)) == out.size() &&
            EVP_DigestInit_ex2(ctx.get(), md, nullptr) == 1;
  for (const Span& p : parts) ok = ok && EVP_DigestUpdate(ctx.get(), p.data(), p.size()) == 1;
  unsigned int len = 0;
  ok = ok && EVP_DigestFinal_ex(ctx.get(), out.data(), &len) == 1 && len == out.size();
  if (!ok) std::fill(out.begin(), out.end(), 0);
  return out;
}

Buffer aes_cbc(Direction direction, Span key, std::span<const std::uint8_t, 16> iv, Span data) {
  if (key.size() != 16 && key.size() != 32) return {};
  const EVP_CIPHER* c = cipher(key.size() == 16 ? Mode::Cbc128 : Mode::Cbc256);
  return run_blocks(c, direction, key.data(), iv.data(), data.first(data.size() / 16 * 16));
}

std::optional<std::array<std::uint8_t, 16>> aes256_block(Direction direction, Span key,
                                                         std::span<const std::uint8_t, 16> block) {
  if (key.size() != 32) return std::nullopt;
  const Buffer out = run_blocks(cipher(Mode::Ecb256), direction, key.data(), nullptr, block);
  if (out.size() != 16) return std::nullopt;
  std::array<std::uint8_t, 16> result;
  std::copy(out.begin(), out.end(), result.begin());
  return result;
}

Buffer random_bytes(std::size_t n) {
  Buffer out(n);
  if (n > 0 && RAND_bytes(out.data(), static_cast<int>(n)) != 1) std::abort();
  return out;
}

std::optional<Rc4> Rc4::create(Span key) {
  if (key.empty() || key.size() > 256) return std::nullopt;
  Rc4 r;
  for (int i = 0; i < 256; ++i) r.s_[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i);
  std::uint8_t j = 0;
  for (std::size_t i = 0; i < 256; ++i) {
    j = static_cast<std::uint8_t>(j + r.s_[i] + key[i % key.size()]);
    std::swap(r.s_[i], r.s_[j]);
  }
  return r;
}

void Rc4::apply_keystream(std::span<std::uint8_t> data) {
  // Work on a local copy: writes through the data pointer may alias the
  // member state, which would force a reload of it on every byte.
  std::array<std::uint8_t, 256> s = s_;
  std::uint8_t i = i_, j = j_;
  std::uint8_t* p = data.data();
  const std::size_t n = data.size();
  for (std::size_t k = 0; k < n; ++k) {
    i = static_cast<std::uint8_t>(i + 1);
    const std::uint8_t si = s[i];
    j = static_cast<std::uint8_t>(j + si);
    const std::uint8_t sj = s[j];
    s[i] = sj;
    s[j] = si;
    p[k] ^= s[static_cast<std::uint8_t>(si + sj)];
  }
  s_ = s;
  i_ = i;
  j_ = j;
}

std::optional<Buffer> rc4(Span key, Span data) {
  auto cipher = Rc4::create(key);
  if (!cipher) return std::nullopt;
  Buffer out(data.begin(), data.end());
  cipher->apply_keystream(out);
  return out;
}

}  // namespace support::crypto
