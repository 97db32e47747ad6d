// Small scanners of raw font and content text: a hex code out of a CMap line,
// the built-in encoding of a Type 1 program, the 0000 code in a hex operand
// and whether a string operand is shown by Tj or TJ. None keeps state or
// fails: unusable input gives nothing or false.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "pdf-compliance/core/bytes.hpp"

namespace pdf_compliance::check {

// The tokens of UTF-8 text split at Unicode White_Space (runs of it count as
// one separator), one at a time, without building a list.
class WhiteSpaceSplit {
 public:
  explicit WhiteSpaceSplit(std::string_view text) : rest_(text) {}
  std::optional<std::string_view> next();

 private:
  std::string_view rest_;
};

// The `n`-th (from 0) "<...>" group of `line`, trimmed and read as a hex
// number of at most 32 bits (an optional leading "+"); none otherwise.
std::optional<uint32_t> extract_cmap_hex(std::string_view line, size_t n);

// The "dup <code> /<name> put" lines of a Type 1 program's text; empty when
// the bytes are not UTF-8 (an encrypted section). ".notdef" is never stored.
std::map<uint8_t, std::string> t1_parse_encoding(std::span<const uint8_t> program);

// Whether a hex string token holds the code 0000 in some complete group of
// four digits (non-digits dropped, groups counted from the first digit).
bool cid_hex_has_notdef(std::string_view token);

// Whether the string operand whose delimiters stand at `start` and `end`
// (start <= end < content.size()) is shown by "Tj" or "TJ": "Tj"/"TJ" within
// 9 bytes after it, or a "[" within the 500 bytes before it and "TJ" after the
// first "]" from `end` on.
bool is_in_text_operator(std::span<const uint8_t> content, size_t start, size_t end);
// The same with the "]" search shared by a caller that asks with
// non-decreasing `end`, so that a whole content scan stays linear. `closers`
// searches `content` for "]".
bool is_in_text_operator(std::span<const uint8_t> content, size_t start, size_t end,
                         bytes::Occurrences& closers);

}  // namespace pdf_compliance::check
