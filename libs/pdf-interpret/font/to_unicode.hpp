// Unicode sources of simple fonts: the ToUnicode map and the table
// synthesized from the encoding.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>

#include "pdf-font/cmap/cmap.hpp"
#include "pdf-interpret/font/encoding.hpp"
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

// The characters an encoding implies, each code's worked out when first
// asked for: a page shows few of a font's codes, and each goes through the
// glyph list. Copies share the answers (they depend on the encoding alone).
class EncodingUnicode {
 public:
  // Nothing for a built-in base encoding without Differences.
  static std::optional<EncodingUnicode> read(const pdf_syntax::Dict& font);
  // The same as the synthesized table's entry for the code's low byte.
  std::optional<char32_t> get(std::uint32_t code) const;

 private:
  EncodingUnicode(Encoding base, Differences diffs);
  Encoding base_;
  Differences diffs_;
  // 0: not yet known; else kKnown, with kHas and the character when there is one.
  static constexpr std::uint32_t kKnown = 1u << 31, kHas = 1u << 30;
  std::shared_ptr<std::array<std::atomic<std::uint32_t>, 256>> memo_;
};

// The Unicode sources a simple font is read with: its ToUnicode map and,
// without one, the table its encoding implies.
struct SimpleFontUnicode {
  static SimpleFontUnicode read(const pdf_syntax::Dict& font,
                                const interpret::InterpreterSettings& settings);
  // The encoding table's character for `code`, when there is one.
  std::optional<pdf_font::cmap::BfValue> from_encoding(std::uint32_t code) const;

  std::optional<pdf_font::cmap::CMap> to_unicode;
  std::optional<EncodingUnicode> synthesized;
};

}  // namespace pdf_interpret::font
