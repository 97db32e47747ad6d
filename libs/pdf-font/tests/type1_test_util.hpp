// Builders of small Type 1 programs and a recording outline sink for the tests.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "pdf-font/font/outline.hpp"
#include "test-support/files.hpp"

namespace type1_test {

using Bytes = std::vector<std::uint8_t>;

inline Bytes to_bytes(std::string_view s) { return Bytes(s.begin(), s.end()); }

using test_support::read_file;

// The Type 1 cipher with key `r`, prefixed by `skip` zero bytes of plain text.
inline Bytes encrypt(const Bytes& plain, std::uint16_t r, std::size_t skip) {
  Bytes out;
  auto put = [&](std::uint8_t p) {
    const std::uint8_t c = p ^ static_cast<std::uint8_t>(r >> 8);
    r = static_cast<std::uint16_t>((c + r) * 52845u + 22719u);
    out.push_back(c);
  };
  for (std::size_t i = 0; i < skip; ++i) put(0);
  for (std::uint8_t b : plain) put(b);
  return out;
}

inline Bytes charstring_cipher(const Bytes& plain, std::size_t len_iv = 4) {
  return encrypt(plain, 4330, len_iv);
}

// "/name N RD <bytes> ND\n" with the body encrypted for lenIV 4 (or raw).
inline std::string charstring_entry(std::string_view name, const Bytes& plain, bool raw = false,
                                    std::string_view close = "ND") {
  const Bytes body = raw ? plain : charstring_cipher(plain);
  std::string s = "/" + std::string(name) + " " + std::to_string(body.size()) + " RD ";
  s.append(body.begin(), body.end());
  s += " " + std::string(close) + "\n";
  return s;
}

inline std::string subr_entry(int index, const Bytes& plain, bool raw = false) {
  const Bytes body = raw ? plain : charstring_cipher(plain);
  std::string s = "dup " + std::to_string(index) + " " + std::to_string(body.size()) + " RD ";
  s.append(body.begin(), body.end());
  s += " NP\n";
  return s;
}

// A text program: `clear` followed by eexec and `private_part` enciphered,
// in binary or as hexadecimal lines of 64 digits.
inline Bytes program(std::string_view clear, std::string_view private_part, bool hex = false) {
  Bytes out = to_bytes(clear);
  const std::string head = "\ncurrentfile eexec\n";
  out.insert(out.end(), head.begin(), head.end());
  const Bytes cipher = encrypt(to_bytes(private_part), 55665, 4);
  if (!hex) {
    out.insert(out.end(), cipher.begin(), cipher.end());
  } else {
    static const char* digits = "0123456789abcdef";
    for (std::size_t i = 0; i < cipher.size(); ++i) {
      out.push_back(static_cast<std::uint8_t>(digits[cipher[i] >> 4]));
      out.push_back(static_cast<std::uint8_t>(digits[cipher[i] & 15]));
      if (i % 32 == 31) out.push_back('\n');
    }
  }
  const std::string tail = "\n" + std::string(512, '0') + "\ncleartomark\n";
  out.insert(out.end(), tail.begin(), tail.end());
  return out;
}

// 0 500 hsbw 100 0 rmoveto 0 100 rlineto closepath endchar
inline Bytes simple_glyph(bool with_endchar = true) {
  Bytes b{139, 248, 136, 13, 239, 139, 21, 139, 239, 5, 9};
  if (with_endchar) b.push_back(14);
  return b;
}

// Records every call as one line.
struct Recorder final : pdf_font::font::OutlineBuilder {
  std::vector<std::string> calls;
  static std::string num(float v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%g", static_cast<double>(v));
    return buf;
  }
  void move_to(float x, float y) override { calls.push_back("M " + num(x) + " " + num(y)); }
  void line_to(float x, float y) override { calls.push_back("L " + num(x) + " " + num(y)); }
  void quad_to(float x1, float y1, float x, float y) override {
    calls.push_back("Q " + num(x1) + " " + num(y1) + " " + num(x) + " " + num(y));
  }
  void curve_to(float x1, float y1, float x2, float y2, float x, float y) override {
    calls.push_back("C " + num(x1) + " " + num(y1) + " " + num(x2) + " " + num(y2) + " " + num(x) +
                    " " + num(y));
  }
  void close() override { calls.push_back("Z"); }
};

}  // namespace type1_test
