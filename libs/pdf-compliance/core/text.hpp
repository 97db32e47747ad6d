// Text helpers of the checks: bytes shown in messages, trimming, and cuts that
// never split a character.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace pdf_compliance::text {

using Bytes = std::span<const uint8_t>;

inline std::string_view view(Bytes b) {
  return {reinterpret_cast<const char*>(b.data()), b.size()};
}

// Well-formed UTF-8 (no surrogates, no overlong forms).
bool is_utf8(std::string_view s);
inline bool is_utf8(Bytes b) { return is_utf8(view(b)); }

// `b` as text when it is valid UTF-8, else `substitute` (names in messages: "?").
std::string utf8_or(Bytes b, std::string_view substitute = "?");

// Each maximal ill-formed subpart replaced by one U+FFFD.
std::string lossy(Bytes b);

// The bytes of the White_Space character at the start of `s` (see trim), 0
// when `s` does not start with one.
size_t leading_space(std::string_view s);

// Without leading and trailing Unicode White_Space (TAB to CR, SPACE, NEL,
// NBSP, U+1680, U+2000 to U+200A, U+2028, U+2029, U+202F, U+205F, U+3000).
// The input is UTF-8; ill-formed bytes are never trimmed.
std::string_view trim(std::string_view s);

// At most `n` characters (Unicode scalar values) of UTF-8 text.
std::string_view cut_chars(std::string_view s, size_t n);
// At most `n` bytes, shortened further so that no character is split.
std::string_view cut_bytes(std::string_view s, size_t n);

}  // namespace pdf_compliance::text
