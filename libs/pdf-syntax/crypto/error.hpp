// Why an encrypted document cannot be opened.
#pragma once

#include <cstdint>
#include <string_view>

namespace pdf_syntax {

// Shared with the object layer, which carries it in its load errors.
enum class DecryptionError : std::uint8_t {
  // Kept for completeness: a trailer without /ID is read with an empty identifier.
  MissingIDEntry = 0,
  PasswordProtected = 1,
  InvalidEncryption = 2,
  UnsupportedAlgorithm = 3,
};

// The variant's name ("PasswordProtected", ...): these errors have no prose text.
std::string_view to_string(DecryptionError e);

}  // namespace pdf_syntax

namespace pdf_syntax::crypto {
using pdf_syntax::DecryptionError;
}  // namespace pdf_syntax::crypto
