// The Unicode services of text extraction and search: character properties,
// UTF-8 walking and full lower-casing. ICU stays behind this header.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "support/utf8.hpp"

namespace pdf_engine {

bool is_white_space(char32_t c);  // White_Space
bool is_alphabetic(char32_t c);   // Alphabetic
// Alphabetic or a numeric general category (Nd, Nl, No).
bool is_alphanumeric(char32_t c);

// Scalar values of UTF-8 text; a malformed sequence gives U+FFFD per byte.
// With `starts`, the byte each value starts at is appended to it.
std::vector<char32_t> decode_utf8(std::string_view s, std::vector<size_t>* starts = nullptr);
using support::append_utf8;

std::string_view trim_white_space(std::string_view s);
std::string_view trim_white_space_start(std::string_view s);
std::string_view trim_white_space_end(std::string_view s);

// The full default lower-case mapping of the whole text, context included
// (final sigma), without language rules.
std::string lower_case(std::string_view s);

}  // namespace pdf_engine
