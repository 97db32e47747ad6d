#include "pdf-syntax/filter/filter.hpp"

#include "pdf-syntax/filter/ascii_85.hpp"
#include "pdf-syntax/filter/ascii_hex.hpp"
#include "pdf-syntax/filter/flate.hpp"
#include "pdf-syntax/filter/lzw.hpp"
#include "pdf-syntax/filter/run_length.hpp"
#include "support/log.hpp"

namespace pdf_syntax {
namespace {

struct NameEntry {
  std::string_view name;
  Filter filter;
};

constexpr NameEntry kNames[] = {
    {"ASCIIHexDecode", Filter::ASCIIHexDecode}, {"AHx", Filter::ASCIIHexDecode},
    {"ASCII85Decode", Filter::ASCII85Decode},   {"A85", Filter::ASCII85Decode},
    {"LZWDecode", Filter::LZWDecode},           {"LZW", Filter::LZWDecode},
    {"FlateDecode", Filter::FlateDecode},       {"Fl", Filter::FlateDecode},
    {"RunLengthDecode", Filter::RunLengthDecode}, {"RL", Filter::RunLengthDecode},
    {"CCITTFaxDecode", Filter::CCITTFaxDecode}, {"CCF", Filter::CCITTFaxDecode},
    {"JBIG2Decode", Filter::JBIG2Decode},       {"DCTDecode", Filter::DCTDecode},
    {"DCT", Filter::DCTDecode},                 {"JPXDecode", Filter::JPXDecode},
    {"Crypt", Filter::Crypt},
};

bool valid_utf8(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    const auto c = static_cast<uint8_t>(s[i]);
    size_t n;
    uint32_t cp;
    if (c < 0x80) {
      ++i;
      continue;
    } else if ((c & 0xE0) == 0xC0) {
      n = 1, cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      n = 2, cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      n = 3, cp = c & 0x07;
    } else {
      return false;
    }
    if (s.size() - i <= n) return false;
    for (size_t k = 1; k <= n; ++k) {
      const auto cc = static_cast<uint8_t>(s[i + k]);
      if ((cc & 0xC0) != 0x80) return false;
      cp = cp << 6 | (cc & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
    if ((n == 1 && cp < 0x80) || (n == 2 && cp < 0x800) || (n == 3 && cp < 0x10000) ||
        (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF)
      return false;
    i += n + 1;
  }
  return true;
}

}  // namespace

std::optional<Filter> filter_from_name(std::span<const uint8_t> name) {
  const std::string_view text(reinterpret_cast<const char*>(name.data()), name.size());
  for (const auto& e : kNames)
    if (e.name == text) return e.filter;
  TW_WARN("pdf_syntax::filter", "unknown filter: {}",
          valid_utf8(text) ? text : std::string_view("{non-ascii key}"));
  return std::nullopt;
}

std::string_view log_name(Filter filter) {
  switch (filter) {
    case Filter::ASCIIHexDecode: return "ascii_hex";
    case Filter::ASCII85Decode: return "ascii_85";
    case Filter::LZWDecode: return "lzw";
    case Filter::FlateDecode: return "flate";
    case Filter::RunLengthDecode: return "run-length";
    case Filter::CCITTFaxDecode: return "ccit_fax";
    case Filter::JBIG2Decode: return "jbig2";
    case Filter::DCTDecode: return "dct";
    case Filter::JPXDecode: return "jpx";
    case Filter::Crypt: return "crypt";
  }
  return "unknown";
}

bool is_image_filter(Filter filter) {
  return filter == Filter::CCITTFaxDecode || filter == Filter::JBIG2Decode ||
         filter == Filter::DCTDecode || filter == Filter::JPXDecode;
}

namespace filter {

std::optional<std::vector<uint8_t>> decode_general(Filter f, std::span<const uint8_t> data,
                                                   const LzwFlateParams& params) {
  switch (f) {
    case Filter::ASCIIHexDecode: return ascii_hex::decode(data);
    case Filter::ASCII85Decode: return ascii_85::decode(data);
    case Filter::RunLengthDecode: return run_length::decode(data);
    case Filter::LZWDecode: return lzw::decode(data, params);
    case Filter::FlateDecode: return flate::decode(data, params);
    default: return std::nullopt;
  }
}

}  // namespace filter
}  // namespace pdf_syntax
