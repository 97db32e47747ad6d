// Information-dictionary strings and dates as the metadata checks compare
// them with the XMP packet, and the lenient tests of XMP values. All work on
// plain strings; nothing here reads XML.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "pdf-compliance/core/report.hpp"
#include "pdf-syntax/object/date.hpp"

namespace pdf_compliance {

namespace check {

// An unsigned decimal number with an optional leading "+", at most `max`;
// none for anything else (empty, a sign alone, other characters, overflow).
std::optional<uint64_t> parse_unsigned_decimal(std::string_view s, uint64_t max);

// A text string of the information dictionary: after FE FF, UTF-16BE (an odd
// last byte dropped; an unpaired surrogate makes the string undecodable);
// otherwise valid UTF-8 as it is, else each byte as the code point of its value.
std::optional<std::string> decode_pdf_info_string(std::span<const uint8_t> bytes);

// Whether the information dictionary holds `key` with a value other than
// null, found by raw search: the last "trailer", its "/Info N G R" within 2000
// bytes, then the first "N G obj" of the file that starts it or follows white
// space or a delimiter, up to its first "endobj" or "stream". A value that is
// a reference is followed the same way; one to a null or to no object found
// is null. Classic trailers and direct objects only.
bool raw_info_has_key(std::span<const uint8_t> file, std::string_view key);

// Reports a calendar date of the information dictionary that differs from
// the XMP property's date (time and zones play no part).
void check_date_equivalence(const std::optional<pdf_syntax::DateTime>& info_date,
                            std::string_view label, std::string_view xmp_property,
                            std::string_view xmp_text, Issues& issues);

}  // namespace check

namespace xmp {

// A text string of the information dictionary: after FE FF, UTF-16BE with
// each bad unit replaced by U+FFFD; otherwise each byte as the code point of
// its value. Never fails.
std::string decode_pdf_string(std::span<const uint8_t> bytes);

// The shorter text is a prefix of the longer one.
bool dates_match(std::string_view a, std::string_view b);
// The information value without trailing white space equals the trimmed XMP
// value, as it stands or entity-decoded.
bool values_match(std::string_view info_value, std::string_view xmp_value);

// The ISO 8601 byte test on the trimmed text: YYYY, YYYY-, YYYY-MM,
// YYYY-MM-DD, then "T" and two digits, the rest free of "Z+" and "Z-".
bool is_valid_iso8601(std::string_view text);
// The same test without its last step: the verdict, or none when the text
// passes as long as its bytes from 13 on hold neither "Z+" nor "Z-".
std::optional<bool> iso8601_head(std::string_view trimmed);
inline constexpr size_t kIso8601Tail = 13;

// The zone offset in minutes: 0 after a final "Z", else from the last sign at
// byte 16 or later ("+05:30", "-01"); none without such a sign.
std::optional<int64_t> parse_xmp_tz_offset_minutes(std::string_view text);
// A "." at byte 18 or later followed by digits not all zero.
bool xmp_has_nonzero_fractional_seconds(std::string_view text);
// Not an optionally signed run of decimal digits (the empty text is an integer).
bool is_non_integer_value(std::string_view text);

}  // namespace xmp

}  // namespace pdf_compliance
