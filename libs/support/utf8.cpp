#include "support/utf8.hpp"

namespace support {

namespace {

// Length of the valid UTF-8 prefix of a sequence starting at `p` (at most `n`
// bytes available): the whole sequence when it is well-formed, else the
// maximal subpart that could still begin one (at least one byte).
struct Step {
  std::size_t len;
  bool ok;
  char32_t c;
};

Step step(const unsigned char* p, std::size_t n) {
  unsigned char b0 = p[0];
  if (b0 < 0x80) return {1, true, b0};
  int need;
  unsigned char lo = 0x80, hi = 0xBF;
  char32_t c;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1;
    c = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 2;
    c = b0 & 0x0F;
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 3;
    c = b0 & 0x07;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    return {1, false, 0};
  }
  std::size_t i = 1;
  for (int k = 0; k < need; ++k, ++i) {
    if (i >= n) return {i, false, 0};
    unsigned char b = p[i];
    if (b < lo || b > hi) return {i, false, 0};
    c = (c << 6) | (b & 0x3F);
    lo = 0x80;
    hi = 0xBF;
  }
  return {i, true, c};
}

}  // namespace

bool is_valid_utf8(std::string_view bytes) {
  auto p = reinterpret_cast<const unsigned char*>(bytes.data());
  std::size_t n = bytes.size(), i = 0;
  while (i < n) {
    if (p[i] < 0x80) {
      ++i;
      continue;
    }
    Step s = step(p + i, n - i);
    if (!s.ok) return false;
    i += s.len;
  }
  return true;
}

std::string utf8_lossy(std::string_view bytes) {
  if (is_valid_utf8(bytes)) return std::string(bytes);
  auto p = reinterpret_cast<const unsigned char*>(bytes.data());
  std::size_t n = bytes.size(), i = 0;
  std::string out;
  out.reserve(n + 8);
  while (i < n) {
    Step s = step(p + i, n - i);
    if (s.ok)
      out.append(bytes.data() + i, s.len);
    else
      append_utf8(out, 0xFFFD);
    i += s.len;
  }
  return out;
}

std::string utf16be_to_utf8(std::span<const std::uint8_t> bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t units = bytes.size() / 2;
  for (std::size_t i = 0; i < units; ++i) {
    char32_t u = (char32_t(bytes[2 * i]) << 8) | bytes[2 * i + 1];
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units) {
      char32_t v = (char32_t(bytes[2 * i + 2]) << 8) | bytes[2 * i + 3];
      if (v >= 0xDC00 && v <= 0xDFFF) {
        append_utf8(out, 0x10000 + ((u - 0xD800) << 10) + (v - 0xDC00));
        ++i;
        continue;
      }
    }
    append_utf8(out, u);  // a lone surrogate becomes U+FFFD there
  }
  return out;
}

}  // namespace support
