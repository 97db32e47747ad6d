/*
 * Decrypts the strings and streams of one document, given the object number and generation that
 * hold them. The form of the Decryptor decides the method: none, RC4 throughout, or crypt filters.
 * decrypt() chooses just between the stream and string filters, while stream_method() weighs a
 * stream's own traits and gives a method that decrypt_with() accepts. RC4 and AES-128 run under a
 * key derived per object, AES-256 under the file key itself.
 */
#include "pdf-syntax/crypto/decryptor.hpp"

#include <algorithm>

#include "support/crypto.hpp"

namespace pdf_syntax::crypto {
namespace {

namespace sc = support::crypto;

// Object key: MD5 of the file key, the object number's three low bytes and the
// generation's two low bytes (least significant first), plus `salt`.
Buffer object_key(std::span<const std::uint8_t> file_key, std::int32_t num, std::int32_t gen,
                  std::span<const std::uint8_t> salt) {
  Buffer buf(file_key.begin(), file_key.end());
  // Going through unsigned types keeps the shifts plain bit moves for negative input too. Object
  // 0x012345 appends 45 23 01; its top byte does not take part.
  const auto n = static_cast<std::uint32_t>(num);
  const auto g = static_cast<std::uint32_t>(gen);
  buf.push_back(static_cast<std::uint8_t>(n));
  buf.push_back(static_cast<std::uint8_t>(n >> 8));
  buf.push_back(static_cast<std::uint8_t>(n >> 16));
  buf.push_back(static_cast<std::uint8_t>(g));
  buf.push_back(static_cast<std::uint8_t>(g >> 8));
  buf.insert(buf.end(), salt.begin(), salt.end());
  const Buffer digest = sc::md5({buf});
  // A 5-byte file key gives a 10-byte object key; a 16-byte one gives 16, the whole MD5 digest.
  const std::size_t len = std::min<std::size_t>(file_key.size() + 5, 16);
  return Buffer(digest.begin(), digest.begin() + len);
}

std::optional<Buffer> decrypt_aes(std::size_t key_bytes, std::span<const std::uint8_t> key,
                                  std::span<const std::uint8_t> data) {
  // An AES-128 object key has min(n + 5, 16) bytes, so a file key shorter than 11 bytes ends here
  // without a result.
  if (key.size() != key_bytes) return std::nullopt;
  return sc::aes_cbc_decrypt_lenient(key, data);
}

// Mixed into AES-128 object keys but not RC4 ones; both sides must hash the same bytes or the key
// comes out different.
constexpr std::uint8_t kAesSalt[] = {0x73, 0x41, 0x6C, 0x54};  // "sAlT"

}  // namespace

Buffer decrypt_rc4(std::span<const std::uint8_t> file_key, std::span<const std::uint8_t> data,
                   std::int32_t num, std::int32_t gen) {
  const Buffer key = object_key(file_key, num, gen, {});
  // The object key is at least 5 bytes, so the cipher always sets up.
  return sc::rc4(key, data).value_or(Buffer(data.begin(), data.end()));
}

}  // namespace pdf_syntax::crypto

namespace pdf_syntax {

using crypto::Buffer;
using crypto::CryptMethod;

std::optional<Buffer> Decryptor::decrypt(std::int32_t num, std::int32_t gen,
                                         std::span<const std::uint8_t> data, bool is_stream) const {
  if (std::holds_alternative<None>(form_)) return Buffer(data.begin(), data.end());
  if (std::holds_alternative<Rc4>(form_)) return decrypt_with(CryptMethod::Rc4, num, gen, data);
  const auto& cf = std::get<CryptFilters>(form_);
  // Just the document-wide defaults: a stream's own filter, clear metadata and /EFF are weighed in
  // stream_method() instead.
  const auto method = (is_stream ? cf.stream_filter : cf.string_filter).method;
  return decrypt_with(method, num, gen, data);
}

std::optional<CryptMethod> Decryptor::stream_method(const StreamCrypt& traits) const {
  if (std::holds_alternative<None>(form_)) return CryptMethod::Identity;
  // Revisions before crypt filters encrypt every stream alike.
  if (std::holds_alternative<Rc4>(form_)) return CryptMethod::Rc4;
  const auto& cf = std::get<CryptFilters>(form_);
  // The order sets the precedence: clear metadata wins over the stream's own filter, which wins
  // over the embedded-file filter.
  if (traits.is_metadata && !cf.encrypt_metadata) return CryptMethod::Identity;
  if (traits.own_filter) {
    // Tested before the lookup, because a /CF that does not define this name would otherwise yield
    // no method instead of a plain copy.
    if (*traits.own_filter == "Identity") return CryptMethod::Identity;
    const crypto::DecryptorData* f = crypto::named_crypt_filter(cf.named, *traits.own_filter);
    if (!f) return std::nullopt;
    return f->method;
  }
  if (traits.is_embedded_file && cf.embedded_file_filter) return cf.embedded_file_filter->method;
  return cf.stream_filter.method;
}

std::optional<Buffer> Decryptor::decrypt_with(CryptMethod method, std::int32_t num,
                                              std::int32_t gen,
                                              std::span<const std::uint8_t> data) const {
  // This form holds no key, so it must return before the std::get calls below, whatever method was
  // asked for.
  if (std::holds_alternative<None>(form_)) return Buffer(data.begin(), data.end());
  const Buffer& key = std::holds_alternative<Rc4>(form_) ? std::get<Rc4>(form_).key
                                                         : std::get<CryptFilters>(form_).key;
  switch (method) {
    case CryptMethod::Identity:
      return Buffer(data.begin(), data.end());
    case CryptMethod::Rc4:
      return crypto::decrypt_rc4(key, data, num, gen);
    case CryptMethod::Aes128:
      return crypto::decrypt_aes(16, crypto::object_key(key, num, gen, crypto::kAesSalt), data);
    case CryptMethod::Aes256:
      // No object key here, so num and gen do not affect the result.
      return crypto::decrypt_aes(32, key, data);
  }
  return std::nullopt;
}

}  // namespace pdf_syntax
