#include "pdf-syntax/object/string.hpp"

#include "pdf-syntax/crypto/object_decryption.hpp"
#include "pdf-syntax/object/dict.hpp"
#include "pdf-syntax/object/octal_escape.hpp"
#include "pdf-syntax/xref/xref.hpp"

namespace pdf_syntax {

namespace {

// Finds the end of a literal string starting at '('; the cursor goes past the
// matching ')'. False (cursor at the end) when the data ends first.
bool scan_literal(Reader& r) {
  const uint8_t* d = r.data.data();
  const size_t n = r.data.size();
  size_t i = r.offset + 1;
  size_t depth = 1;
  while (i < n) {
    uint8_t b = d[i];
    if (b == '\\') {
      if (i + 1 >= n) break;
      i += 2;
      continue;
    }
    ++i;
    if (b == '(') {
      ++depth;
    } else if (b == ')') {
      if (--depth == 0) {
        r.offset = i;
        return true;
      }
    }
  }
  r.offset = n;
  return false;
}

void decode_literal(Bytes c, SmallBytes& out) {
  const size_t n = c.size();
  size_t i = 0;
  while (i < n) {
    uint8_t b = c[i];
    if (is_eol(b)) {
      // Each line end (CR LF, CR or LF) is one LF: a blank line keeps its two,
      // and binary data such as ciphertext keeps every LF byte.
      out.push_back('\n');
      i += (b == '\r' && i + 1 < n && c[i + 1] == '\n') ? 2 : 1;
      continue;
    }
    if (b != '\\') {
      out.push_back(b);
      ++i;
      continue;
    }
    ++i;
    if (i >= n) break;  // cannot happen for a scanned literal
    uint8_t e = c[i];
    switch (e) {
      case 'n':
        out.push_back('\n');
        ++i;
        break;
      case 'r':
        out.push_back('\r');
        ++i;
        break;
      case 't':
        out.push_back('\t');
        ++i;
        break;
      case 'b':
        out.push_back('\b');
        ++i;
        break;
      case 'f':
        out.push_back('\f');
        ++i;
        break;
      case '\r':
      case '\n':
        // A backslash joins lines: it and one line end produce nothing.
        i += (e == '\r' && i + 1 < n && c[i + 1] == '\n') ? 2 : 1;
        break;
      default:
        if (const OctalEscape octal = octal_escape(c.subspan(i)); octal.taken) {
          out.push_back(octal.byte);
          i += octal.taken;
        } else {
          out.push_back(e);  // (, ), backslash and unknown escapes alike
          ++i;
        }
    }
  }
}

int hex_digit(uint8_t b) {
  if (b >= '0' && b <= '9') return b - '0';
  if (b >= 'a' && b <= 'f') return b - 'a' + 10;
  if (b >= 'A' && b <= 'F') return b - 'A' + 10;
  return -1;
}

// ASCII-hex body of a string; false on a byte that is neither a digit nor
// white space (the string is then empty).
bool decode_hex(Bytes c, SmallBytes& out) {
  int hi = -1;
  for (uint8_t b : c) {
    if (b == '>') break;
    if (is_white_space(b)) continue;
    int v = hex_digit(b);
    if (v < 0) return false;
    if (hi < 0) {
      hi = v;
    } else {
      out.push_back(static_cast<uint8_t>(hi * 16 + v));
      hi = -1;
    }
  }
  if (hi >= 0) out.push_back(static_cast<uint8_t>(hi * 16));
  return true;
}

}  // namespace

std::optional<std::vector<uint8_t>> string_bytes(const Dict& d, std::string_view key) {
  auto s = d.get<String>(key);
  if (!s) return std::nullopt;
  Bytes b = s->as_bytes();
  return std::vector<uint8_t>(b.begin(), b.end());
}

std::optional<std::vector<uint8_t>> decrypt_for_context(const ReaderContext& ctx, Bytes data,
                                                        DecryptKind kind, bool* failed) {
  if (failed) *failed = false;
  if (ctx.is_detached() || ctx.in_content_stream() || ctx.decryption_suppressed())
    return std::nullopt;
  const Decryptor* dec = ctx.xref().decryptor();
  if (!dec) return std::nullopt;
  auto id = ctx.current_object_id();
  if (!id) return std::nullopt;
  auto out = decrypt(*dec, id->obj_number, id->gen_number, data, kind);
  if (!out && failed) *failed = true;
  return out;
}

std::optional<String> String::read(Reader& r, const ReaderContext& ctx) {
  if (r.at_end()) return std::nullopt;
  String s;
  uint8_t first = r.cur();
  if (first == '(') {
    size_t start = r.offset;
    if (!scan_literal(r)) return std::nullopt;
    Bytes content = r.range(start + 1, r.offset - 1);
    decode_literal(content, s.bytes_);
  } else if (first == '<') {
    size_t start = r.offset;
    const uint8_t* p = static_cast<const uint8_t*>(
        std::memchr(r.data.data() + start + 1, '>', r.data.size() - start - 1));
    if (!p) {
      r.offset = r.data.size();
      return std::nullopt;
    }
    size_t end = static_cast<size_t>(p - r.data.data());
    r.offset = end + 1;
    if (!decode_hex(r.range(start + 1, end), s.bytes_)) s.bytes_ = SmallBytes();
  } else {
    return std::nullopt;
  }
  if (auto dec = decrypt_for_context(ctx, s.as_bytes(), DecryptKind::String, nullptr)) {
    s.bytes_ = SmallBytes(Bytes(*dec));
  }
  return s;
}

bool String::skip(Reader& r, bool) {
  if (r.at_end()) return false;
  uint8_t first = r.cur();
  if (first == '(') return scan_literal(r);
  if (first == '<') {
    size_t start = r.offset;
    const void* p = std::memchr(r.data.data() + start + 1, '>', r.data.size() - start - 1);
    if (!p) {
      r.offset = r.data.size();
      return false;
    }
    r.offset = static_cast<size_t>(static_cast<const uint8_t*>(p) - r.data.data()) + 1;
    return true;
  }
  return false;
}

}  // namespace pdf_syntax
