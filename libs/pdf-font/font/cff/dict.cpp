/*
 * Walks a CFF DICT, where operands stand before their operator, in two steps. parse_next steps
 * over operand bytes without decoding them until it meets an operator, and keeps the place where
 * they began. parse_operands goes back to that place and decodes them, so it has to run before the
 * next parse_next moves the place on.
 */
#include "pdf-font/font/cff/dict.hpp"

#include <charconv>
#include <cmath>

namespace pdf_font::font::cff::dict {

// Reserved values such as 22 and 255 count as operators too, which leaves just 28 to 30 and 32 to
// 254 for the operand branches.
bool is_operator_byte(std::uint8_t b) { return b <= 27 || b == 31 || b == 255; }

std::int32_t to_i32(double v) {
  if (std::isnan(v)) return 0;
  if (v <= -2147483648.0) return INT32_MIN;
  if (v >= 2147483647.0) return INT32_MAX;
  return static_cast<std::int32_t>(v);
}

std::optional<std::uint16_t> DictionaryParser::parse_next() {
  operands_offset_ = offset_;
  Stream s(data_, offset_);
  while (auto b = s.read_u8()) {
    std::uint8_t b0 = *b;
    // Must come before the operator test, which would take 12 for a whole operator; 12 7 gives
    // 1207.
    if (b0 == 12) {
      auto b1 = s.read_u8();
      if (!b1) break;
      offset_ = s.offset();
      return static_cast<std::uint16_t>(1200 + *b1);
    }
    if (is_operator_byte(b0)) {
      offset_ = s.offset();
      return b0;
    }
    if (b0 == 28) {
      // Payload bytes are stepped over, since one such as 15 would otherwise pass for an operator.
      s.advance(2);
    } else if (b0 == 29) {
      s.advance(4);
    } else if (b0 == 30) {
      while (auto n = s.read_u8()) {
        if ((*n & 0xF0) == 0xF0 || (*n & 0x0F) == 0x0F) break;
      }
    } else if (b0 >= 247 && b0 <= 254) {
      s.advance(1);
    }
  }
  offset_ = data_.size();
  return std::nullopt;
}

std::optional<double> parse_float_nibble(Stream& s) {
  constexpr std::size_t kCap = 64;
  char buf[kCap];
  std::size_t len = 0;
  auto put = [&](const char* text, std::size_t n) {
    if (len + n > kCap) return false;
    for (std::size_t i = 0; i < n; ++i) buf[len++] = text[i];
    return true;
  };
  // Gives false to stop with an error, true to go on; sets done at nibble 15.
  bool done = false;
  auto nibble = [&](std::uint8_t n) {
    switch (n) {
      case 10:
        return put(".", 1);
      case 11:
        return put("E", 1);
      case 12:
        return put("E-", 2);
      case 13:
        return false;
      case 14:
        return put("-", 1);
      case 15:
        done = true;
        return true;
      default: {
        char c = static_cast<char>('0' + n);
        return put(&c, 1);
      }
    }
  };
  while (!done) {
    auto b = s.read_u8();
    if (!b) return std::nullopt;
    if (!nibble(*b >> 4)) return std::nullopt;
    // A 15 in the high nibble ends the number and leaves the low one unread: 1A 25 FF gives 1.25.
    if (done) break;
    if (!nibble(*b & 0x0F)) return std::nullopt;
  }
  double v = 0;
  auto [ptr, ec] = std::from_chars(buf, buf + len, v);
  // Text that is empty or only partly a number, such as 1.2.3, is refused.
  if (ec != std::errc() || ptr != buf + len) return std::nullopt;
  return v;
}

bool DictionaryParser::parse_operands() {
  operands_len_ = 0;
  Stream s(data_, operands_offset_);
  while (operands_len_ < kMaxOperands) {
    auto b = s.read_u8();
    if (!b || is_operator_byte(*b)) break;
    std::uint8_t b0 = *b;
    double v;
    if (b0 >= 32 && b0 <= 246) {
      v = static_cast<int>(b0) - 139;
    } else if (b0 >= 247 && b0 <= 254) {
      auto b1 = s.read_u8();
      if (!b1) return false;
      // The two halves mirror each other: 247 0 gives 108 and 250 255 gives 1131, while 251 0
      // gives -108.
      v = b0 <= 250 ? (b0 - 247) * 256 + *b1 + 108 : -(b0 - 251) * 256 - *b1 - 108;
    } else if (b0 == 28) {
      auto n = s.read_u16();
      if (!n) return false;
      v = static_cast<std::int16_t>(*n);
    } else if (b0 == 29) {
      auto n = s.read_uint(4);
      if (!n) return false;
      v = static_cast<std::int32_t>(*n);
    } else {  // 30
      auto r = parse_float_nibble(s);
      if (!r) return false;
      v = *r;
    }
    operands_[operands_len_++] = v;
  }
  return true;
}

std::optional<std::int32_t> DictionaryParser::single_offset() {
  if (!parse_operands() || operands_len_ != 1) return std::nullopt;
  std::int32_t v = to_i32(operands_[0]);
  if (v < 0) return std::nullopt;
  return v;
}

}  // namespace pdf_font::font::cff::dict
