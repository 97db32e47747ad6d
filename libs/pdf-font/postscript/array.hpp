// PostScript arrays as scanned: the raw bytes between '[' and its matching ']'.
#pragma once

#include <cstdint>
#include <expected>
#include <span>

#include "pdf-font/postscript/error.hpp"
#include "pdf-font/postscript/reader.hpp"

namespace pdf_font::postscript {

struct Array {
  // Elements are read by scanning these bytes with a new Scanner.
  std::span<const std::uint8_t> raw;
};

namespace array {

// Reads an array whose '[' is at the reader's position.
std::expected<Array, ScanError> parse(reader::Reader& r);

// Skips a literal string whose '(' is at the position; false when unterminated.
bool skip_literal_string(reader::Reader& r);

}  // namespace array
}  // namespace pdf_font::postscript
