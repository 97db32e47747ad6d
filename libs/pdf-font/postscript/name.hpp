// PostScript names as scanned: raw bytes (no '#' decoding yet) and literal flag.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace pdf_font::postscript::name {

struct Name {
  std::span<const std::uint8_t> bytes;
  bool literal = false;  // written with a leading '/'

  // The bytes with "#xx" escapes decoded; none for a '#' without two hex digits.
  std::optional<std::vector<std::uint8_t>> decode() const;
  // Decodes into `out` (cleared first); false on a malformed escape.
  bool decode_into(std::vector<std::uint8_t>& out) const;
  // The raw bytes as text when they are valid UTF-8.
  std::optional<std::string_view> as_str() const;
};

}  // namespace pdf_font::postscript::name
