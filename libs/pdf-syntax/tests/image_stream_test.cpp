// Image streams of whole documents (img2pdf fixtures and the corpus) read through the stream
// layer and decoded by the image adapters, with the image facts taken from the image
// dictionary as the interpreter takes them.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>

#include "pdf-syntax/filter/ccitt.hpp"
#include "pdf-syntax/filter/dct.hpp"
#include "pdf-syntax/filter/dispatch.hpp"
#include "pdf-syntax/object/array.hpp"
#include "pdf-syntax/object/object.hpp"
#include "pdf-syntax/object/stream.hpp"
#include "pdf-syntax/pdf.hpp"
#include "pdf-syntax/tests/image_test_util.hpp"
#include "test-support/files.hpp"

namespace {

namespace fs = std::filesystem;
namespace dct = pdf_syntax::filter::dct;
using pdf_syntax::Dict;
using pdf_syntax::Filter;
using pdf_syntax::Name;
using pdf_syntax::Object;
using pdf_syntax::Pdf;
using pdf_syntax::Stream;
using pdf_syntax::filter::DecodedImage;
using pdf_syntax::filter::ImageColorKind;

// Accepts the short names of inline images too. Indexed and Separation count as 1 whatever their
// base space, because a pixel stores one index or one tint. Other names give no count, which
// leaves it unknown and is not an error.
std::optional<std::uint8_t> family_components(const Name& name) {
  if (name == "DeviceGray" || name == "G" || name == "CalGray") return 1;
  if (name == "DeviceRGB" || name == "RGB" || name == "CalRGB" || name == "Lab") return 3;
  if (name == "DeviceCMYK" || name == "CMYK") return 4;
  if (name == "Indexed" || name == "I" || name == "Separation") return 1;
  return std::nullopt;
}

// Components of an image's colour space: named families and ICCBased /N.
std::optional<std::uint8_t> components_of(const Dict& dict) {
  auto cs = dict.get<Object>("ColorSpace");
  if (!cs) return std::nullopt;
  if (const Name* name = cs->as_name()) return family_components(*name);
  const auto* array = cs->as_array();
  if (!array) return std::nullopt;
  // The iterator moves on with each read, so the family name has to be taken before the profile
  // stream that follows it.
  auto it = array->flex_iter();
  auto family = it.next<Name>();
  if (!family) return std::nullopt;
  // The family name does not tell the count here; it stands under N in the profile stream's
  // dictionary. A second element that is not a stream leaves the count unknown.
  if (*family == "ICCBased") {
    auto icc = it.next<Stream>();
    return icc ? icc->dict().get<std::uint8_t>("N") : std::nullopt;
  }
  return family_components(*family);
}

// One image with what its dictionary declares beside what the decoder returned, so that tests can
// compare the two. It owns its bytes and outlives the stream it was read from.
struct DecodedStream {
  int obj = 0;
  std::uint32_t dict_width = 0, dict_height = 0;
  std::optional<std::uint8_t> components;
  // Empty when the adapter refused the data; such streams are still listed, so that callers can
  // count them.
  std::optional<DecodedImage> image;
  // The encoded JPEG bytes, kept so that a refused stream can be given to djpeg unchanged.
  std::vector<std::uint8_t> raw;
};

// Every image stream whose only filter is DCTDecode, decoded by the adapter.
std::vector<DecodedStream> decode_dct_images(const Pdf& pdf) {
  std::vector<DecodedStream> out;
  for (const auto& id : pdf.xref().object_ids()) {
    auto stream = pdf.xref().get<Stream>(id);
    if (!stream) continue;
    const Dict& dict = stream->dict();
    auto subtype = dict.get<Name>("Subtype");
    if (!subtype || !(*subtype == "Image")) continue;
    // With DCTDecode as the sole filter the raw stream data is the JPEG itself. Behind another
    // filter it would still be wrapped and the adapter could not read it directly.
    if (stream->filters().size() != 1 || stream->filters()[0] != Filter::DctDecode) continue;
    DecodedStream d;
    d.obj = id.obj_number;
    pdf_syntax::filter::ImageDecodeOptions options;
    // The same value goes to the decoder as an option and into the record for later comparison; a
    // missing entry counts as 0.
    d.dict_width = options.width = dict.get<std::uint32_t>("Width").value_or(0);
    d.dict_height = options.height = dict.get<std::uint32_t>("Height").value_or(0);
    options.bits_per_component = dict.get<std::uint8_t>("BitsPerComponent");
    d.components = options.num_components = components_of(dict);
    dct::DctParams params;
    params.color_transform = stream->decode_params()[0].get<std::uint8_t>("ColorTransform");
    const auto raw = stream->raw_data();
    d.raw.assign(raw.bytes().begin(), raw.bytes().end());
    // Decodes the copy held in the record, so the bytes a test sees later are exactly those the
    // adapter was given. The copy must therefore be made first.
    d.image = dct::decode(d.raw, params, options);
    out.push_back(std::move(d));
  }
  return out;
}

// Opens with an empty password. A file that does not load comes back as an error, which the
// fixture tests assert on and the corpus test skips.
std::expected<Pdf, pdf_syntax::LoadPdfError> open_file(const std::string& path) {
  const auto bytes = image_test::read_file(path);
  return Pdf::new_with_password(std::make_shared<const std::vector<std::uint8_t>>(bytes), {});
}

// Follows each JPEG through the document and compares it with a direct decode of the source file.
// The direct decode gets no parameters or options, so equal samples also show that the
// dictionary's values do not alter these images.
TEST(ImageStream, Img2pdfJpegs) {
  const struct {
    const char* file;
    std::uint8_t components;
    ImageColorKind kind;
    const char* jpeg;
  } rows[] = {
      {"img2pdf_gray.pdf", 1, ImageColorKind::Gray, "gray"},
      {"img2pdf_ycbcr.pdf", 3, ImageColorKind::RgbFromYcbcr, "ycbcr"},
      {"img2pdf_cmyk.pdf", 4, ImageColorKind::Cmyk, "cmyk"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.file);
    auto pdf = open_file(image_test::fixture_path(row.file));
    ASSERT_TRUE(pdf);
    const auto images = decode_dct_images(*pdf);
    ASSERT_EQ(images.size(), 1u);
    const auto& d = images[0];
    ASSERT_TRUE(d.image);
    // The count read from the dictionary's colour space, not from the JPEG; an unknown count fails
    // here too.
    EXPECT_EQ(d.components, row.components);
    EXPECT_EQ(d.image->info.width, 37u);
    EXPECT_EQ(d.image->info.height, 23u);
    EXPECT_EQ(d.image->info.color_kind, row.kind);
    EXPECT_EQ(d.image->info.bits_per_component, 8);
    EXPECT_FALSE(d.image->info.alpha);
    // The stream holds the JPEG file unchanged: same samples as decoding the file.
    const auto direct = dct::decode(
        image_test::read_file(image_test::fixture_path(std::string(row.jpeg) + ".jpg")), {}, {});
    ASSERT_TRUE(direct);
    EXPECT_EQ(d.image->data, direct->data);
  }
}

// The fax adapter's settings from a real DecodeParms dictionary; rows come from a stand-in
// decoder (37 white pixels a row) until the fax decoder is built.
TEST(ImageStream, Img2pdfFaxParameters) {
  auto pdf = open_file(image_test::fixture_path("img2pdf_g4.pdf"));
  ASSERT_TRUE(pdf);
  std::optional<Stream> image;
  for (const auto& id : pdf->xref().object_ids()) {
    auto stream = pdf->xref().get<Stream>(id);
    // No early exit: if several streams matched, the last one would be kept.
    if (stream && stream->filters().size() == 1 && stream->filters()[0] == Filter::CcittFaxDecode)
      image = std::move(stream);
  }
  ASSERT_TRUE(image);
  const Dict& p = image->decode_params()[0];
  // Keys missing from the dictionary stay empty here, which keeps "not given" distinct from an
  // explicit 0 or false until the settings are derived.
  const pdf_syntax::filter::ccitt::FaxParams params{
      .k = p.get<std::int32_t>("K"),
      .columns = p.get<std::uint32_t>("Columns"),
      .rows = p.get<std::uint32_t>("Rows"),
      .end_of_block = p.get<bool>("EndOfBlock"),
      .end_of_line = p.get<bool>("EndOfLine"),
      .encoded_byte_align = p.get<bool>("EncodedByteAlign"),
      .black_is_1 = p.get<bool>("BlackIs1"),
  };
  pdf_syntax::filter::ImageDecodeOptions options;
  options.width = image->dict().get<std::uint32_t>("Width").value_or(0);
  options.height = image->dict().get<std::uint32_t>("Height").value_or(0);
  // Merges the fax parameters with the image's size into the decoder's settings. A negative K is
  // what selects Group 4 in PDF.
  const auto settings = pdf_syntax::filter::ccitt::settings_from(params, options);
  EXPECT_EQ(settings.encoding, tarnwick_ccitt::Encoding::Group4);
  EXPECT_EQ(settings.columns, 37u);
  EXPECT_EQ(settings.rows, 23u);
  EXPECT_TRUE(settings.black_is_1);
  EXPECT_TRUE(settings.end_of_block);

  // Ignores the encoded bytes and drives the sink as a decoder would, so the test covers the
  // settings and the packing of rows, not fax decoding.
  auto white_rows = [](std::span<const std::uint8_t>, tarnwick_ccitt::Decoder& sink,
                       const tarnwick_ccitt::FaxDecodeSettings& s)
      -> std::expected<std::uint64_t, tarnwick_ccitt::DecodeError> {
    for (std::uint32_t row = 0; row < s.rows; ++row) {
      // Whole groups of eight go in as chunks, the rest one by one: 37 columns are 4 chunks (32
      // pixels) and then pixels 32 to 36. Each row has to be closed with end_line.
      sink.push_pixel_chunk(!s.black_is_1, s.columns / 8);
      for (std::uint32_t x = s.columns / 8 * 8; x < s.columns; ++x) sink.push_pixel(!s.black_is_1);
      sink.end_line();
    }
    return 0;
  };
  const auto raw = image->raw_data();
  const auto decoded =
      pdf_syntax::filter::ccitt::decode_with(white_rows, raw.bytes(), params, options);
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->info.width, 37u);
  EXPECT_EQ(decoded->info.height, 23u);
  EXPECT_EQ(decoded->info.color_kind, ImageColorKind::Gray);
  EXPECT_EQ(decoded->info.bits_per_component, 1);
  // 37 pixels at 1 bit round up to 5 bytes a row, so 115 bytes in all.
  EXPECT_EQ(decoded->data.size(), 5u * 23);
  // Last byte of the first row: five pixels in the high bits, then three bits of padding.
  EXPECT_EQ(decoded->data[4], 0x00);  // BlackIs1: white is 0, padding 0
}

