// The 14 standard fonts, one order for every library that keeps a table of them.
#pragma once

#include <cstddef>
#include <cstdint>

namespace pdf_font::font {

enum class StandardFont : std::uint8_t {
  Helvetica,
  HelveticaBold,
  HelveticaOblique,
  HelveticaBoldOblique,
  Courier,
  CourierBold,
  CourierOblique,
  CourierBoldOblique,
  TimesRoman,
  TimesBold,
  TimesItalic,
  TimesBoldItalic,
  ZapfDingbats,
  Symbol,
};
inline constexpr std::size_t kStandardFontCount = 14;

}  // namespace pdf_font::font
