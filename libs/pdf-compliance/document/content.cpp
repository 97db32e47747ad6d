/*
 * Three independent, stateless readers over raw bytes: one looks for private-use code points in
 * UTF-16BE units, one steps over a literal string, one turns a token into a double. Number reading
 * settles the grammar in the local helpers first, so that std::from_chars only has to convert.
 */
#include "pdf-compliance/document/content.hpp"

#include <charconv>
#include <cmath>
#include <limits>

#include "pdf-compliance/core/bytes.hpp"

namespace pdf_compliance::check {

namespace {

// Only `s` is folded, so `lower` must already be lowercase letters.
bool equals_folded(std::string_view s, std::string_view lower) {
  if (s.size() != lower.size()) return false;
  for (size_t i = 0; i < s.size(); ++i)
    if ((s[i] | 0x20) != lower[i]) return false;
  return true;
}

// Digits with at most one point (at least one digit), then an optional
// exponent with at least one digit.
bool is_decimal(std::string_view s) {
  size_t i = 0, digits = 0;
  bool point = false;
  for (; i < s.size(); ++i) {
    char c = s[i];
    if (c >= '0' && c <= '9') {
      ++digits;
    } else if (c == '.' && !point) {
      point = true;
    } else {
      break;
    }
  }
  if (digits == 0) return false;
  if (i == s.size()) return true;
  if (s[i] != 'e' && s[i] != 'E') return false;
  // "1e+" runs out of bytes after the sign and is refused below; "1e+5" goes on to its digits.
  if (++i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  if (i == s.size()) return false;
  for (; i < s.size(); ++i)
    if (s[i] < '0' || s[i] > '9') return false;
  return true;
}

}  // namespace

std::optional<PrivateUse> first_private_use(Bytes d, size_t from) {
  size_t j = from;
  // An odd last byte forms no unit and is ignored.
  while (j + 1 < d.size()) {
    const uint32_t u = (uint32_t{d[j]} << 8) | d[j + 1];
    if (u >= 0xE000 && u <= 0xF8FF) return PrivateUse{u, false};
    if (u >= 0xD800 && u <= 0xDBFF && j + 3 < d.size()) {
      const uint32_t lo = (uint32_t{d[j + 2]} << 8) | d[j + 3];
      if (lo >= 0xDC00 && lo <= 0xDFFF) {
        // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600, not private; DB80 DC00 gives
        // 0xF0000, the lowest pair reported.
        const uint32_t cp = 0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00);
        if (cp >= 0xF0000) return PrivateUse{cp, true};
        j += 4;
        continue;
      }
    }
    j += 2;
  }
  return std::nullopt;
}

size_t skip_literal(Bytes b, size_t open) {
  int64_t depth = 0;
  for (size_t i = bytes::find_first_of(b, open, "\\()"); i < b.size();
       i = bytes::find_first_of(b, i + 1, "\\()")) {
    if (b[i] == '\\') {
      // With the loop's own step this passes the escaped byte, so "\)" closes nothing.
      ++i;
    } else if (b[i] == '(') {
      ++depth;
    } else if (--depth == 0) {
      // The parenthesis at `open` raised the depth to 1, so "(a(b)c)" returns 7 from 0.
      return i + 1;
    }
  }
  return b.size();
}

std::optional<double> parse_real(std::string_view s) {
  bool negative = false;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    // std::from_chars takes no leading plus, so the sign is stripped here and multiplied back in.
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  const double sign = negative ? -1.0 : 1.0;
  if (equals_folded(s, "inf") || equals_folded(s, "infinity"))
    return sign * std::numeric_limits<double>::infinity();
  if (equals_folded(s, "nan")) return std::numeric_limits<double>::quiet_NaN();
  // Past this point a failed conversion means a value out of range, not bad syntax.
  if (!is_decimal(s)) return std::nullopt;
  const char* end = s.data() + s.size();
  double d = 0;
  auto r = std::from_chars(s.data(), end, d, std::chars_format::general);
  if (r.ec == std::errc() && r.ptr == end) return sign * d;
  // Out of the double's range: the wider type rounds it to infinity, to a
  // subnormal or to zero as the decimal value calls for.
  long double ld = 0;
  auto r2 = std::from_chars(s.data(), end, ld, std::chars_format::general);
  if (r2.ec == std::errc() && r2.ptr == end) return sign * static_cast<double>(ld);
  // Beyond even long double only the spelling is left to judge by: "1e-99999" becomes zero,
  // "1e99999" infinity.
  const bool tiny = s.find("e-") != std::string_view::npos ||
                    s.find("E-") != std::string_view::npos || s.front() == '0' || s.front() == '.';
  return tiny ? sign * 0.0 : sign * std::numeric_limits<double>::infinity();
}

}  // namespace pdf_compliance::check
