// Tokenizer over the clear text and the deciphered private part of a Type 1
// program. It recognises keys; it never executes anything.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "pdf-font/font/type1/encoding.hpp"

namespace pdf_font::font::type1 {

using Bytes = std::vector<std::uint8_t>;
using CharstringMap = std::map<std::string, Bytes, std::less<>>;
using SubroutineMap = std::map<std::uint32_t, Bytes>;

constexpr bool is_white_space(std::uint8_t b) {
  return b == 0x00 || b == 0x09 || b == 0x0A || b == 0x0C || b == 0x0D || b == 0x20;
}
constexpr bool is_delimiter(std::uint8_t b) {
  switch (b) {
    case '%':
    case '(':
    case ')':
    case '/':
    case '<':
    case '>':
    case '[':
    case ']':
    case '{':
    case '}':
      return true;
    default:
      return false;
  }
}
constexpr bool is_regular(std::uint8_t b) { return !is_white_space(b) && !is_delimiter(b); }

// Text through base#digits or a decimal signed 64-bit integer.
std::optional<std::int64_t> parse_int(std::string_view text);

namespace stream {

using Token = std::span<const std::uint8_t>;

bool token_is(Token t, std::string_view text);
// "[b0, b1, ...]" with decimal byte values, for messages.
std::string token_bytes(Token t);

class Stream {
 public:
  explicit Stream(std::span<const std::uint8_t> data) : data_(data) {}

  std::optional<Token> next_token();
  std::optional<Token> peek_token();
  std::optional<std::int64_t> next_int();
  void skip_dict();
  std::optional<EncodingType> read_encoding();
  std::optional<std::vector<float>> read_float_array();
  std::optional<std::array<float, 6>> read_font_matrix();
  std::optional<std::pair<CharstringMap, std::vector<std::string>>> parse_charstrings(
      std::int64_t len_iv, bool encrypted);
  std::optional<SubroutineMap> parse_subroutines(std::int64_t len_iv, bool encrypted);

  std::size_t position() const { return pos_; }
  std::span<const std::uint8_t> rest() const { return data_.subspan(pos_); }

 private:
  // Skips one separator byte and takes the next n bytes; none past the end.
  std::optional<std::span<const std::uint8_t>> read_binary(std::int64_t n);

  std::span<const std::uint8_t> data_;
  std::size_t pos_ = 0;
};

}  // namespace stream
}  // namespace pdf_font::font::type1
