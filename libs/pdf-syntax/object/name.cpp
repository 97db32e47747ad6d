/*
 * Scans PDF names, decodes their escapes, and checks or quotes the result as text. Reading first
 * moves the reader past the run of regular bytes, then decodes the slice after the slash into a
 * Name. Decoded bytes may be anything, so the text form validates them as UTF-8 on each call.
 */
#include "pdf-syntax/object/name.hpp"

#include <fmt/format.h>

#include <cstring>

namespace pdf_syntax {

bool skip_name_like(Reader& r, bool with_slash) {
  const uint8_t* d = r.data.data();
  const size_t n = r.data.size();
  size_t i = r.offset;
  if (with_slash) {
    if (i >= n || d[i] != '/') return false;
    ++i;
  }
  size_t body = i;
  while (i < n && is_regular(d[i])) ++i;
  // A lone slash is a valid, empty name, but a bare token needs at least one byte.
  if (!with_slash && i == body) return false;
  r.offset = i;
  return true;
}

namespace {
int hex_value(uint8_t b) {
  if (b >= '0' && b <= '9') return b - '0';
  if (b >= 'a' && b <= 'f') return b - 'a' + 10;
  if (b >= 'A' && b <= 'F') return b - 'A' + 10;
  return -1;
}
}  // namespace

Name Name::create(Bytes raw) {
  Name n;
  bool has_hash = false;
  if (raw.size() <= 15) {
    for (uint8_t b : raw) has_hash |= (b == '#');
  } else {
    has_hash = std::memchr(raw.data(), '#', raw.size()) != nullptr;
  }
  if (!has_hash) {
    n.bytes_ = SmallBytes(raw);
    return n;
  }
  for (size_t i = 0; i < raw.size(); ++i) {
    uint8_t b = raw[i];
    // Both digits must lie inside the name: "A#20B" gives 2 * 16 + 0 = 0x20 between A and B, while
    // "A#4" or "A#zz" keeps its '#' as written. A decoded '#' is not scanned again, so "#2341"
    // becomes "#41".
    if (b == '#' && i + 2 < raw.size()) {
      int hi = hex_value(raw[i + 1]);
      int lo = hex_value(raw[i + 2]);
      if (hi >= 0 && lo >= 0) {
        n.bytes_.push_back(static_cast<uint8_t>(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    n.bytes_.push_back(b);
  }
  return n;
}

std::optional<Name> Name::read(Reader& r, const ReaderContext&) {
  size_t start = r.offset;
  if (!skip_name_like(r, true)) return std::nullopt;
  return create(r.range(start + 1, r.offset));
}

bool is_valid_utf8(Bytes b) {
  size_t i = 0, n = b.size();
  while (i < n) {
    uint8_t c = b[i];
    if (c < 0x80) {
      ++i;
      continue;
    }
    size_t len;
    uint32_t cp;
    if ((c & 0xE0) == 0xC0) {
      len = 2;
      cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      len = 3;
      cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      len = 4;
      cp = c & 0x07;
    } else {
      return false;
    }
    if (i + len > n) return false;
    for (size_t k = 1; k < len; ++k) {
      if ((b[i + k] & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (b[i + k] & 0x3F);
    }
    // Rejects overlong forms (C0 80 decodes to 0 in two bytes), values past the Unicode range, and
    // surrogates (ED A0 80 decodes to 0xD800).
    if ((len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000) ||
        cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
      return false;
    i += len;
  }
  return true;
}

std::string_view Name::as_str() const {
  if (!is_valid_utf8(as_bytes())) return "{non-ascii key}";
  return bytes_text();
}

std::string debug_quoted(std::string_view s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case 0:
        out += "\\0";
        break;
      default:
        if (c < 0x20 || c == 0x7F)
          out += fmt::format("\\u{{{:x}}}", c);
        else
          out += static_cast<char>(c);
    }
  }
  out += '"';
  return out;
}

}  // namespace pdf_syntax
