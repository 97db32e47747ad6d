// Decryption as the object layer uses it: the document's decryptor built
// from /Encrypt, and one string or stream of an indirect object decrypted.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pdf-syntax/crypto/error.hpp"
#include "pdf-syntax/small.hpp"

namespace pdf_syntax {

class Dict;
class Decryptor;  // defined by the security handler

enum class DecryptKind : uint8_t { String, Stream };

// Decrypts the data of the indirect object (obj, gen); nothing when the bytes
// cannot be decrypted.
std::optional<std::vector<uint8_t>> decrypt(const Decryptor& d, int32_t obj, int32_t gen,
                                            Bytes data, DecryptKind kind);

// What a stream's dictionary says about the crypt filter that decrypts it.
struct StreamCrypt {
  bool is_metadata = false;       // /Type /Metadata
  bool is_embedded_file = false;  // /Type /EmbeddedFile
  // The /Name of the parameters of its /Crypt filter, "Identity" when they
  // have none; absent without a /Crypt filter.
  std::optional<std::string> own_filter;
};

// The stream names a crypt filter the document does not define.
struct UnknownCryptFilter {};

// Decrypts the data of the stream held by (obj, gen) with the crypt filter
// `crypt` selects; an empty optional when the bytes cannot be decrypted.
std::expected<std::optional<std::vector<uint8_t>>, UnknownCryptFilter> decrypt_stream(
    const Decryptor& d, int32_t obj, int32_t gen, Bytes data, const StreamCrypt& crypt);

// Builds the decryptor from the /Encrypt dictionary, the first /ID element and
// the password.
std::expected<std::shared_ptr<const Decryptor>, DecryptionError> crypto_get(const Dict& encrypt,
                                                                            Bytes id,
                                                                            Bytes password);

}  // namespace pdf_syntax
