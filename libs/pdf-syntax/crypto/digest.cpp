/*
 * Computes a message digest in one call through OpenSSL's EVP interface. The algorithm objects are
 * fetched on first use and kept for the process, while each call makes and frees its own context.
 */
#include "pdf-syntax/crypto/digest.hpp"

#include <openssl/evp.h>

#include <algorithm>
#include <memory>

namespace pdf_syntax::crypto::detail {
namespace {

const EVP_MD* fetched(DigestKind kind) {
  // The first call fetches all four, whichever kind it wants. A failed fetch stays null and leads
  // to the zero fill in digest().
  static EVP_MD* const md5 = EVP_MD_fetch(nullptr, "MD5", nullptr);
  static EVP_MD* const sha256 = EVP_MD_fetch(nullptr, "SHA256", nullptr);
  static EVP_MD* const sha384 = EVP_MD_fetch(nullptr, "SHA384", nullptr);
  static EVP_MD* const sha512 = EVP_MD_fetch(nullptr, "SHA512", nullptr);
  switch (kind) {
    case DigestKind::Md5:
      return md5;
    case DigestKind::Sha256:
      return sha256;
    case DigestKind::Sha384:
      return sha384;
    case DigestKind::Sha512:
      return sha512;
  }
  return nullptr;
}

struct CtxFree {
  void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};

}  // namespace

void digest(DigestKind kind, std::span<const std::uint8_t> data, std::span<std::uint8_t> out) {
  const EVP_MD* md = fetched(kind);
  std::unique_ptr<EVP_MD_CTX, CtxFree> ctx(EVP_MD_CTX_new());
  unsigned int len = 0;
  // The sizes are compared before the final step because that step writes the full digest: SHA-256
  // would put 32 bytes into a 16-byte `out`.
  if (md && ctx && static_cast<std::size_t>(EVP_MD_get_size(md)) == out.size() &&
      EVP_DigestInit_ex2(ctx.get(), md, nullptr) == 1 &&
      EVP_DigestUpdate(ctx.get(), data.data(), data.size()) == 1 &&
      EVP_DigestFinal_ex(ctx.get(), out.data(), &len) == 1 && len == out.size()) {
    return;
  }
  std::fill(out.begin(), out.end(), 0);
}

}  // namespace pdf_syntax::crypto::detail