// Bytes a pixel for a reported colour kind.
int bytes_per_pixel(ImageColorKind kind) {
  switch (kind) {
    case ImageColorKind::Gray:
      return 1;
    case ImageColorKind::Rgb:
    case ImageColorKind::RgbFromYcbcr:
      return 3;
    case ImageColorKind::Cmyk:
      return 4;
    default:
      // Kinds without a fixed size here yield 0, which makes the caller leave out its size check.
      return 0;
  }
}

TEST(ImageStream, CorpusJpegs) {
  const char* corpus = std::getenv("TARNWICK_CORPUS");
  if (!corpus || !fs::exists(corpus)) GTEST_SKIP() << "corpus not present (TARNWICK_CORPUS)";
  std::vector<std::string> files;
  for (const auto& e : test_support::corpus_index(corpus))
    if (e.tagged("dct") && !e.tagged("encrypt")) files.push_back(e.path);
  ASSERT_FALSE(files.empty());
  // Without djpeg on the machine, refused streams are counted but not cross-checked.
  const bool has_djpeg = std::system("command -v djpeg >/dev/null 2>&1") == 0;
  // The process id keeps parallel runs from overwriting each other's file. Within a run each
  // refused stream replaces the one before.
  const fs::path tmp =
      fs::temp_directory_path() / ("tw_stream_" + std::to_string(::getpid()) + ".jpg");
  int decoded = 0, failed = 0;
  for (const auto& file : files) {
    SCOPED_TRACE(file);
    auto pdf = open_file(std::string(corpus) + "/" + file);
    if (!pdf) continue;
    for (const auto& d : decode_dct_images(*pdf)) {
      SCOPED_TRACE(d.obj);
      if (!d.image) {
        // Only streams that the reference decoder refuses as well (qpdf's bad-jpeg files).
        ++failed;
        if (has_djpeg) {
          {
            // The inner block closes the file before djpeg starts; otherwise part of the data
            // could still sit in the stream's buffer and djpeg would see a cut-off JPEG.
            std::ofstream f(tmp, std::ios::binary);
            f.write(reinterpret_cast<const char*>(d.raw.data()),
                    static_cast<std::streamsize>(d.raw.size()));
          }
          const std::string cmd = "djpeg -outfile /dev/null '" + tmp.string() + "' 2>/dev/null";
          // A non-zero status means djpeg failed as well, so the refusal is put down to the data
          // and not to the adapter.
          EXPECT_NE(std::system(cmd.c_str()), 0) << "djpeg decodes what the adapter refused";
        }
        continue;
      }
      ++decoded;
      const auto& info = d.image->info;
      EXPECT_EQ(info.bits_per_component, 8);
      EXPECT_FALSE(info.alpha);
      // Never larger than the dictionary declares.
      EXPECT_LE(std::uint64_t{info.width} * info.height,
                std::uint64_t{d.dict_width} * d.dict_height);
      // At 8 bits a component rows need no padding, so the size is exactly width x height x bytes
      // a pixel.
      if (const int bpp = bytes_per_pixel(info.color_kind)) {
        EXPECT_EQ(d.image->data.size(), std::size_t{info.width} * info.height * bpp);
      }
    }
  }
  fs::remove(tmp);
  EXPECT_GT(decoded, 0);
  // A loose bound that depends on the corpus: refusals are allowed but must stay fewer than the
  // images decoded.
  EXPECT_LT(failed, decoded);
}

}  // namespace
