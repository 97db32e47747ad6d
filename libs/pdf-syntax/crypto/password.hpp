// Password checks and file-key computation of the standard security handler.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <vector>

#include "pdf-syntax/crypto/encrypt_dict.hpp"
#include "pdf-syntax/crypto/error.hpp"

namespace pdf_syntax::crypto {

// The 32-byte string that completes short passwords of revisions 2 to 4.
extern const std::array<std::uint8_t, 32> kPasswordPadding;

// File key of revisions 2 to 4 (MD5 of the padded password, /O, /P, /ID),
// min(key_length, 16) bytes long.
Buffer decryption_key_rev1234(std::span<const std::uint8_t> password, bool encrypt_metadata,
                              std::uint8_t revision, std::size_t key_length,
                              std::span<const std::uint8_t> o, std::uint32_t p,
                              std::span<const std::uint8_t> first_id);

// Accepts `key` when it reproduces /U; PasswordProtected otherwise,
// InvalidEncryption for a revision other than 2, 3 or 4 or an empty key.
std::expected<void, DecryptionError> authenticate_user_password_rev234(
    std::uint8_t revision, std::span<const std::uint8_t> key,
    std::span<const std::uint8_t> first_id, std::span<const std::uint8_t> u);

// The padded user password that /O holds, decrypted with the owner password.
// Writers differ on whether the 50 extra MD5 rounds of revision 3 and above
// hash the whole digest or only its first key_length bytes; when these
// differ, both readings are returned (the standard's first).
std::vector<Buffer> recover_user_password_rev234(std::span<const std::uint8_t> owner_password,
                                                 std::uint8_t revision, std::size_t key_length,
                                                 std::span<const std::uint8_t> o);

// 32-byte hash of revisions 5 (one SHA-256) and 6 (the iterated hash).
// `password` is used as given (already prepared).
std::expected<std::array<std::uint8_t, 32>, DecryptionError> compute_hash_rev56(
    std::span<const std::uint8_t> password, std::span<const std::uint8_t, 8> salt,
    std::optional<std::span<const std::uint8_t>> user_data, std::uint8_t revision);

// File key of revisions 5 and 6 for a prepared password (support/password.hpp),
// of which the first 127 bytes count: the owner password is tried first (key
// from /OE), then the user password (key from /UE).
std::expected<Buffer, DecryptionError> decryption_key_rev56(const EncryptDict& dict,
                                                            std::uint8_t revision,
                                                            std::span<const std::uint8_t> password,
                                                            std::span<const std::uint8_t> o,
                                                            std::span<const std::uint8_t> u);

}  // namespace pdf_syntax::crypto
