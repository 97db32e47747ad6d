// The lexical scans of content streams and file bytes behind the content
// checks: undefined operators, private-use ActualText, marked-content
// balance, inline-image filters and malformed hexadecimal strings.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace pdf_compliance::check {

// The 73 operators of PDF content, sorted by byte value.
bool is_content_operator(std::string_view token);

// Some token outside literal strings and inline-image data is made only of
// letters, "*", "'" and '"' and is no content operator.
bool scan_for_undefined_ops(std::span<const uint8_t> bytes);

// Some /ActualText hexadecimal string, read as UTF-16BE after FE FF, holds a
// code point of U+E000 to U+F8FF or of U+F0000 and above.
bool scan_bdc_actualtext_pua(std::span<const uint8_t> bytes);

// The marked-content depth at the end of the bytes, or at the first EMC that
// takes it below zero (-1 then).
int64_t marked_content_balance(std::span<const uint8_t> bytes);

// The forbidden filters inline-image dictionaries name, per examined image.
struct InlineFilters {
  bool lzw = false;
  bool crypt = false;
};
std::vector<InlineFilters> scan_inline_image_filters(std::span<const uint8_t> bytes);

enum class HexStringFault : uint8_t { None, OddDigits, NonHex };
// The first malformed hexadecimal string outside literal strings (and, in
// file mode, outside stream data); `at`, when given, receives the position of
// its "<".
HexStringFault scan_for_invalid_hex_string(std::span<const uint8_t> bytes, bool file_mode,
                                           size_t* at = nullptr);
// The content without inline-image data, for the hexadecimal scan.
std::vector<uint8_t> without_inline_image_data(std::span<const uint8_t> bytes);

}  // namespace pdf_compliance::check
