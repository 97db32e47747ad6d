/*
 * Turns a font name into one of the standard fonts, then looks widths up in generated tables
 * indexed by that font's enum value. Lookup by character is a binary search, lookup by code a
 * plain index.
 */
#include "pdf-manip/standard_widths.hpp"

#include <algorithm>
#include <cctype>
#include <string>

namespace pdf_manip::glyph_layout {

std::optional<StandardFont> standard_font(std::string_view base_font) {
  // "ABCDEF+Arial" becomes "Arial"; a size above 7 ensures that something is left after the
  // prefix.
  if (base_font.size() > 7 && base_font[6] == '+' &&
      std::all_of(base_font.begin(), base_font.begin() + 6,
                  [](char c) { return c >= 'A' && c <= 'Z'; }))
    base_font.remove_prefix(7);
  // Only lower-cased letters and digits stay, so "Times New Roman,Bold" is compared as
  // "timesnewromanbold".
  std::string n;
  for (const char c : base_font)
    if (std::isalnum(static_cast<unsigned char>(c)))
      n += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const bool bold = n.find("bold") != std::string::npos || n.find("black") != std::string::npos ||
                    n.find("heavy") != std::string::npos;
  const bool italic =
      n.find("italic") != std::string::npos || n.find("oblique") != std::string::npos;
  const auto styled = [&](StandardFont regular) {
    // Relies on the enum order regular, bold, italic, bold italic within a family: both styles
    // together add 3.
    return static_cast<StandardFont>(static_cast<int>(regular) + (bold ? 1 : 0) + (italic ? 2 : 0));
  };
  if (n.starts_with("helvetica") || n.starts_with("arial")) return styled(StandardFont::Helvetica);
  if (n.starts_with("courier")) return styled(StandardFont::Courier);
  if (n.starts_with("times")) return styled(StandardFont::TimesRoman);
  if (n.starts_with("symbol")) return StandardFont::Symbol;
  if (n.starts_with("zapfdingbats") || n.starts_with("dingbats")) return StandardFont::ZapfDingbats;
  return std::nullopt;
}

std::optional<double> standard_width_of_char(StandardFont f, char32_t c) {
  const auto& table = generated::kStandardWidths[static_cast<std::size_t>(f)].by_char;
  const auto it =
      std::lower_bound(table.begin(), table.end(), c,
                       [](const generated::CharWidth& e, char32_t x) { return e.ch < x; });
  // The search stops at the first entry not below the character, which may belong to a later one.
  if (it == table.end() || it->ch != c) return std::nullopt;
  return it->width;
}

std::optional<double> standard_width_of_code(StandardFont f, std::uint8_t code) {
  const std::uint16_t w = generated::kStandardWidths[static_cast<std::size_t>(f)].by_code[code];
  if (w == 0) return std::nullopt;
  return w;
}

}  // namespace pdf_manip::glyph_layout
