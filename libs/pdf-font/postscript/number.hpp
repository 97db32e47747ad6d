// PostScript numbers: integers, reals and radix integers (base#digits).
#pragma once

#include <cstdint>
#include <optional>

#include "pdf-font/postscript/reader.hpp"

namespace pdf_font::postscript {

struct Number {
  enum class Kind : std::uint8_t { Integer, Real };
  Kind kind = Kind::Integer;
  std::int32_t integer = 0;
  float real = 0.0f;

  static Number from_int(std::int32_t v) { return {Kind::Integer, v, 0.0f}; }
  static Number from_real(float v) { return {Kind::Real, 0, v}; }
  bool is_integer() const { return kind == Kind::Integer; }
  float as_f32() const { return is_integer() ? static_cast<float>(integer) : real; }
  bool operator==(const Number&) const = default;
};

namespace number {

// True at the end of the bytes, at whitespace or at a delimiter.
bool is_terminated(const reader::Reader& r);

// Reads a number at the reader's position; none when the text is not one
// (the offset then stays where reading stopped).
std::optional<Number> read(reader::Reader& r);

}  // namespace number
}  // namespace pdf_font::postscript
