/*
 * Connects the object layer to the security handler: crypto_get reads /Encrypt and builds one
 * shared, immutable Decryptor, which the two decrypt functions then apply to single strings and
 * streams.
 */
#include "pdf-syntax/crypto/object_decryption.hpp"

#include "pdf-syntax/crypto/decryptor.hpp"
#include "pdf-syntax/crypto/encrypt_reader.hpp"
#include "pdf-syntax/crypto/handler.hpp"

namespace pdf_syntax {

std::optional<std::vector<uint8_t>> decrypt(const Decryptor& d, int32_t obj, int32_t gen,
                                            Bytes data, DecryptKind kind) {
  return d.decrypt(obj, gen, data, kind == DecryptKind::Stream);
}

std::expected<std::optional<std::vector<uint8_t>>, UnknownCryptFilter> decrypt_stream(
    const Decryptor& d, int32_t obj, int32_t gen, Bytes data, const StreamCrypt& crypt) {
  // The filter is resolved before the data is used, so an undefined name becomes the outer error,
  // while bytes that cannot be decrypted give an empty optional inside a successful result.
  auto method = d.stream_method(crypt);
  if (!method) return std::unexpected(UnknownCryptFilter{});
  return d.decrypt_with(*method, obj, gen, data);
}

std::expected<std::shared_ptr<const Decryptor>, DecryptionError> crypto_get(const Dict& encrypt,
                                                                            Bytes id,
                                                                            Bytes password) {
  auto decryptor = crypto::get(crypto::read_encrypt_dict(encrypt), id, password);
  if (!decryptor) return std::unexpected(decryptor.error());
  return std::make_shared<const Decryptor>(std::move(*decryptor));
}

}  // namespace pdf_syntax
