// Why an encrypted document cannot be opened.
#pragma once

#include <cstdint>
#include <string_view>

namespace pdf_syntax::crypto {

enum class DecryptionError : std::uint8_t {
  // Kept for completeness: a trailer without /ID is read with an empty identifier.
  MissingIDEntry = 0,
  PasswordProtected = 1,
  InvalidEncryption = 2,
  UnsupportedAlgorithm = 3,
};

// The variant's name ("PasswordProtected", ...): these errors have no prose text.
std::string_view to_string(DecryptionError e);

}  // namespace pdf_syntax::crypto
