// The exact ToUnicode reader behind the redaction strip: it lists the code
// space and every source code of the codespacerange, bfchar and bfrange
// blocks of a CMap, and refuses with a reason what it cannot list exactly
// (the strip then reads that map as the extraction does), cidchar and
// cidrange blocks among them. Other tokens outside those blocks, usecmap
// among them, are not read. Also writes the stub and narrowed
// CMaps that map codes to U+FFFD, and recognises the stub.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "pdf-redact/error.hpp"

namespace pdf_redact::tounicode {

using CodeBytes = std::vector<std::uint8_t>;

// One bfchar (lo equals hi) or bfrange entry, its destination token as written.
struct CmapEntry {
  CodeBytes lo, hi;
  std::string destination;
  bool range = false;
};

struct TounicodeCodes {
  std::vector<std::pair<CodeBytes, CodeBytes>> codespace_ranges;  // (lo, hi), 1 to 4 bytes
  std::vector<CodeBytes> codes;  // CMap order, duplicates kept, 1 to 4 bytes each
  std::vector<CmapEntry> entries;
};

// Codes one bfrange entry may expand to, and codes held in total.
inline constexpr std::uint32_t kMaxRangeSpan = 65'535;
inline constexpr std::size_t kMaxCodes = std::size_t{1} << 20;
// Source codes per bfchar block of the stub.
inline constexpr std::size_t kStubBlockSize = 100;

using Status = std::expected<void, error::RedactError>;

// The CMap bytes and a read position.
struct Scanner {
  std::span<const std::uint8_t> data;
  std::size_t pos = 0;

  // The next token, copied out; none at the end of the data or when a
  // comment runs to the end.
  std::optional<std::string> next_token();
};

error::RedactError unsupported(std::string_view label, std::string_view reason);
// Text as a CMap destination: UTF-16BE in hexadecimal, between angle brackets.
std::string utf16_hex(std::u32string_view text);
std::expected<CodeBytes, error::RedactError> parse_hex_string(std::string_view token,
                                                              std::string_view label);
Status try_push_code(std::vector<CodeBytes>& codes, CodeBytes code, std::string_view label);
Status parse_codespace_block(Scanner& s, TounicodeCodes& out, std::string_view label);
Status parse_bfchar_block(Scanner& s, TounicodeCodes& out, std::string_view label);
Status parse_bfrange_block(Scanner& s, TounicodeCodes& out, std::string_view label);

// UnsupportedToUnicode (naming `font_label`) at the first problem.
std::expected<TounicodeCodes, error::RedactError> extract_tounicode_codes(
    std::span<const std::uint8_t> cmap, std::string_view font_label);

// The stub CMap text: every code of `codes` mapped to U+FFFD.
std::string build_stub_cmap(const TounicodeCodes& codes);

// The CMap of `codes` with the codes of `stubbed` mapped to U+FFFD and every
// other entry as it was: ranges stay ranges, split around stubbed codes.
std::string build_narrowed_cmap(const TounicodeCodes& codes, const std::set<CodeBytes>& stubbed);

// Entries for a map the extraction reads and this reader refuses (code -> text), codes of
// `code_length` bytes at least; consecutive codes with consecutive single
// characters become ranges.
TounicodeCodes codes_from_map(const std::map<std::uint32_t, std::u32string>& map,
                              std::size_t code_length);

// True for a CMap that maps at least one code and only to U+FFFD, by bfchar
// entries alone.
bool is_safe_stub_cmap(std::span<const std::uint8_t> cmap);

}  // namespace pdf_redact::tounicode
