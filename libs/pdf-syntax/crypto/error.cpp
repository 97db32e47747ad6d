/*
 * Maps each decryption error to its enumerator's name; a value outside the four enumerators,
 * reachable only through a cast, gives "Unknown".
 */
#include "pdf-syntax/crypto/error.hpp"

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
  return "Unknown";
}

}  // namespace pdf_syntax
