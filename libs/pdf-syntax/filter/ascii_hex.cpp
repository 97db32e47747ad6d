/*
 * Turns hex digits into bytes in one pass, holding the first digit of a pair in `high` (-1 when
 * none is pending) until its partner arrives, so white space may split a pair.
 */
#include "pdf-syntax/filter/ascii_hex.hpp"

#include "pdf-syntax/filter/whitespace.hpp"

namespace pdf_syntax::filter::ascii_hex {
namespace {

int hex_value(uint8_t c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

std::optional<std::vector<uint8_t>> decode(std::span<const uint8_t> data) {
  std::vector<uint8_t> out;
  out.reserve(data.size() / 2);
  int high = -1;
  for (uint8_t c : data) {
    if (c == '>') break;
    if (is_pdf_whitespace(c)) continue;
    const int v = hex_value(c);
    if (v < 0) return std::nullopt;
    if (high < 0) {
      high = v;
    } else {
      out.push_back(static_cast<uint8_t>(high << 4 | v));
      high = -1;
    }
  }
  // For "41 7>" the pending 7 becomes 0x70, after 0x41.
  if (high >= 0) out.push_back(static_cast<uint8_t>(high << 4));
  return out;
}

}  // namespace pdf_syntax::filter::ascii_hex
