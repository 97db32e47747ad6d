#include "pdf-syntax/filter/ascii_85.hpp"

#include "pdf-syntax/filter/whitespace.hpp"

namespace pdf_syntax::filter::ascii_85 {
namespace {

// Decodes a pending group of n characters (missing ones count as 'u') and appends
// n - 1 bytes. A group of 0 or 1 characters produces nothing and stays pending.
bool flush(uint8_t* group, size_t& n, std::vector<uint8_t>& out) {
  if (n < 2) return true;
  uint64_t value = 0;
  for (size_t i = 0; i < 5; ++i) value = value * 85 + (i < n ? group[i] - 33 : 'u' - 33);
  if (value > 0xFFFFFFFFu) return false;
  for (size_t i = 0; i + 1 < n; ++i) out.push_back(static_cast<uint8_t>(value >> (24 - 8 * i)));
  n = 0;
  return true;
}

}  // namespace

std::optional<std::vector<uint8_t>> decode(std::span<const uint8_t> data) {
  std::vector<uint8_t> out;
  out.reserve(data.size() / 5 * 4);
  uint8_t group[5];
  size_t n = 0;
  for (uint8_t c : data) {
    if (is_pdf_whitespace(c)) continue;
    if (c >= '!' && c <= 'u') {
      group[n++] = c;
      if (n == 5 && !flush(group, n, out)) return std::nullopt;
    } else if (c == 'z') {
      if (!flush(group, n, out)) return std::nullopt;
      out.insert(out.end(), 4, 0);
    } else if (c == '~') {
      if (!flush(group, n, out)) return std::nullopt;
      return out;
    } else {
      return std::nullopt;
    }
  }
  if (!flush(group, n, out)) return std::nullopt;
  return out;
}

}  // namespace pdf_syntax::filter::ascii_85
