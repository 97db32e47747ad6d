// PostScript strings as scanned (raw bytes between the delimiters) and their decoders.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace pdf_font::postscript::string {

enum class Kind : std::uint8_t { Literal, Hex, Ascii85 };

struct String {
  Kind kind = Kind::Literal;
  std::span<const std::uint8_t> raw;

  std::optional<std::vector<std::uint8_t>> decode() const;
  // Decodes into `out` (cleared first); false when the bytes are malformed.
  bool decode_into(std::vector<std::uint8_t>& out) const;
};

namespace literal {
bool decode_into(std::span<const std::uint8_t> raw, std::vector<std::uint8_t>& out);
}
namespace ascii_hex {
bool decode_into(std::span<const std::uint8_t> raw, std::vector<std::uint8_t>& out);
}
namespace ascii_85 {
bool decode_into(std::span<const std::uint8_t> raw, std::vector<std::uint8_t>& out);
}

}  // namespace pdf_font::postscript::string
