// Base encodings of simple fonts and the Widths/Encoding readers every simple
// font kind shares.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pdf_syntax {
class Dict;
}

namespace pdf_interpret::font {

enum class Encoding : std::uint8_t { Standard, MacRoman, WinAnsi, MacExpert, BuiltIn };

// The glyph name of a code's low byte; nothing for BuiltIn.
std::optional<std::string_view> encoding_map_code(Encoding e, std::uint32_t code);

struct Widths {
  std::vector<std::optional<float>> entries;  // by code; at most 256
  float missing_width = 0;

  // The code's entry; codes past the entries have none.
  std::optional<float> entry(std::uint32_t code) const {
    return code < entries.size() ? entries[code] : std::nullopt;
  }
  bool has_entry(std::uint32_t code) const { return code < entries.size(); }
};

// FirstChar/LastChar/Widths/MissingWidth; nothing when LastChar < FirstChar.
// Simple-font codes are 0..255: entries past 255 are not kept.
std::optional<Widths> read_widths(const pdf_syntax::Dict& font, const pdf_syntax::Dict& descriptor);

using Differences = std::map<std::uint8_t, std::string>;

Encoding get_encoding_base(const pdf_syntax::Dict& dict, std::string_view key);
std::pair<Encoding, Differences> read_encoding(const pdf_syntax::Dict& font);

}  // namespace pdf_interpret::font
