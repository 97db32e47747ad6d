// Stand-in bodies until the security handler lands: every encrypted document
// is refused as unsupported, so no decryptor ever exists.
#include "pdf-syntax/crypto_seam.hpp"

namespace pdf_syntax {

std::string_view to_string(DecryptionError e) {
  switch (e) {
    case DecryptionError::MissingIDEntry:
      return "MissingIDEntry";
    case DecryptionError::PasswordProtected:
      return "PasswordProtected";
    case DecryptionError::InvalidEncryption:
      return "InvalidEncryption";
    case DecryptionError::UnsupportedAlgorithm:
      return "UnsupportedAlgorithm";
  }
  return "UnsupportedAlgorithm";
}

std::optional<std::vector<uint8_t>> decrypt(const Decryptor&, int32_t, int32_t, Bytes data,
                                            DecryptKind) {
  return std::vector<uint8_t>(data.begin(), data.end());
}

std::expected<std::shared_ptr<const Decryptor>, DecryptionError> crypto_get(const Dict&, Bytes,
                                                                            Bytes) {
  return std::unexpected(DecryptionError::UnsupportedAlgorithm);
}

}  // namespace pdf_syntax
