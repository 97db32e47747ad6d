// The 14 standard fonts, the queries a font resolver answers, and the choice
// of a standard substitute for a font dictionary.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "pdf-font/cmap/cmap.hpp"
#include "pdf-font/font/standard_fonts.hpp"
#include "pdf-interpret/settings.hpp"

namespace pdf_syntax {
class Dict;
}

namespace pdf_interpret::font {

using pdf_font::font::kStandardFontCount;
using pdf_font::font::StandardFont;

std::string_view postscript_name(StandardFont f);
// The name fallback logs print ("Helvetica Bold", "Times Roman", ...).
std::string_view display_name(StandardFont f);
// ".notdef" is 250 everywhere; other names are normalized first.
std::optional<float> get_width(StandardFont f, std::string_view glyph_name);
// The font's built-in encoding: Symbol's, ZapfDingbats', else StandardEncoding.
std::optional<std::string_view> builtin_encoding_name(StandardFont f, std::uint8_t code);

enum class FontStretch : std::uint8_t {
  Normal,
  UltraCondensed,
  ExtraCondensed,
  Condensed,
  SemiCondensed,
  SemiExpanded,
  Expanded,
  ExtraExpanded,
  UltraExpanded,
};

struct FallbackFontQuery {
  std::optional<std::string> name;
  std::optional<std::string> font_name;
  std::optional<std::string> font_family;
  std::optional<pdf_font::cmap::CharacterCollection> character_collection;
  std::uint32_t weight = 400;
  bool fixed_pitch = false;
  bool serif = false;
  bool italic = false;
  bool bold = false;
  bool small_cap = false;
  FontStretch stretch = FontStretch::Normal;

  static FallbackFontQuery from_dict(const pdf_syntax::Dict& font);
  StandardFont pick_standard_font() const;
};

struct FontQuery {
  std::variant<StandardFont, FallbackFontQuery> query;
};

// Font program bytes owned by whoever made them (static data or a file buffer).
class FontBytes {
 public:
  virtual ~FontBytes() = default;
  virtual std::span<const std::uint8_t> bytes() const = 0;
};

// A resolver's answer: the program and the face of a collection (0 = first).
struct FontData {
  std::shared_ptr<const FontBytes> data;
  std::uint32_t face_index = 0;

  std::span<const std::uint8_t> bytes() const {
    return data ? data->bytes() : std::span<const std::uint8_t>{};
  }
};

// The embedded program of a standard font.
FontData standard_font_data(StandardFont f);
// The system CJK font, read once per process from fixed paths; nothing when none is readable.
std::shared_ptr<const FontBytes> system_cjk_font();
// Answers every query: embedded standard programs, the system CJK font for
// CJK collections, else a standard font picked from the query.
std::optional<FontData> default_font_resolver(const FontQuery& q);

// (standard font, exact name) for a font dictionary and its descriptor.
std::optional<std::pair<StandardFont, bool>> select_standard_font(
    const pdf_syntax::Dict& font, const pdf_syntax::Dict& descriptor);
// The same on a name alone (subset prefix already removed), with the
// descriptor's family, weight and italic angle.
std::optional<std::pair<StandardFont, bool>> select_standard_font_by_name(
    std::string_view name, std::string_view family, std::optional<std::uint32_t> weight,
    std::optional<float> italic_angle);

}  // namespace pdf_interpret::font
