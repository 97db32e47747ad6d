// Decryption state of one document and the per-object decryption of its
// strings and streams.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "pdf-syntax/crypto/crypt_filter.hpp"
#include "pdf-syntax/crypto/encrypt_dict.hpp"
#include "pdf-syntax/crypto/object_decryption.hpp"

namespace pdf_syntax {

// Kept by the cross-reference table for the life of the document; immutable,
// so any thread may decrypt with it.
class Decryptor {
 public:
  // Not encrypted: data is used as stored.
  struct None {};
  // /V 1 and 2: RC4 for everything.
  struct Rc4 {
    crypto::Buffer key;
  };
  // /V 4 and 5: one method for streams, one for strings; a stream may name
  // another filter of /CF for itself, and embedded files may have their own.
  struct CryptFilters {
    crypto::DecryptorData stream_filter;
    crypto::DecryptorData string_filter;
    crypto::Buffer key;
    std::map<std::string, crypto::DecryptorData> named = {};  // by crypt_filter_key
    std::optional<crypto::DecryptorData> embedded_file_filter = {};
    bool encrypt_metadata = true;  // false: metadata streams are stored in clear
  };
  using Form = std::variant<None, Rc4, CryptFilters>;

  Decryptor() = default;
  explicit Decryptor(Form form) : form_(std::move(form)) {}

  const Form& form() const { return form_; }
  bool is_none() const { return std::holds_alternative<None>(form_); }

  // Decrypts one string (is_stream false) or stream held by the indirect
  // object (num, gen). None when AES data is shorter than one block or the
  // derived key does not fit the cipher. Identity returns a copy.
  std::optional<crypto::Buffer> decrypt(std::int32_t num, std::int32_t gen,
                                        std::span<const std::uint8_t> data, bool is_stream) const;

  // The method that decrypts such a stream: clear-text metadata and the
  // Identity filter keep the stored bytes, a named filter comes from /CF,
  // embedded files use /EFF when given, the rest /StmF. None when the stream
  // names a filter that /CF does not define.
  std::optional<crypto::CryptMethod> stream_method(const StreamCrypt& traits) const;
  // Decrypts with `method` under this document's key; as decrypt otherwise.
  std::optional<crypto::Buffer> decrypt_with(crypto::CryptMethod method, std::int32_t num,
                                             std::int32_t gen,
                                             std::span<const std::uint8_t> data) const;

 private:
  Form form_;
};

}  // namespace pdf_syntax

namespace pdf_syntax::crypto {

using pdf_syntax::Decryptor;

// RC4 under the object key MD5(key, num[0..3], gen[0..2]) cut to min(n + 5, 16).
Buffer decrypt_rc4(std::span<const std::uint8_t> file_key, std::span<const std::uint8_t> data,
                   std::int32_t num, std::int32_t gen);

}  // namespace pdf_syntax::crypto
