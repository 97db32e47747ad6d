/*
 * Reads a PostScript number by first walking its grammar with the reader and then converting the
 * slice that was passed. An unsigned digit run followed by '#' goes to the radix path; a point or
 * an exponent makes the number real, and the rest are 32-bit integers. In each case the number
 * must end at a delimiter, whitespace or the end of the bytes, so "12ab" is not read as 12.
 */
#include "pdf-font/postscript/number.hpp"

#include <charconv>
#include <limits>
#include <string_view>
#include <system_error>

namespace pdf_font::postscript::number {
namespace {

bool is_digit(std::uint8_t b) { return b >= '0' && b <= '9'; }
bool is_alnum(std::uint8_t b) {
  return is_digit(b) || (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z');
}

std::string_view as_text(std::span<const std::uint8_t> s) {
  return {reinterpret_cast<const char*>(s.data()), s.size()};
}

std::optional<Number> read_radix(reader::Reader& r, std::span<const std::uint8_t> base_digits) {
  std::uint32_t base = 0;
  for (std::uint8_t d : base_digits) {
    base = base * 10 + (d - '0');
    if (base > 36) return std::nullopt;  // also stops overflow of long digit runs
  }
  if (base < 2) return std::nullopt;
  r.skip();  // '#'
  auto digits = r.forward_while(is_alnum);
  if (digits.empty() || !is_terminated(r)) return std::nullopt;
  std::int64_t value = 0;
  for (std::uint8_t d : digits) {
    // Setting bit 0x20 folds upper case to lower, so 'F' and 'f' both give 15.
    std::uint32_t v = is_digit(d) ? d - '0' : (d | 0x20) - 'a' + 10;
    if (v >= base) return std::nullopt;
    value = value * base + v;
    // Testing after each digit keeps the 64-bit product from overflowing. "16#FF" gives 15 * 16 +
    // 15 = 255; "16#80000000" is one past the limit and fails.
    if (value > 2147483647) return std::nullopt;
  }
  return Number::from_int(static_cast<std::int32_t>(value));
}

std::optional<float> parse_real(std::string_view text) {
  // The grammar of read() allows one leading sign; from_chars takes only '-'.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  float f = 0.0f;
  auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), f);
  // Text left unconverted is an error: "1e" passes the grammar, but its conversion stops before
  // the 'e'.
  if (ptr != text.data() + text.size()) return std::nullopt;
  if (ec == std::errc()) return f;
  if (ec != std::errc::result_out_of_range) return std::nullopt;
  // Beyond the float range: the value saturates to infinity or underflows to zero.
  double d = 0.0;
  auto [dptr, dec] = std::from_chars(text.data(), text.data() + text.size(), d);
  // A double still holds values such as 1e-60, and the cast rounds that one to zero. Beyond the
  // double range the sign of the exponent decides: 1e400 becomes infinity and 1e-400 zero.
  if (dec == std::errc()) return static_cast<float>(d);
  bool negative = text.front() == '-';
  auto e = text.find_first_of("eE");
  bool tiny = e != std::string_view::npos && e + 1 < text.size() && text[e + 1] == '-';
  float mag = tiny ? 0.0f : std::numeric_limits<float>::infinity();
  return negative ? -mag : mag;
}

}  // namespace

bool is_terminated(const reader::Reader& r) {
  int b = r.peek();
  // The end must be tested before the casts, since -1 would turn into 0xFF, a regular byte.
  return b < 0 || is_whitespace(static_cast<std::uint8_t>(b)) ||
         is_delimiter(static_cast<std::uint8_t>(b));
}

std::optional<Number> read(reader::Reader& r) {
  const std::size_t start = r.offset();
  bool has_sign = false;
  if (r.peek() == '+' || r.peek() == '-') {
    has_sign = true;
    r.skip();
  }
  auto int_digits = r.forward_while(is_digit);
  // A signed radix number is refused: in "+16#FF" reading stops at '#', which does not terminate a
  // number.
  if (!has_sign && !int_digits.empty() && r.peek() == '#') return read_radix(r, int_digits);

  bool real = false;
  bool has_point = false;
  if (r.peek() == '.') {
    has_point = true;
    real = true;
    r.skip();
    r.forward_while(is_digit);
  }
  // Rejects a lone sign. A lone point gets through here and fails in the conversion.
  if (int_digits.empty() && !has_point) return std::nullopt;
  if (r.peek() == 'e' || r.peek() == 'E') {
    real = true;
    r.skip();
    if (r.peek() == '+' || r.peek() == '-') r.skip();
    r.forward_while(is_digit);
  }
  if (!is_terminated(r)) return std::nullopt;

  std::string_view text = as_text(r.slice(start, r.offset()));
  if (real) {
    auto f = parse_real(text);
    if (!f) return std::nullopt;
    return Number::from_real(*f);
  }
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  std::int32_t v = 0;
  auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  // An integer outside 32 bits, such as 2147483648, yields none; it is not turned into a real.
  if (ec != std::errc() || ptr != text.data() + text.size()) return std::nullopt;
  return Number::from_int(v);
}

}  // namespace pdf_font::postscript::number
