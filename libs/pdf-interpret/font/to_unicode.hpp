// Unicode sources of simple fonts: the ToUnicode map and the table
// synthesized from the encoding.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "pdf-font/cmap/cmap.hpp"
#include "pdf-interpret/settings.hpp"

namespace pdf_syntax {
class Dict;
}

namespace pdf_interpret::font {

using UnicodeTable = std::array<std::optional<char32_t>, 256>;

// The font's ToUnicode stream, or a predefined CMap named there.
std::optional<pdf_font::cmap::CMap> read_to_unicode(const pdf_syntax::Dict& font,
                                                    const interpret::CMapResolver& resolver,
                                                    const interpret::WarningSink& sink);
// Nothing for a built-in base encoding without Differences.
std::optional<UnicodeTable> synthesize_unicode_map_from_encoding(const pdf_syntax::Dict& font);

// The Unicode sources a simple font is read with: its ToUnicode map and,
// without one, the table its encoding implies.
struct SimpleFontUnicode {
  static SimpleFontUnicode read(const pdf_syntax::Dict& font,
                                const interpret::InterpreterSettings& settings);
  // The encoding table's character for `code`, when there is one.
  std::optional<pdf_font::cmap::BfValue> from_encoding(std::uint32_t code) const;

  std::optional<pdf_font::cmap::CMap> to_unicode;
  std::optional<UnicodeTable> synthesized;
};

}  // namespace pdf_interpret::font
