#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "pdf-syntax/filter/filter.hpp"
#include "support/log.hpp"

namespace pdf_syntax {
namespace {

using support::log::CaptureSink;
using support::log::Level;

std::optional<Filter> from(std::string_view s) {
  return filter_from_name(std::span(reinterpret_cast<const uint8_t*>(s.data()), s.size()));
}

TEST(FilterDispatch, Names) {
  struct Case {
    std::string name;
    std::optional<Filter> want;
  };
  const Case cases[] = {
      {"ASCIIHexDecode", Filter::AsciiHexDecode}, {"AHx", Filter::AsciiHexDecode},
      {"ASCII85Decode", Filter::Ascii85Decode},   {"A85", Filter::Ascii85Decode},
      {"LZWDecode", Filter::LzwDecode},           {"LZW", Filter::LzwDecode},
      {"FlateDecode", Filter::FlateDecode},       {"Fl", Filter::FlateDecode},
      {"RunLengthDecode", Filter::RunLengthDecode}, {"RL", Filter::RunLengthDecode},
      {"CCITTFaxDecode", Filter::CcittFaxDecode}, {"CCF", Filter::CcittFaxDecode},
      {"JBIG2Decode", Filter::Jbig2Decode},       {"DCTDecode", Filter::DctDecode},
      {"DCT", Filter::DctDecode},                 {"JPXDecode", Filter::JpxDecode},
      {"Crypt", Filter::Crypt},
      // Case, abbreviations that do not exist, prefixes and blanks all miss.
      {"fl", std::nullopt}, {"Flate", std::nullopt}, {"JBIG2", std::nullopt},
      {"JPX", std::nullopt}, {"A85Decode", std::nullopt}, {"FlateDecode ", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    CaptureSink sink;
    EXPECT_EQ(from(c.name), c.want) << c.name;
    EXPECT_EQ(sink.contains(Level::Warn, "unknown filter: " + c.name), !c.want) << c.name;
  }
}

TEST(FilterDispatch, NonUtf8NameWarnsWithPlaceholder) {
  CaptureSink sink;
  EXPECT_FALSE(from("Fl\xFF"));
  EXPECT_TRUE(sink.contains(Level::Warn, "unknown filter: {non-ascii key}"));
}

TEST(FilterDispatch, GeneralDecoders) {
  const std::vector<uint8_t> hex = {'4', '1', '>'};
  EXPECT_EQ(filter::decode_general(Filter::AsciiHexDecode, hex, {}), std::vector<uint8_t>{0x41});
  // Crypt and the image filters are never decoded here.
  for (Filter f : {Filter::Crypt, Filter::DctDecode, Filter::JpxDecode, Filter::Jbig2Decode,
                   Filter::CcittFaxDecode})
    EXPECT_FALSE(filter::decode_general(f, hex, {})) << log_name(f);
}

}  // namespace
}  // namespace pdf_syntax
