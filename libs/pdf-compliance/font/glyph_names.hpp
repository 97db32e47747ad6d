// The glyph names the validator accepts as standard, and the test of an
// /Encoding dictionary's /Differences against them.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

#include "pdf-compliance/core/report.hpp"
#include "pdf-syntax/object/object.hpp"

namespace pdf_compliance::check {

// The fixed vocabulary: 597 names in byte order.
std::span<const std::string_view> agl_name_list();

// ".notdef", ".null", ".nonmarkingreturn"; "uni" and groups of four hex
// digits; "u" and 4 to 6 hex digits; "a" and 1 to 202 in decimal; or a name
// of the list. Case matters; suffixes and ligature forms fail.
bool is_valid_agl_glyph_name(std::string_view name);

// Every /Differences name that fails the test above ("6.2.11.6", issue A)
// and, under /BaseEncoding /WinAnsiEncoding, every name at codes 128-159
// (where the encoding names one) other than the encoding's ("6.2.11.6",
// issue B); located on the page.
void check_encoding_differences_agl(const pdf_syntax::Dict& encoding, std::string_view font_name,
                                    size_t page_index, Issues& issues);

}  // namespace pdf_compliance::check
