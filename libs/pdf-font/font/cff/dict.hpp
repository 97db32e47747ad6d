// CFF DICT walker; operands are decoded only when asked for.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "pdf-font/font/cff/stream.hpp"

namespace pdf_font::font::cff::dict {

// Operators are numbered by their byte; the escaped ones 12 x are 1200 + x.
namespace op {
inline constexpr std::uint16_t kCharset = 15;
inline constexpr std::uint16_t kEncoding = 16;
inline constexpr std::uint16_t kCharStrings = 17;
inline constexpr std::uint16_t kPrivate = 18;
inline constexpr std::uint16_t kSubrs = 19;
inline constexpr std::uint16_t kDefaultWidthX = 20;
inline constexpr std::uint16_t kNominalWidthX = 21;
inline constexpr std::uint16_t kFontMatrix = 1207;
inline constexpr std::uint16_t kRos = 1230;
inline constexpr std::uint16_t kFdArray = 1236;
inline constexpr std::uint16_t kFdSelect = 1237;
}  // namespace op

inline constexpr std::size_t kMaxOperands = 48;

class DictionaryParser {
 public:
  explicit DictionaryParser(Bytes data) : data_(data) {}

  // The next operator, or none at the end of the DICT.
  std::optional<std::uint16_t> parse_next();
  // Decodes the operands of the operator last found; false when one is malformed.
  bool parse_operands();
  std::span<const double> operands() const { return {operands_.data(), operands_len_}; }

  // parse_operands, then the single operand converted to an integer; none when
  // undecodable, not exactly one operand, or negative.
  std::optional<std::int32_t> single_offset();

 private:
  Bytes data_;
  std::size_t offset_ = 0;
  std::size_t operands_offset_ = 0;
  std::array<double, kMaxOperands> operands_{};
  std::uint16_t operands_len_ = 0;
};

bool is_operator_byte(std::uint8_t b);
// Real number nibbles following a 30 byte; moves past them.
std::optional<double> parse_float_nibble(Stream& s);
// Truncation toward zero saturating at the 32-bit range; NaN gives 0.
std::int32_t to_i32(double v);

}  // namespace pdf_font::font::cff::dict
