// The CMap entry: reads text CMaps (PostScript syntax, read as a flat token
// stream, never executed) and hands binary CMaps to the binary reader.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "pdf-font/cmap/cmap.hpp"
#include "pdf-font/cmap/resolver.hpp"
#include "pdf-font/postscript/scanner.hpp"

namespace pdf_font::cmap::parse {

// Deepest nesting level read; a chain of base CMaps thus holds at most 16 maps.
inline constexpr std::uint32_t kMaxDepth = 15;

// Working context of one read.
struct Context {
  std::vector<std::uint8_t> scratch;  // reused for every decoded string
  const CMapResolver& resolver;
};

// Reads a CMap, text or binary, resolving base CMaps through `resolver` at
// depth + 1. None for a depth above kMaxDepth or any fault the reader refuses.
std::optional<CMap> parse_inner(std::span<const std::uint8_t> data, const CMapResolver& resolver,
                                std::uint32_t depth);
// The same with base CMaps taken from the embedded bundle only.
std::optional<CMap> parse_inner(std::span<const std::uint8_t> data, std::uint32_t depth = 0);
// Reads a font's ToUnicode map entry by entry: what cannot be read is
// skipped (stray delimiters, procedures, a base map that cannot be had), and
// so is each block entry that cannot be used, which leaves its codes to the
// font's other sources; cidchar and cidrange blocks map codes to code points
// (to_unicode_blocks.hpp). Text input always gives a map; binary input as
// parse_inner.
std::optional<CMap> parse_to_unicode(std::span<const std::uint8_t> data,
                                     const CMapResolver& resolver);

// Entries of a cidchar/notdefchar (parse_char) or cidrange/notdefrange
// (parse_range) block up to `end_keyword`; false on any malformed entry.
bool parse_char(postscript::Scanner& s, PartitionedRanges& table,
                std::vector<std::uint8_t>& scratch, std::string_view end_keyword);
bool parse_range(postscript::Scanner& s, PartitionedRanges& table,
                 std::vector<std::uint8_t>& scratch, std::string_view end_keyword);

// Small helpers over scanned objects.
// Integers unchanged; reals truncated toward zero and saturated, NaN as 0.
std::int32_t number_to_i32(const postscript::Number& n);
bool name_matches(const postscript::PsObject& object, std::string_view keyword);
std::optional<WritingMode> parse_writing_mode(postscript::Scanner& s);
std::optional<std::vector<std::uint8_t>> parse_string_or_name(postscript::Scanner& s);
// Big-endian UTF-16 units; an odd leading byte becomes a unit of its own.
std::optional<std::vector<std::uint16_t>> decode_be(std::span<const std::uint8_t> bytes);

// A code string of a CMap block: 1 to 4 decoded bytes, read big-endian.
struct Code {
  std::uint32_t value = 0;
  std::uint8_t length = 0;
};
std::optional<Code> decode_code(const postscript::string::String& s,
                                std::vector<std::uint8_t>& scratch);

}  // namespace pdf_font::cmap::parse
