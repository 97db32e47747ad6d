// The standard security handler, read side: authenticates the password and
// builds the document's Decryptor.
#pragma once

#include <cstdint>
#include <expected>
#include <span>

#include "pdf-syntax/crypto/decryptor.hpp"
#include "pdf-syntax/crypto/encrypt_dict.hpp"
#include "pdf-syntax/crypto/error.hpp"

namespace pdf_syntax::crypto {

// `first_id` is the first /ID string (empty without /ID); `password` the bytes
// given at opening (empty for none). The user password, and the owner
// password, both open the document.
std::expected<Decryptor, DecryptionError> get(const EncryptDict& dict,
                                              std::span<const std::uint8_t> first_id,
                                              std::span<const std::uint8_t> password);

}  // namespace pdf_syntax::crypto
