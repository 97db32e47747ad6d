// Stand-in bodies until the filters land: names are recognised so that
// streams list their filters, and every decode fails as undecodable.
#include "pdf-syntax/filter_seam.hpp"

#include <string_view>

#include "pdf-syntax/object/name.hpp"
#include "support/log.hpp"

namespace pdf_syntax {

// Compares the whole name, case included, with each row in turn, so a long name and its short form
// give the same Filter. A name that matches no row is logged and gives no value.
std::optional<Filter> filter_from_name(const Name& name) {
  struct Row {
    std::string_view name;
    Filter filter;
  };
  static constexpr Row kRows[] = {
      {"ASCIIHexDecode", Filter::AsciiHexDecode},
      {"AHx", Filter::AsciiHexDecode},
      {"ASCII85Decode", Filter::Ascii85Decode},
      {"A85", Filter::Ascii85Decode},
      {"LZWDecode", Filter::LzwDecode},
      {"LZW", Filter::LzwDecode},
      {"FlateDecode", Filter::FlateDecode},
      {"Fl", Filter::FlateDecode},
      {"RunLengthDecode", Filter::RunLengthDecode},
      {"RL", Filter::RunLengthDecode},
      {"CCITTFaxDecode", Filter::CcittFaxDecode},
      {"CCF", Filter::CcittFaxDecode},
      {"JBIG2Decode", Filter::Jbig2Decode},
      {"DCTDecode", Filter::DctDecode},
      {"DCT", Filter::DctDecode},
      {"JPXDecode", Filter::JpxDecode},
      {"Crypt", Filter::Crypt},
  };
  for (const auto& row : kRows)
    if (name.bytes_text() == row.name) return row.filter;
  TW_WARN("pdf_syntax::filter", "unknown filter: {}", name.as_str());
  return std::nullopt;
}

// The input, dictionary and options stay unnamed because none of them affects the result; only the
// kind of failure depends on the filter.
std::expected<FilterResult, DecodeFailure> filter_apply(Filter f, Bytes, const Dict&,
                                                        const ImageDecodeOptions&) {
  // The four image codecs report ImageDecode; the others, FlateDecode and Crypt among them, report
  // StreamDecode, so a caller can tell a failed image from failed stream data.
  bool image = f == Filter::CcittFaxDecode || f == Filter::Jbig2Decode || f == Filter::DctDecode ||
               f == Filter::JpxDecode;
  TW_WARN("pdf_syntax::filter", "failed to apply filter {}", "unsupported");
  return std::unexpected(
      DecodeFailure{image ? DecodeFailure::Kind::ImageDecode : DecodeFailure::Kind::StreamDecode});
}

}  // namespace pdf_syntax
