/*
 * Makes the compiler emit the strict instantiations of the shared CFF templates, from the table
 * down to the charstring interpreter, with 64-bit floats for the Private DICT.
 */
#include "cff-parser/cff.hpp"

#include "cff-parser/charset.hpp"
#include "pdf-font/font/cff/charstring_impl.hpp"

namespace pdf_font::font::cff {

template struct charset::BasicCharset<cff_parser::StrictPolicy>;
template std::optional<charset::BasicCharset<cff_parser::StrictPolicy>>
charset::parse_charset<cff_parser::StrictPolicy>(std::uint16_t, Stream&);
// Explicit instantiation compiles the members whose constraints hold, used or not, so a change to
// StrictPolicy must leave them all compiling.
template class BasicTable<cff_parser::StrictPolicy>;
template PrivateDict<double> parse_private_dict<double>(Bytes);
template std::optional<std::uint16_t> seac_code_to_glyph_id(const cff_parser::charset::Charset&,
                                                            double);
template std::expected<void, CharstringError> _parse_char_string<cff_parser::StrictPolicy>(
    GlyphContext<cff_parser::StrictPolicy>&, Bytes, unsigned,
    CharstringState<cff_parser::StrictPolicy>&);

}  // namespace pdf_font::font::cff
