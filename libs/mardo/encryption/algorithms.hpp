// Password algorithms of the standard security handler, revisions 2 to 6.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "mardo/error.hpp"
#include "mardo/object.hpp"

namespace tarnwick_mardo {
class Document;
}

namespace tarnwick_mardo::encryption {

template <typename T>
using DResult = std::expected<T, DecryptionError>;

// The password preparations of support/password.hpp, one for each model.
// SASLprep (RFC 4013) of a password, as UTF-8 bytes.
DResult<std::string> sanitize_password_r6(std::string_view utf8);
// PDFDocEncoding bytes of a password, or its UTF-8 bytes when some character
// has no code there.
std::string sanitize_password_r4(std::string_view utf8);

struct PasswordAlgorithm {
  bool encrypt_metadata = true;
  // In bits, as the handler fixes it (V, or V 4's RC4 crypt filter); none when
  // nothing does (V 2 without a usable /Length).
  std::optional<std::size_t> key_length;
  std::int64_t version = 0;
  std::int64_t revision = 0;
  Bytes o_value, oe_value, u_value, ue_value;
  std::int64_t permissions = 0;
  Bytes perms_value;

  static Result<PasswordAlgorithm> try_from(const Document& doc);
  // The key lengths a password is tried with: key_length, or when that is
  // unknown for revisions 3 and 4, none (40 bits) and then 128.
  std::vector<std::optional<std::size_t>> key_lengths() const;

  DResult<Bytes> compute_file_encryption_key(const Document& doc, std::string_view password) const;
  DResult<Bytes> compute_file_encryption_key_r4(const Document& doc,
                                                std::string_view password) const;
  DResult<void> authenticate_user_password(const Document& doc, std::string_view password) const;
  DResult<void> authenticate_user_password_r4(const Document& doc, std::string_view password) const;
  DResult<void> authenticate_owner_password(const Document& doc, std::string_view password) const;
  DResult<Bytes> compute_hashed_user_password_r2(const Document& doc, std::string_view user) const;
  DResult<Bytes> compute_hashed_user_password_r3_r4(const Document& doc,
                                                    std::string_view user) const;
  DResult<Bytes> compute_hashed_owner_password_r4(std::optional<std::string_view> owner,
                                                  std::string_view user) const;
  DResult<std::pair<Bytes, Bytes>> compute_hashed_user_password_r6(
      std::span<const std::uint8_t> file_key, std::string_view user) const;
  DResult<std::pair<Bytes, Bytes>> compute_hashed_owner_password_r6(
      std::span<const std::uint8_t> file_key, std::string_view owner) const;
  Bytes compute_permissions(std::span<const std::uint8_t> file_key) const;
  // Whether /Perms holds P and EncryptMetadata under `file_key`. The password
  // checks do not use it: a mismatch is damage, not a wrong password.
  DResult<void> validate_permissions(std::span<const std::uint8_t> file_key) const;
  static Bytes compute_hash(std::int64_t revision, std::string_view password,
                            std::span<const std::uint8_t> salt,
                            std::optional<std::span<const std::uint8_t>> user_data);
};

}  // namespace tarnwick_mardo::encryption
