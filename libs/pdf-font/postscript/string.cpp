/*
 * Turns the raw bytes between a PostScript string's delimiters into the bytes they stand for.
 * decode() wraps decode_into(), which hands the bytes to the decoder for the string's kind. Each
 * decoder clears the output, walks the input once and appends as it goes, so after a false return
 * the output may still hold the bytes decoded before the fault.
 */
#include "pdf-font/postscript/string.hpp"

#include "pdf-font/postscript/reader.hpp"

namespace pdf_font::postscript::string {

std::optional<std::vector<std::uint8_t>> String::decode() const {
  std::vector<std::uint8_t> out;
  if (!decode_into(out)) return std::nullopt;
  return out;
}

bool String::decode_into(std::vector<std::uint8_t>& out) const {
  switch (kind) {
    case Kind::Literal:
      return literal::decode_into(raw, out);
    case Kind::Hex:
      return ascii_hex::decode_into(raw, out);
    case Kind::Ascii85:
      return ascii_85::decode_into(raw, out);
  }
  return false;
}

namespace {
bool is_eol(std::uint8_t b) { return b == '\r' || b == '\n'; }
bool is_octal(std::uint8_t b) { return b >= '0' && b <= '7'; }
}  // namespace

namespace literal {

bool decode_into(std::span<const std::uint8_t> raw, std::vector<std::uint8_t>& out) {
  out.clear();
  out.reserve(raw.size());
  std::size_t i = 0;
  const std::size_t n = raw.size();
  while (i < n) {
    std::uint8_t b = raw[i];
    // An unescaped line end is read as LF whatever its form, so a CR LF pair yields one byte, not
    // two.
    if (is_eol(b)) {
      out.push_back('\n');
      while (i < n && is_eol(raw[i])) ++i;
      continue;
    }
    if (b != '\\') {
      out.push_back(b);
      ++i;
      continue;
    }
    // A backslash as the last byte has nothing to escape, so the string is malformed.
    if (i + 1 >= n) return false;
    std::uint8_t e = raw[i + 1];
    // Steps over the backslash and the escaped byte, so the loops below start at the byte after
    // them.
    i += 2;
    switch (e) {
      case 'n':
        out.push_back('\n');
        break;
      case 'r':
        out.push_back('\r');
        break;
      case 't':
        out.push_back('\t');
        break;
      case 'b':
        out.push_back(0x08);
        break;
      case 'f':
        out.push_back(0x0C);
        break;
      case '\r':
      case '\n':
        while (i < n && is_eol(raw[i])) ++i;
        break;
      default:
        if (is_octal(e)) {
          unsigned v = e - '0';
          // Takes up to two more octal digits, stopping early at another byte or the end: "\101"
          // gives 1, then 8, then 65, which is 'A'.
          for (int k = 0; k < 2 && i < n && is_octal(raw[i]); ++k, ++i) v = v * 8 + (raw[i] - '0');
          if (v <= 255) out.push_back(static_cast<std::uint8_t>(v));
        } else {
          out.push_back(e);  // covers '(', ')' and '\\' too
        }
    }
  }
  return true;
}

}  // namespace literal

namespace ascii_hex {

bool decode_into(std::span<const std::uint8_t> raw, std::vector<std::uint8_t>& out) {
  out.clear();
  out.reserve(raw.size() / 2 + 1);
  int high = -1;
  for (std::uint8_t b : raw) {
    if (is_whitespace(b)) continue;
    if (!is_hex_digit(b)) return false;
    if (high < 0) {
      high = hex_value(b);
    } else {
      out.push_back(static_cast<std::uint8_t>(high * 16 + hex_value(b)));
      high = -1;
    }
  }
  // An odd last digit counts as the high half of a byte whose low half is 0, so "9" ends as 0x90.
  if (high >= 0) out.push_back(static_cast<std::uint8_t>(high * 16));
  return true;
}

}  // namespace ascii_hex

namespace ascii_85 {
namespace {

// Writes the value of a group of n digits padded with 'u' to five, as its
// first n - 1 bytes (four for a full group); false on a lone digit or overflow.
bool flush(const std::uint8_t* group, int n, std::vector<std::uint8_t>& out) {
  if (n == 0) return true;
  if (n == 1) return false;
  std::uint64_t v = 0;
  // Five digits can reach 85^5 - 1, which is more than 32 bits hold, hence the 64-bit value. For
  // "5l" the digits 20 and 75 are padded to 1090685999, whose top byte is 65, 'A'.
  for (int k = 0; k < 5; ++k) v = v * 85 + (k < n ? group[k] : 84);
  if (v > 0xFFFFFFFFull) return false;
  for (int k = 0; k < n - 1; ++k) out.push_back(static_cast<std::uint8_t>(v >> (24 - 8 * k)));
  return true;
}

}  // namespace

bool decode_into(std::span<const std::uint8_t> raw, std::vector<std::uint8_t>& out) {
  out.clear();
  out.reserve(raw.size());
  std::uint8_t group[5];
  int n = 0;
  for (std::uint8_t b : raw) {
    if (is_whitespace(b)) continue;
    if (b >= '!' && b <= 'u') {
      group[n++] = b - 33;
      if (n == 5) {
        if (!flush(group, 5, out)) return false;
        n = 0;
      }
    } else if (b == 'z') {
      if (!flush(group, n, out)) return false;
      n = 0;
      // 'z' is the short form of four zero bytes.
      out.insert(out.end(), 4, 0);
    } else if (b == '~') {
      break;
    } else {
      return false;
    }
  }
  // The end of the data or a '~' may leave a group of one to four digits, which is settled here.
  return flush(group, n, out);
}

}  // namespace ascii_85
}  // namespace pdf_font::postscript::string
