// Byte classes of PDF syntax: white space, delimiters and regular bytes.
#pragma once

#include <array>
#include <cstdint>

namespace pdf_syntax {

namespace detail {
enum : uint8_t { kWhite = 1, kDelim = 2 };
constexpr std::array<uint8_t, 256> make_classes() {
  std::array<uint8_t, 256> t{};
  for (uint8_t c : {0x00, 0x09, 0x0A, 0x0C, 0x0D, 0x20}) t[c] = kWhite;
  for (char c : {'(', ')', '<', '>', '[', ']', '{', '}', '/', '%'}) t[uint8_t(c)] = kDelim;
  return t;
}
inline constexpr std::array<uint8_t, 256> kByteClass = make_classes();
}  // namespace detail

// NUL, TAB, LF, FF, CR and SPACE.
constexpr bool is_white_space(uint8_t b) { return detail::kByteClass[b] == detail::kWhite; }
constexpr bool is_delimiter(uint8_t b) { return detail::kByteClass[b] == detail::kDelim; }
// A byte that ends a number, a name or a keyword token.
constexpr bool is_white_or_delim(uint8_t b) { return detail::kByteClass[b] != 0; }
constexpr bool is_regular(uint8_t b) { return detail::kByteClass[b] == 0; }
constexpr bool is_digit(uint8_t b) { return b >= '0' && b <= '9'; }
constexpr bool is_eol(uint8_t b) { return b == '\n' || b == '\r'; }

}  // namespace pdf_syntax
