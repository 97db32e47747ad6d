// SASLprep (stored-strings profile) of a UTF-8 password.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace pdf_syntax::crypto {

// The prepared password as UTF-8, or none when the input is not valid UTF-8 or
// holds a character the profile prohibits or leaves unassigned.
std::optional<std::string> saslprep(std::string_view utf8);

}  // namespace pdf_syntax::crypto
