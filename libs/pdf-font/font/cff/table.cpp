/*
 * Finds the Font DICT of a glyph through FDSelect, and instantiates the reader templates for
 * LenientPolicy from the bodies that charstring_impl.hpp brings in.
 */
#include "pdf-font/font/cff/table.hpp"

#include "pdf-font/font/cff/charstring_impl.hpp"

namespace pdf_font::font::cff {

std::optional<std::uint8_t> FdSelectData::font_dict_index(std::uint16_t gid) const {
  if (format == 0) {
    if (gid < data.size()) return data[gid];
    return std::nullopt;
  }
  if (data.size() < 5) return std::nullopt;
  std::uint32_t count = charset::detail::be16(data, 0);
  if (count == 0 || count == 65535) return std::nullopt;
  for (std::uint32_t i = 0; i < count; ++i) {
    // Each range is a two-byte first glyph and a one-byte Font DICT index. The two bytes after it
    // start the next range or are the closing sentinel, so range 0 needs bytes 2 to 6.
    std::size_t pos = 2 + 3 * static_cast<std::size_t>(i);
    if (pos + 5 > data.size()) return std::nullopt;
    std::uint16_t first = charset::detail::be16(data, pos);
    std::uint16_t next = charset::detail::be16(data, pos + 3);
    if (first <= gid && gid < next) return data[pos + 2];
  }
  return std::nullopt;
}

template class BasicTable<LenientPolicy>;
template PrivateDict<float> parse_private_dict<float>(Bytes);
template std::optional<std::uint16_t> seac_code_to_glyph_id(const charset::Charset&, double);
template std::expected<void, CharstringError> _parse_char_string<LenientPolicy>(
    GlyphContext<LenientPolicy>&, Bytes, unsigned, CharstringState<LenientPolicy>&);

}  // namespace pdf_font::font::cff
