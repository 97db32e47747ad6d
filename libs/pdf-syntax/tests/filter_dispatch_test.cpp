/*
 * Tests how filter names are mapped to filters and how filters then run on data with a parameter
 * dictionary. The name tests go through `filter_from_name`; the others call the general decoders
 * or `filter_apply`, which returns either data, with image details from an image filter, or a
 * failure that states its kind. Logging is part of the result in several tests, so a capture sink
 * is created before the call it watches. One test also follows an image out of a whole document
 * through the stream layer.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "pdf-syntax/filter/dispatch.hpp"
#include "pdf-syntax/filter/filter.hpp"
#include "pdf-syntax/object/object.hpp"
#include "pdf-syntax/pdf.hpp"
#include "pdf-syntax/tests/image_test_util.hpp"
#include "support/log.hpp"

namespace pdf_syntax {
namespace {

using support::log::CaptureSink;
using support::log::Level;

std::optional<Filter> from(std::string_view s) {
  return filter_from_name(std::span(reinterpret_cast<const uint8_t*>(s.data()), s.size()));
}

// Each abbreviation names the same filter as its full name; the full names
// themselves are exercised by every stream test.
TEST(FilterDispatch, AbbreviationsMatchFullNames) {
  const std::pair<const char*, const char*> pairs[] = {
      {"AHx", "ASCIIHexDecode"}, {"A85", "ASCII85Decode"},  {"LZW", "LZWDecode"},
      {"Fl", "FlateDecode"},     {"RL", "RunLengthDecode"}, {"CCF", "CCITTFaxDecode"},
      {"DCT", "DCTDecode"},
  };
  for (const auto& [abbreviation, full] : pairs) {
    // Checked first, as two empty results would compare equal and let a pair of unknown names
    // pass.
    ASSERT_TRUE(from(full)) << full;
    EXPECT_EQ(from(abbreviation), from(full)) << abbreviation;
  }
}

TEST(FilterDispatch, UnknownAndNearMissNamesWarn) {
  // Case, abbreviations that do not exist, prefixes and blanks all miss.
  for (std::string name :
       {"fl", "Flate", "JBIG2", "JPX", "A85Decode", "FlateDecode ", "crypt", ""}) {
    // A new sink for each name, so that a warning about an earlier one cannot satisfy the check.
    CaptureSink sink;
    EXPECT_FALSE(from(name)) << name;
    EXPECT_TRUE(sink.contains(Level::Warn, "unknown filter: " + name)) << name;
  }
}

TEST(FilterDispatch, NonUtf8NameWarnsWithPlaceholder) {
  CaptureSink sink;
  // The byte 0xFF cannot occur in UTF-8, so the name is not logged as it stands and a fixed
  // placeholder takes its place.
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

namespace pdf_syntax {
namespace {

// Parses a parameter dictionary from text without any document. The result is dereferenced
// unchecked, so the text must be a well-formed dictionary.
Dict params(const std::string& text) {
  Reader r(as_bytes(text));
  return *Dict::read(r, ReaderContext::detached(false));
}

TEST(FilterDispatch, ApplyAndFailures) {
  struct Case {
    const char* name;
    Filter filter;
    std::string input;
    std::string params;
    // A case fills either `want` or `failure`: the loop looks at `failure` first and reads `want`
    // only when that is empty.
    std::optional<std::vector<uint8_t>> want;
    std::optional<DecodeFailure::Kind> failure;
    const char* warning;  // nullptr: nothing logged
  };
  // Predictor 2 stores a byte as the difference from its left neighbour, so the LZW output 0x41
  // 0x42 becomes 0x41 and 0x41 + 0x42 = 0x83. Predictor 300 is out of range and ignored, which
  // leaves A and B as they are. Predictor 5 is accepted as a number but unknown: it fails the
  // filter when there is data to undo and lets empty output through.
  const Case cases[] = {
      {"hex",
       Filter::AsciiHexDecode,
       "41 42>",
       "<<>>",
       std::vector<uint8_t>{'A', 'B'},
       {},
       nullptr},
      {"bad hex",
       Filter::AsciiHexDecode,
       "4G",
       "<<>>",
       {},
       DecodeFailure::Kind::StreamDecode,
       "failed to apply filter ascii_hex"},
      {"run length without EOD",
       Filter::RunLengthDecode,
       "\x01xy",
       "<<>>",
       {},
       DecodeFailure::Kind::StreamDecode,
       "failed to apply filter run-length"},
      // LZW 'A' 'B' <EOD> through a TIFF predictor read from the dictionary.
      {"lzw with predictor",
       Filter::LzwDecode,
       "\x20\x90\xA0\x20",
       "<< /Predictor 2 /Columns 2 /Colors 1 /BitsPerComponent 8 >>",
       std::vector<uint8_t>{0x41, 0x83},
       {},
       nullptr},
      {"predictor out of range keeps the default",
       Filter::LzwDecode,
       "\x20\x90\xA0\x20",
       "<< /Predictor 300 >>",
       std::vector<uint8_t>{'A', 'B'},
       {},
       nullptr},
      {"unknown predictor, no whole row",
       Filter::FlateDecode,
       "x\x9c\x03\x00\x00\x00\x00\x01",
       "<< /Predictor 5 >>",
       std::vector<uint8_t>{},
       {},
       nullptr},
      {"unknown predictor fails the filter",
       Filter::FlateDecode,
       std::string("x\x9cKL\x02\x00\x01&\x00\xc4", 10),
       "<< /Predictor 5 >>",
       {},
       DecodeFailure::Kind::StreamDecode,
       "failed to apply filter flate"},
      // The stream layer already decrypted with the filter the entry names.
      {"crypt passes its input on",
       Filter::Crypt,
       "abc",
       "<< /Name /StdCF >>",
       std::vector<uint8_t>{'a', 'b', 'c'},
       {},
       nullptr},
      {"jbig2 fails silently",
       Filter::Jbig2Decode,
       "abc",
       "<<>>",
       {},
       DecodeFailure::Kind::ImageDecode,
       nullptr},
      {"dct",
       Filter::DctDecode,
       "abc",
       "<<>>",
       {},
       DecodeFailure::Kind::ImageDecode,
       "failed to apply filter dct"},
      {"fax",
       Filter::CcittFaxDecode,
       "abc",
       "<<>>",
       {},
       DecodeFailure::Kind::ImageDecode,
       "failed to apply filter ccit_fax"},
  };
  for (const auto& c : cases) {
    // One sink per case also proves silence: where `warning` is null it must hold no records,
    // which covers the successes and the JBIG2 failure.
    CaptureSink sink;
    auto got = filter_apply(c.filter, as_bytes(c.input), params(c.params), ImageDecodeOptions{});
    if (c.failure) {
      ASSERT_FALSE(got) << c.name;
      EXPECT_EQ(got.error().kind, *c.failure) << c.name;
    } else {
      ASSERT_TRUE(got) << c.name;
      EXPECT_EQ(got->data, *c.want) << c.name;
      // No case here gets a picture through an image filter, so a success must come without image
      // details.
      EXPECT_FALSE(got->image_info) << c.name;
    }
    if (c.warning) {
      EXPECT_TRUE(sink.contains(Level::Warn, c.warning)) << c.name;
    } else {
      EXPECT_TRUE(sink.records().empty()) << c.name;
    }
  }
}

}  // namespace
}  // namespace pdf_syntax

namespace pdf_syntax {
namespace {

TEST(FilterDispatch, ImageAdaptersReportImageInfo) {
  const auto jpeg = image_test::read_file(image_test::fixture_path("ycbcr.jpg"));
  ASSERT_FALSE(jpeg.empty()) << "fixture missing";
  auto converted = filter_apply(Filter::DctDecode, jpeg, params("<<>>"), ImageDecodeOptions{});
  ASSERT_TRUE(converted);
  ASSERT_TRUE(converted->image_info);
  // The colour kind records that the samples were stored as YCbCr and converted, which tells this
  // result from the unconverted one below.
  EXPECT_EQ(converted->image_info->color_kind, filter::ImageColorKind::RgbFromYcbcr);
  EXPECT_FALSE(converted->data.empty());
  // ColorTransform 0 from the parameter dictionary keeps the samples unconverted.
  auto raw = filter_apply(Filter::DctDecode, jpeg, params("<< /ColorTransform 0 >>"),
                          ImageDecodeOptions{});
  ASSERT_TRUE(raw && raw->image_info);
  EXPECT_EQ(raw->image_info->color_kind, filter::ImageColorKind::Rgb);

  // Through a whole document's image stream and the stream layer.
  const auto file = image_test::read_file(image_test::fixture_path("img2pdf_ycbcr.pdf"));
  auto pdf = Pdf::new_with_password(std::make_shared<const std::vector<uint8_t>>(file), {});
  ASSERT_TRUE(pdf);
  size_t images = 0;
  for (const auto& id : pdf->xref().object_ids()) {
    // Objects of other kinds come back empty and are skipped, as are streams whose /Subtype is
    // missing or not Image.
    auto stream = pdf->xref().get<Stream>(id);
    if (!stream ||
        !(stream->dict().get<Name>("Subtype") == std::optional<Name>(Name::from_text("Image"))))
      continue;
    auto decoded = stream->decoded_image(ImageDecodeOptions{});
    ASSERT_TRUE(decoded);
    ASSERT_TRUE(decoded->image_info);
    // The width the decoder reports has to agree with the dictionary. A missing /Width fails as
    // well, since an empty optional does not equal a number.
    EXPECT_EQ(decoded->image_info->width, stream->dict().get<uint32_t>("Width"));
    ++images;
  }
  // Guards the loop: had no image been found, none of the checks inside it would have run.
  EXPECT_EQ(images, 1u);
}

// A cap the caller sets is one byte past its limit: output that reaches it is a size-limit
// failure, not the first bytes of the stream handed over as if whole.
TEST(FilterDispatch, OutputReachingTheCallersCapFails) {
  struct Case {
    const char* name;
    Filter filter;
    std::string input;
    // Output must stay below this number: the 8 bytes of the flate case pass with 9 and fail with
    // 4. The run-length input of 128 + 128 = 256 bytes fails at 200, while the one of 3 + 128 =
    // 131 bytes passes.
    std::size_t cap;
    std::optional<std::string> want;  // none: passes the limit
  } cases[] = {
      {"flate",
       Filter::FlateDecode,
       std::string("\x78\x9c\x4b\x4c\x4a\x4e\x49\x4d\x4b\xcf\x00\x00\x0e\x00\x03\x25", 16),
       4,
       {}},
      {"flate within the cap", Filter::FlateDecode,
       std::string("\x78\x9c\x4b\x4c\x4a\x4e\x49\x4d\x4b\xcf\x00\x00\x0e\x00\x03\x25", 16), 9,
       "abcdefgh"},
      {"lzw", Filter::LzwDecode, "\x20\x90\xA0\x20", 1, {}},
      {"lzw within the cap", Filter::LzwDecode, "\x20\x90\xA0\x20", 3, "AB"},
      // 128 literal bytes and a run of 128: the decoder's own cap (100 MiB) lies far above.
      {"run length",
       Filter::RunLengthDecode,
       "\x7f" + std::string(128, 'a') +
           "\x81"
           "b\x80",
       200,
       {}},
      {"run length within the cap", Filter::RunLengthDecode,
       "\x02xyz\x81"
       "b\x80",
       200, "xyz" + std::string(128, 'b')},
  };
  for (const auto& c : cases) {
    ImageDecodeOptions options;
    options.max_output = c.cap;
    auto got = filter_apply(c.filter, as_bytes(c.input), params("<<>>"), options);
    if (c.want) {
      ASSERT_TRUE(got) << c.name;
      EXPECT_EQ(std::string(got->data.begin(), got->data.end()), *c.want) << c.name;
    } else {
      ASSERT_FALSE(got) << c.name;
      // The failure carries the cap and the limit one below it, 4 and 3 for the flate case.
      EXPECT_EQ(got.error(),
                (DecodeFailure{DecodeFailure::Kind::SizeLimitExceeded, c.cap, c.cap - 1}))
          << c.name;
    }
  }
}

}  // namespace
}  // namespace pdf_syntax
