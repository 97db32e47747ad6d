// Image XObjects: dictionary reading, decoding to RGB and alpha planes for
// every depth and mask kind, drawing, and soft masks.
#include "pdf-interpret/x_object/image.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>

#include "interpret_fixture.hpp"
#include "pdf-interpret/color/icc.hpp"
#include "pdf-interpret/interpret/xobject.hpp"
#include "pdf-interpret/soft_mask/soft_mask.hpp"
#include "support/tests/cpu_clock.hpp"

namespace pdf_interpret::testing {
namespace {

using x_object::DecodedImageXObject;
using x_object::ImagePlane;
using x_object::ImageXObject;

// Pixels as hex: "rrggbb ..." for RGB, "aa ..." for alpha.
std::string hex(const ImagePlane& p, std::size_t per_pixel) {
  std::string s;
  for (std::size_t i = 0; i < p.data.size(); ++i) {
    if (i && i % per_pixel == 0) s += ' ';
    s += fmt::format("{:02x}", p.data[i]);
  }
  return s;
}

// "00 ff" -> "000000 ffffff": gray levels as RGB pixels.
std::string gray(std::string_view levels) {
  std::string s;
  for (std::size_t i = 0; i + 1 < levels.size() + 1; i += 3) {
    const std::string v(levels.substr(i, 2));
    s += (s.empty() ? "" : " ") + v + v + v;
  }
  return s;
}

std::string describe(const std::optional<DecodedImageXObject>& d) {
  if (!d) return "none";
  std::string s;
  if (d->rgb_data)
    s += fmt::format("rgb {}x{} {}", d->rgb_data->width, d->rgb_data->height, hex(*d->rgb_data, 3));
  if (d->alpha_data)
    s += fmt::format("{}alpha {}x{} {}", s.empty() ? "" : "; ", d->alpha_data->width,
                     d->alpha_data->height, hex(*d->alpha_data, 1));
  return s;
}

// Object 10 is the image (hex data, ASCIIHex-encoded); `more` adds objects.
std::string decode_case(const std::string& dict, const std::string& hex_data,
                        std::map<int, std::string> more = {}) {
  more[10] = stream_body("/Filter/ASCIIHexDecode" + dict, hex_data + ">");
  Doc doc(more);
  auto obj = doc.get(10);
  const auto* stream = obj.as_stream();
  if (!stream) return "no stream";
  auto image = ImageXObject::create(*stream, {}, cache::Cache(), std::nullopt);
  if (!image) return "no image";
  return describe(image->decoded_object());
}

struct DecodeRow {
  const char* name;
  std::string dict;
  std::string data;
  std::map<int, std::string> more;
  std::string expected;
};

TEST(ImageDecode, DepthsDecodeArraysAndMasks) {
  const std::string rgb = "/CS/DeviceRGB/BPC 8";
  const auto cmyk = color::embedded_cmyk_profile();
  const std::string cmyk_profile(cmyk.begin(), cmyk.end());
  const DecodeRow rows[] = {
      // A 1-bit row of 10 pixels takes 2 bytes; bits 10..15 are skipped.
      {"bpc1",
       "/W 10/H 2/CS/DeviceGray/BPC 1",
       "FFC0 0040",
       {},
       "rgb 10x2 " + gray("ff ff ff ff ff ff ff ff ff ff 00 00 00 00 00 00 00 00 00 ff")},
      {"bpc2", "/W 4/H 1/CS/DeviceGray/BPC 2", "1B", {}, "rgb 4x1 " + gray("00 55 aa ff")},
      {"bpc4", "/W 3/H 1/CS/DeviceGray/BPC 4", "0F80", {}, "rgb 3x1 " + gray("00 ff 88")},
      {"bpc8", "/W 3/H 1/CS/DeviceGray/BPC 8", "0080FF", {}, "rgb 3x1 " + gray("00 80 ff")},
      {"bpc16",
       "/W 3/H 1/CS/DeviceGray/BPC 16",
       "0000 8000 FFFF",
       {},
       "rgb 3x1 " + gray("00 80 ff")},
      {"bpc16 rgb", "/W 1/H 1/CS/DeviceRGB/BPC 16", "FFFF 0000 8000", {}, "rgb 1x1 ff0080"},
      {"decode inverts 8-bit",
       "/W 3/H 1/CS/DeviceGray/BPC 8/Decode[1 0]",
       "00FF40",
       {},
       "rgb 3x1 " + gray("ff 00 bf")},
      {"decode inverts 1-bit",
       "/W 2/H 1/CS/DeviceGray/BPC 1/D[1 0]",
       "40",
       {},
       "rgb 2x1 " + gray("ff 00")},
      {"empty decode: no values", "/W 2/H 1/CS/DeviceGray/BPC 8/Decode[]", "0000", {}, "none"},
      {"indexed 1",
       "/W 3/H 1/CS[/Indexed/DeviceRGB 1<FF0000 0000FF>]/BPC 1",
       "A0",
       {},
       "rgb 3x1 0000ff ff0000 0000ff"},
      {"indexed 2",
       "/W 4/H 1/CS[/Indexed/DeviceRGB 3<000000 FF0000 00FF00 0000FF>]/BPC 2",
       "E4",
       {},
       "rgb 4x1 0000ff 00ff00 ff0000 000000"},
      {"indexed 4",
       "/W 2/H 1/CS[/Indexed/DeviceGray 15<00 11 22 33 44 55 66 77 88 99 AA BB CC "
       "DD EE FF>]/BPC 4",
       "3C",
       {},
       "rgb 2x1 " + gray("33 cc")},
      {"indexed 8",
       "/W 2/H 1/CS[/I/G 255<" + std::string(512, 'A') + ">]/BPC 8",
       "00FF",
       {},
       "rgb 2x1 " + gray("aa aa")},
      // Short 8-bit data ends the image after the rows present, the last
      // one zero-filled.
      {"short 8-bit",
       "/W 2/H 4" + rgb,
       "FF0000 FF0000 00FF00 00FF00 0000FF",
       {},
       "rgb 2x3 ff0000 ff0000 00ff00 00ff00 0000ff 000000"},
      // Short sub-byte data unpacks one zero row past the data, not all 10.
      {"short 4-bit", "/W 2/H 10/CS/DeviceGray/BPC 4", "FF", {}, "rgb 2x2 " + gray("ff ff 00 00")},
      // Invalid depths are guessed from the data size.
      {"bpc 5 from size",
       "/W 8/H 1/CS/DeviceGray/BPC 5",
       "FFFFFFFFFF",
       {},
       "rgb 8x1 " + gray("ff ff ff ff ff ff ff ff")},
      {"bpc 12 on 8-bit data",
       "/W 2/H 1/CS/DeviceGray/BPC 12",
       "00FF",
       {},
       "rgb 2x1 " + gray("00 ff")},
      {"bpc 0 without data", "/W 2/H 1/CS/DeviceGray/BPC 0", "", {}, "none"},
      // Stencils: sample 0 paints unless Decode swaps it; the colour space is ignored.
      {"stencil", "/IM true/W 2/H 1/CS/DeviceRGB", "40", {}, "alpha 2x1 ff 00"},
      {"stencil decode", "/ImageMask true/W 2/H 1/Decode[1 0]", "40", {}, "alpha 2x1 00 ff"},
      // Short mask data: one unpacked row past the data at 1 bit, a zero-filled row at 8.
      {"short stencil", "/IM true/W 3/H 5", "40", {}, "alpha 3x2 ff 00 ff ff ff ff"},
      {"short 8-bit smask",
       "/W 1/H 1" + rgb + "/SMask 11 0 R",
       "FF0000",
       {{11, stream_body("/W 2/H 2/CS/DeviceGray/BPC 8/Decode[1 0]/Filter/AHx", "40>")}},
       "rgb 1x1 ff0000; alpha 2x1 bf 00"},
      // Colour key: red at most 10 and blue at least 200 are cut out.
      {"colour key",
       "/W 3/H 1" + rgb + "/Mask[0 10 0 255 200 255]",
       "0580C8 058010 2000FF",
       {},
       "rgb 3x1 0580c8 058010 2000ff; alpha 3x1 00 ff ff"},
      // An explicit stencil mask keeps its own size.
      {"mask stream",
       "/W 2/H 1" + rgb + "/Mask 11 0 R",
       "FF0000 00FF00",
       {{11, stream_body("/ImageMask true/W 4/H 2/Filter/AHx", "0F F0>")}},
       "rgb 2x1 ff0000 00ff00; alpha 4x2 ff ff ff ff 00 00 00 00"},
      {"smask of another size",
       "/W 2/H 1" + rgb + "/SMask 11 0 R",
       "FF0000 00FF00",
       {{11, stream_body("/W 1/H 2/CS/DeviceGray/BPC 8/Filter/AHx", "8040>")}},
       "rgb 2x1 ff0000 00ff00; alpha 1x2 80 40"},
      {"smask decode inverts",
       "/W 1/H 1" + rgb + "/SMask 11 0 R",
       "FF0000",
       {{11, stream_body("/W 1/H 1/CS/DeviceGray/BPC 8/Decode[1 0]/Filter/AHx", "40>")}},
       "rgb 1x1 ff0000; alpha 1x1 bf"},
      // A broken SMask leaves the image opaque and Mask unread.
      {"broken smask hides mask",
       "/W 1/H 1" + rgb + "/SMask 11 0 R/Mask[0 255 0 255 0 255]",
       "FF0000",
       {{11, stream_body("/W 0/H 1", "")}},
       "rgb 1x1 ff0000"},
      // SMaskInData 1 takes the filter's alpha only; this filter has none.
      {"smaskindata without filter alpha",
       "/W 1/H 1" + rgb + "/SMaskInData 1/SMask 11 0 R",
       "FF0000",
       {{11, stream_body("/W 1/H 1/CS/DeviceGray/BPC 8", "\x80")}},
       "rgb 1x1 ff0000"},
      {"smaskindata 2 uses smask",
       "/W 1/H 1" + rgb + "/SMaskInData 2/SMask 11 0 R",
       "FF0000",
       {{11, stream_body("/W 1/H 1/CS/DeviceGray/BPC 8", "\x80")}},
       "rgb 1x1 ff0000; alpha 1x1 80"},
      {"index past hival",
       "/W 2/H 1/CS[/Indexed/DeviceRGB 1<FF0000 0000FF>]/BPC 8",
       "00C8",
       {},
       "rgb 2x1 ff0000 0000ff"},
      {"colour key without pairs",
       "/W 2/H 1/CS/DeviceGray/BPC 8/Mask[]",
       "00FF",
       {},
       "rgb 2x1 " + gray("00 ff") + "; alpha 2x1 00 00"},
      {"huge stencil", "/IM true/W 100000/H 100000", "00", {}, "none"},
      {"no colour space is gray", "/W 2/H 1/BPC 8", "00FF", {}, "rgb 2x1 " + gray("00 ff")},
      // A profile wider than /N is dropped: the data keeps one sample a pixel.
      {"icc profile wider than N",
       "/W 2/H 2/CS[/ICCBased 11 0 R]/BPC 8",
       "00FF 8040",
       {{11, stream_body("/N 1/Alternate/DeviceGray", cmyk_profile)}},
       "rgb 2x2 " + gray("00 ff 80 40")},
  };
  for (const auto& r : rows) EXPECT_EQ(decode_case(r.dict, r.data, r.more), r.expected) << r.name;
}

TEST(ImageDecode, UnpackingHelpers) {
  const auto gray = color::ColorSpace::device_gray();
  const std::uint8_t bytes[] = {0x12, 0x34, 0xAB, 0xCD, 0xEF};
  // 16-bit samples are big-endian; a lone trailing byte is dropped.
  EXPECT_EQ(x_object::get_components(bytes, 2, 1, gray, 16),
            (std::vector<std::uint16_t>{0x1234, 0xABCD}));
  EXPECT_EQ(x_object::get_components(bytes, 1, 1, gray, 17), std::nullopt);
  // Fewer decode pairs than components: each group yields only as many values.
  const std::uint16_t samples[] = {0, 255, 255, 0};
  EXPECT_EQ(x_object::decode(samples, color::ColorSpace::device_rgb(), 8, {{0, 1}}),
            (std::vector<float>{0.0f, 0.0f}));
  std::vector<std::uint8_t> plane(7, 1);
  std::uint32_t h = 5;
  EXPECT_TRUE(x_object::fix_image_length(plane, 3, h, gray));
  EXPECT_EQ(h, 3u);
  EXPECT_EQ(plane, (std::vector<std::uint8_t>{1, 1, 1, 1, 1, 1, 1, 0, 0}));
}

// Four transfer functions map R, G and B through the first three. An 8-bit CMYK image of
// a few pixels leaves the byte road (its colours a level apart at most); one of 16 or more
// converts as without the functions, then maps exactly.
TEST(ImageDecode, TransferFunctionsPerChannel) {
  Objects objs;
  auto fn = [&](const char* c0, const char* c1) {
    return *function::Function::create(objs.parse(std::string("<</FunctionType 2/Domain[0 1]/C0[") +
                                                  c0 + "]/C1[" + c1 + "]/N 1>>"));
  };
  const interpret::state::ActiveTransferFunction tf{interpret::state::ActiveTransferFunction::Four{
      {fn("1", "0"), fn("0", "1"), fn("0", "0"), fn("0", "0")}}};
  for (const auto& [pixels, tolerance] : {std::pair{2, 1}, std::pair{40, 0}}) {
    SCOPED_TRACE(pixels);
    std::string cmyk;
    for (int px = 0; px < pixels; ++px)
      for (int c = 0; c < 4; ++c) cmyk += static_cast<char>((px * 37 + c * 71) % 256);
    auto obj = objs.stream(fmt::format("<</W {}/H 1/CS/DeviceCMYK/BPC 8>>", pixels), cmyk);
    auto plain = ImageXObject::create(*obj.as_stream(), {}, cache::Cache(), std::nullopt);
    auto mapped = ImageXObject::create(*obj.as_stream(), {}, cache::Cache(), tf);
    ASSERT_TRUE(plain && mapped);
    const auto a = plain->decoded_object(), b = mapped->decoded_object();
    ASSERT_TRUE(a && b && a->rgb_data && b->rgb_data);
    ASSERT_EQ(b->rgb_data->data.size(), std::size_t(pixels) * 3);
    for (int px = 0; px < pixels; ++px) {
      const auto* p = &a->rgb_data->data[std::size_t(px) * 3];
      const auto* q = &b->rgb_data->data[std::size_t(px) * 3];
      EXPECT_NEAR(q[0], 255 - p[0], tolerance) << px;
      EXPECT_NEAR(q[1], p[1], tolerance) << px;
      EXPECT_EQ(q[2], 0) << px;
    }
  }
}

// A device that decodes what it is handed, as the rasterising one does.
class DecodingDevice : public RecordingDevice {
 public:
  void draw_image(types::Image image, const support::Affine& t) override {
    if (const auto* s = std::get_if<types::StencilImage>(&image.v)) {
      lines.push_back(fmt::format("stencil {} {} {}", fmt_affine(t), fmt_paint(s->paint),
                                  describe(s->image->decoded_object())));
    } else {
      const auto& r = std::get<types::Image::Raster>(image.v);
      lines.push_back(
          fmt::format("raster {} {}", fmt_affine(t), describe(r.image->decoded_object())));
    }
  }
};

std::string run_images(const PageSpec& spec) {
  std::map<int, std::string> bodies = spec.objects;
  bodies[1] = "<</Type/Catalog/Pages 2 0 R" + spec.catalog_extra + ">>";
  bodies[2] = "<</Type/Pages/Kids[3 0 R]/Count 1>>";
  bodies[3] = "<</Type/Page/Parent 2 0 R/MediaBox[0 0 200 200]/Resources " + spec.resources +
              "/Contents 4 0 R>>";
  bodies[4] = stream_body("", spec.content);
  Doc doc(bodies);
  if (!doc.pdf()) return "<no page>";
  context::Context ctx(support::Affine{}, support::Rect{0, 0, 200, 200}, doc.pdf()->xref(),
                       interpret::InterpreterSettings{});
  DecodingDevice dev;
  dev.log_mask_and_blend = false;
  interpret::interpret_page(doc.pdf()->pages().get(0), ctx, dev);
  return dev.text();
}

TEST(ImageDraw, InlineImagesAndStencils) {
  PageSpec s;
  s.resources =
      "<</ColorSpace<</Idx[/Indexed/DeviceRGB 1<00FF00 FF00FF>]>>"
      "/Pattern<</Pat 11 0 R>>/ExtGState<</Half<</ca 0.25/CA 0.5>>>>>>";
  s.objects[11] = stream_body(
      "/PatternType 1/PaintType 1/TilingType 1/BBox[0 0 1 1]/XStep 1"
      "/YStep 1/Resources<<>>",
      "0 0 1 1 re f");
  s.content =
      // Abbreviated keys, filter names and device space; 1 x 1 maps to the unit square.
      "q 100 0 0 50 0 0 cm BI /W 1/H 1/CS/RGB/BPC 8/F/AHx ID FF8000> EI Q\n"
      // A named Indexed space from the resources; a filter chain in an array.
      "BI /W 2/H 1/CS/Idx/BPC 1/F[/AHx] ID 40> EI\n"
      // A stencil with DeviceRGB takes the fill colour, under a fill alpha.
      "/Half gs 1 0 0 rg BI /IM true/W 2/H 1/CS/DeviceRGB/F/AHx ID 80> EI\n"
      // A stencil filled with a pattern.
      "/Pattern cs /Pat scn BI /ImageMask true/W 1/H 1/F/AHx ID 00> EI\n"
      // No width: nothing drawn.
      "BI /H 1/CS/G ID \x00 EI\n";
  EXPECT_EQ(run_images(s),
            "push_transparency_group 1 none 0\n"
            "raster [100 0 0 -50 0 50] rgb 1x1 ff8000\n"
            "pop_transparency_group\n"
            "push_transparency_group 1 none 0\n"
            "raster [0.5 0 0 -1 0 1] rgb 2x1 00ff00 ff00ff\n"
            "pop_transparency_group\n"
            "push_transparency_group 0.25 none 0\n"
            "stencil [0.5 0 0 -1 0 1] rgb(1 0 0)@0.25 alpha 2x1 00 ff\n"
            "pop_transparency_group\n"
            "push_transparency_group 0.25 none 0\n"
            "stencil [1 0 0 -1 0 1] tiling[1 0 0 1 0 0] alpha 1x1 ff\n"
            "pop_transparency_group\n");
}

TEST(ImageDraw, OwnAlphaReplacesTheStateSoftMask) {
  PageSpec s;
  s.resources =
      "<</XObject<</Plain 10 0 R/Masked 11 0 R/Hidden 13 0 R>>/ExtGState<</M<</SMask<</S"
      "/Luminosity/G 14 0 R>>>>>>/Properties<</Off 15 0 R>>>>";
  s.objects[10] = stream_body("/Subtype/Image/W 1/H 1/CS/DeviceGray/BPC 8", "\x80");
  s.objects[11] = stream_body("/Subtype/Image/W 1/H 1/CS/DeviceGray/BPC 8/SMask 12 0 R", "\x80");
  s.objects[12] = stream_body("/Subtype/Image/W 1/H 1/CS/DeviceGray/BPC 8", "\x40");
  s.objects[13] = stream_body("/Subtype/Image/W 1/H 1/CS/DeviceGray/BPC 8/OC 15 0 R", "\x80");
  s.objects[14] =
      stream_body("/Subtype/Form/BBox[0 0 1 1]/Group<</S/Transparency/CS/DeviceGray>>", "");
  s.objects[15] = "<</Type/OCG/Name(off)>>";
  s.catalog_extra = "/OCProperties<</OCGs[15 0 R]/D<</OFF[15 0 R]>>>>";
  s.content = "/M gs /Plain Do /Masked Do /Hidden Do";
  EXPECT_EQ(run_images(s),
            "push_transparency_group 1 mask 0\n"
            "raster [1 0 0 -1 0 1] rgb 1x1 808080\n"
            "pop_transparency_group\n"
            "push_transparency_group 1 none 0\n"
            "raster [1 0 0 -1 0 1] rgb 1x1 808080; alpha 1x1 40\n"
            "pop_transparency_group\n");
}

// /Interpolate (inline /I) is read; absent or on an XObject's /I, it is off.
// A form's group passes on whether it is isolated.
TEST(ImageDraw, InterpolateFlagsAndGroupIsolation) {
  class FlagDevice : public RecordingDevice {
   public:
    void draw_image(types::Image image, const support::Affine&) override {
      const auto* s = std::get_if<types::StencilImage>(&image.v);
      const auto& x = s ? *s->image : *std::get<types::Image::Raster>(image.v).image;
      lines.push_back(fmt::format("{} interpolate {}", s ? "stencil" : "raster", x.interpolate));
    }
  };
  PageSpec s;
  s.resources =
      "<</XObject<</Plain 10 0 R/Smooth 11 0 R/Short 12 0 R/Open 13 0 R/Isolated 14 0 R>>>>";
  s.objects[10] = stream_body("/Subtype/Image/W 1/H 1/CS/DeviceGray/BPC 8", "\x80");
  s.objects[11] =
      stream_body("/Subtype/Image/W 1/H 1/CS/DeviceGray/BPC 8/Interpolate true", "\x80");
  s.objects[12] = stream_body("/Subtype/Image/W 1/H 1/CS/DeviceGray/BPC 8/I true", "\x80");
  s.objects[13] = stream_body("/Subtype/Form/BBox[0 0 1 1]/Group<</S/Transparency>>", "");
  s.objects[14] = stream_body("/Subtype/Form/BBox[0 0 1 1]/Group<</S/Transparency/I true>>", "");
  s.content =
      "/Plain Do /Smooth Do /Short Do\n"
      "BI /W 1/H 1/CS/G/BPC 8/I true/F/AHx ID 80> EI\n"
      "BI /IM true/W 1/H 1/Interpolate true/F/AHx ID 00> EI\n"
      "BI /IM true/W 1/H 1/F/AHx ID 00> EI\n"
      "/Open Do /Isolated Do";
  std::map<int, std::string> bodies = s.objects;
  bodies[1] = "<</Type/Catalog/Pages 2 0 R>>";
  bodies[2] = "<</Type/Pages/Kids[3 0 R]/Count 1>>";
  bodies[3] = "<</Type/Page/Parent 2 0 R/MediaBox[0 0 200 200]/Resources " + s.resources +
              "/Contents 4 0 R>>";
  bodies[4] = stream_body("", s.content);
  Doc doc(bodies);
  ASSERT_TRUE(doc.pdf());
  context::Context ctx(support::Affine{}, support::Rect{0, 0, 200, 200}, doc.pdf()->xref(),
                       interpret::InterpreterSettings{});
  FlagDevice dev;
  dev.log_mask_and_blend = false;
  interpret::interpret_page(doc.pdf()->pages().get(0), ctx, dev);
  std::string got;
  for (const auto& line : dev.lines)
    if (line.starts_with("raster") || line.starts_with("stencil") ||
        line.starts_with("push_transparency_group"))
      got += line + "\n";
  const std::string group = "push_transparency_group 1 none 0\n";
  EXPECT_EQ(got, group + "raster interpolate false\n" + group + "raster interpolate true\n" +
                     group + "raster interpolate false\n" + group + "raster interpolate true\n" +
                     group + "stencil interpolate true\n" + group +
                     "stencil interpolate false\n"
                     "push_transparency_group 1 none 0 non-isolated\n" +
                     group);
}

TEST(ImageDraw, HugeImageWithFewBytesFailsAtOnce) {
  std::vector<interpret::InterpreterWarning> warnings;
  Objects objs;
  auto obj = objs.stream("<</W 100000/H 100000/CS/DeviceRGB/BPC 8>>", "abcd");
  auto image = ImageXObject::create(
      *obj.as_stream(),
      interpret::make_warning_sink([&](interpret::InterpreterWarning w) { warnings.push_back(w); }),
      cache::Cache(), std::nullopt);
  ASSERT_TRUE(image);
  const auto start = support::testing::ThreadCpuClock::now();
  EXPECT_EQ(image->decoded_object(), std::nullopt);
  EXPECT_LT(support::testing::ThreadCpuClock::now() - start, std::chrono::milliseconds(100));
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_EQ(warnings[0], (interpret::InterpreterWarning{
                             interpret::InterpreterWarning::ImageDecodeFailure{100000, 100000}}));
  // Sub-byte data unpacks no further than its bytes and one row.
  auto tall = objs.stream("<</W 16000/H 16000/CS/DeviceGray/BPC 1>>", "ab");
  auto decoded =
      ImageXObject::create(*tall.as_stream(), {}, cache::Cache(), std::nullopt)->decoded_object();
  ASSERT_TRUE(decoded && decoded->rgb_data);
  EXPECT_EQ(decoded->rgb_data->height, 2u);
}

// Soft masks: built by gs, keyed by everything that changes the rendered mask.
class MaskDevice : public device::NullDevice {
 public:
  std::vector<types::SoftMaskRef> seen;
  void set_soft_mask(types::SoftMaskRef m) override {
    if (m) seen.push_back(std::move(m));
  }
};

TEST(SoftMask, ReadingAndCacheKeys) {
  const std::string group = stream_body(
      "/Type/XObject/Subtype/Form/BBox[0 0 10 10]/Group<</S/Transparency/CS/DeviceRGB>>",
      "0 0 5 5 re f");
  std::map<int, std::string> objects{
      {12, group}, {13, stream_body("/Subtype/Form/BBox[0 0 1 1]", "")},  // no Group
  };
  const std::string gs =
      "<</A<</SMask<</S/Luminosity/G 12 0 R>>>>"
      "/B<</SMask<</S/Luminosity/G 12 0 R/BC[1 1 1]>>>>"
      "/C<</SMask<</S/Alpha/G 12 0 R/BC[0.5]>>>>"
      "/D<</SMask<</S/Luminosity/G 12 0 R/TR<</FunctionType 2/Domain[0 1]/N 1>>>>>>"
      "/E<</SMask<</S/Luminosity/G 12 0 R/TR/Identity>>>>"
      "/Bad1<</SMask<</S/Foo/G 12 0 R>>>>/Bad2<</SMask<</S/Alpha/G 13 0 R>>>>>>";
  std::map<int, std::string> bodies = objects;
  bodies[1] = "<</Type/Catalog/Pages 2 0 R>>";
  bodies[2] = "<</Type/Pages/Kids[3 0 R]/Count 1>>";
  bodies[3] = "<</Type/Page/Parent 2 0 R/MediaBox[0 0 200 200]/Resources<</ExtGState " + gs +
              ">>/Contents 4 0 R>>";
  bodies[4] = stream_body(
      "",
      "/A gs 0 0 1 1 re f /A gs 0 0 1 1 re f /B gs 0 0 1 1 re f /C gs 0 0 1 1 re f "
      "/D gs 0 0 1 1 re f /E gs 0 0 1 1 re f /Bad1 gs 0 0 1 1 re f /Bad2 gs 0 0 1 1 re f "
      "2 0 0 2 0 0 cm /A gs 0 0 1 1 re f");
  Doc doc(bodies);
  ASSERT_TRUE(doc.pdf());
  context::Context ctx(support::Affine{}, support::Rect{0, 0, 200, 200}, doc.pdf()->xref(),
                       interpret::InterpreterSettings{});
  MaskDevice dev;
  interpret::interpret_page(doc.pdf()->pages().get(0), ctx, dev);
  // Bad1 and Bad2 make no mask: seven fills see one.
  std::vector<const soft_mask::SoftMask*> m;
  for (const auto& s : dev.seen)
    if (m.empty() || m.back() != s.get()) m.push_back(s.get());
  ASSERT_EQ(m.size(), 7u);
  using soft_mask::MaskType;
  EXPECT_EQ(m[0]->mask_type(), MaskType::Luminosity);
  EXPECT_EQ(m[0]->background_color().color_space.kind(), color::ColorSpaceKind::DeviceGray);
  EXPECT_EQ(m[0]->background_color().components[0], 0.0f);
  EXPECT_EQ(m[2]->background_color().color_space.kind(), color::ColorSpaceKind::DeviceRgb);
  EXPECT_EQ(m[2]->background_color().components.size(), 3u);
  EXPECT_EQ(m[3]->mask_type(), MaskType::Alpha);
  EXPECT_EQ(m[3]->background_color().color_space.kind(), color::ColorSpaceKind::DeviceGray);
  EXPECT_TRUE(m[4]->transfer_function());
  EXPECT_FALSE(m[5]->transfer_function());
  EXPECT_EQ(m[0]->group_id(), (pdf_syntax::ObjectIdentifier{12, 0}));
  EXPECT_EQ(m[6]->transform(), (support::Affine{{2, 0, 0, 2, 0, 0}}));

  // A device cache keyed as the rasterising one keys: the same mask set twice
  // shares an entry; BC, S, TR and the CTM each make their own.
  std::set<cache::Key> entries;
  for (const auto* mask : m) entries.insert(mask->cache_key());
  EXPECT_EQ(m[0]->cache_key(), m[1]->cache_key());
  EXPECT_NE(m[0]->cache_key(), m[2]->cache_key());  // BC only
  EXPECT_EQ(m[0]->cache_key(), m[5]->cache_key());  // TR Identity is no function
  EXPECT_EQ(entries.size(), 5u);
}

TEST(SoftMask, GroupRunsUnderCapturedTransform) {
  std::map<int, std::string> bodies;
  bodies[1] = "<</Type/Catalog/Pages 2 0 R>>";
  bodies[2] = "<</Type/Pages/Kids[3 0 R]/Count 1>>";
  bodies[3] =
      "<</Type/Page/Parent 2 0 R/MediaBox[0 0 200 200]/Resources<</ExtGState<</M<</SMask"
      "<</S/Luminosity/G 12 0 R>>>>>>>>/Contents 4 0 R>>";
  bodies[4] = stream_body("", "q 2 0 0 2 0 0 cm /M gs 0 0 1 1 re f Q");
  bodies[12] = stream_body(
      "/Subtype/Form/BBox[0 0 10 10]/Group<</S/Transparency/CS/DeviceGray>>"
      "/Resources<</ExtGState<</Me<</ca 0.5>>>>>>",
      "/Me gs 0 0 5 5 re f");
  Doc doc(bodies);
  ASSERT_TRUE(doc.pdf());
  context::Context ctx(support::Affine{}, support::Rect{0, 0, 200, 200}, doc.pdf()->xref(),
                       interpret::InterpreterSettings{});
  MaskDevice catcher;
  interpret::interpret_page(doc.pdf()->pages().get(0), ctx, catcher);
  ASSERT_FALSE(catcher.seen.empty());
  RecordingDevice rec;
  rec.log_mask_and_blend = false;
  x_object::draw_soft_mask_group(*catcher.seen.front(), rec);
  EXPECT_EQ(rec.text(),
            "push_clip_path nonzero M 0 0 L 20 0 L 20 20 L 0 20 Z\n"
            "push_transparency_group 1 none 0\n"
            "draw_rect 0 0 5 5 [2 0 0 2 0 0] gray(0)@0.5 fill nonzero\n"
            "pop_transparency_group\n"
            "pop_clip_path\n");
}

// A device that renders every mask it is given, as the rasterising one does.
class MaskRenderingDevice : public device::NullDevice {
 public:
  int renders = 0;
  void set_soft_mask(types::SoftMaskRef m) override {
    if (!m || renders > 1000) return;
    ++renders;
    x_object::draw_soft_mask_group(*m, *this);
  }
};

TEST(SoftMask, GroupThatUsesItsOwnMaskStops) {
  std::map<int, std::string> bodies;
  bodies[1] = "<</Type/Catalog/Pages 2 0 R>>";
  bodies[2] = "<</Type/Pages/Kids[3 0 R]/Count 1>>";
  bodies[3] =
      "<</Type/Page/Parent 2 0 R/MediaBox[0 0 200 200]/Resources<</ExtGState<</M 11 0 R"
      ">>>>/Contents 4 0 R>>";
  bodies[4] = stream_body("", "/M gs 0 0 1 1 re f");
  bodies[11] = "<</SMask<</S/Luminosity/G 12 0 R>>>>";
  bodies[12] = stream_body(
      "/Subtype/Form/BBox[0 0 10 10]/Group<</S/Transparency/CS/DeviceGray>>"
      "/Resources<</ExtGState<</M 11 0 R>>>>",
      "/M gs 0 0 5 5 re f");
  Doc doc(bodies);
  ASSERT_TRUE(doc.pdf());
  context::Context ctx(support::Affine{}, support::Rect{0, 0, 200, 200}, doc.pdf()->xref(),
                       interpret::InterpreterSettings{});
  MaskRenderingDevice dev;
  interpret::interpret_page(doc.pdf()->pages().get(0), ctx, dev);
  // The page's mask renders its group once; inside, the same group is refused
  // each time it is asked for again.
  EXPECT_GE(dev.renders, 1);
  EXPECT_LT(dev.renders, 10);
}

}  // namespace
}  // namespace pdf_interpret::testing

namespace pdf_interpret::testing {
namespace {

std::string read_bytes(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// JPEG 2000 with an alpha channel: SMaskInData 1 takes it, 2 does not.
TEST(ImageDecode, JpxAlphaBySMaskInData) {
  const std::string jp2 = read_bytes("libs/pdf-interpret/tests/fixtures/image/rgba.jp2");
  ASSERT_FALSE(jp2.empty());
  for (const auto& [smask_in_data, expected] : std::vector<std::pair<int, std::string>>{
           {1,
            "rgb 4x2 ff0000 00ff00 0000ff ffffff 0a141e 28323c 46505a 000000; "
            "alpha 4x2 ff 80 00 40 ff c8 64 00"},
           {2, "rgb 4x2 ff0000 00ff00 0000ff ffffff 0a141e 28323c 46505a 000000"}}) {
    Doc doc({{10, stream_body("/Subtype/Image/W 4/H 2/CS/DeviceRGB/BPC 8/Filter/JPXDecode"
                              "/SMaskInData " +
                                  std::to_string(smask_in_data),
                              jp2)}});
    auto obj = doc.get(10);
    auto image = ImageXObject::create(*obj.as_stream(), {}, cache::Cache(), std::nullopt);
    ASSERT_TRUE(image);
    EXPECT_EQ(describe(image->decoded_object()), expected) << smask_in_data;
  }
}

// What the image filters report overrides the dictionary: a YCbCr JPEG is RGB
// whatever its ColorSpace says, and a JPEG 2000 decoded at a quarter of its
// size carries the scale back to the dictionary's.
TEST(ImageDecode, FilterReportsSizeAndColour) {
  const std::string dir = "libs/pdf-interpret/tests/fixtures/image/";
  struct Row {
    std::string dict;
    std::string file;
    x_object::DecodeHint hint;
    std::uint32_t width, height;
    float scale;
  };
  const Row rows[] = {
      {"/W 2/H 2/CS/DeviceGray/BPC 8/Filter/DCTDecode", "red.jpg", std::nullopt, 2, 2, 1.0f},
      {"/W 400/H 400/CS/DeviceRGB/BPC 8/Filter/JPXDecode", "flat400.jp2",
       std::pair<std::uint32_t, std::uint32_t>{100, 100}, 100, 100, 4.0f},
  };
  for (const auto& r : rows) {
    const std::string data = read_bytes(dir + r.file);
    ASSERT_FALSE(data.empty()) << r.file;
    Doc doc({{10, stream_body("/Subtype/Image" + r.dict, data)}});
    auto obj = doc.get(10);
    auto image = ImageXObject::create(*obj.as_stream(), {}, cache::Cache(), std::nullopt);
    ASSERT_TRUE(image);
    const auto d = image->decoded_object(r.hint);
    ASSERT_TRUE(d && d->rgb_data) << r.file;
    const auto& p = *d->rgb_data;
    EXPECT_EQ(p.width, r.width) << r.file;
    EXPECT_EQ(p.height, r.height) << r.file;
    EXPECT_EQ(p.scale_x, r.scale) << r.file;
    EXPECT_EQ(p.scale_y, r.scale) << r.file;
    ASSERT_EQ(p.data.size(), std::size_t{r.width} * r.height * 3);
    // Red stays red (not read as three gray pixels); the flat blue stays itself.
    if (r.file == "red.jpg") {
      EXPECT_GT(p.data[0], 200) << r.file;
      EXPECT_LT(p.data[1], 40) << r.file;
    } else {
      EXPECT_EQ(p.data[0], 0);
      EXPECT_EQ(p.data[1], 128);
      EXPECT_EQ(p.data[2], 255);
    }
  }
}

// A four-component JPEG is drawn from its stored samples; only /Decode inverts
// them. Pixel (0, 0) of the fixture is stored as C=0, M=0, Y=128, K=255: black
// as stored, a dark blue (cyan and magenta, half yellow) under /Decode [1 0 ...].
TEST(ImageDecode, FourComponentJpegsThroughDecodeOnly) {
  const std::string data = read_bytes("libs/pdf-syntax/tests/fixtures/images/cmyk.jpg");
  ASSERT_FALSE(data.empty());
  for (const bool inverted : {false, true}) {
    SCOPED_TRACE(inverted);
    const std::string decode = inverted ? "/Decode[1 0 1 0 1 0 1 0]" : "";
    Doc doc(
        {{10, stream_body("/Subtype/Image/W 37/H 23/CS/DeviceCMYK/BPC 8/Filter/DCTDecode" + decode,
                          data)}});
    auto obj = doc.get(10);
    auto image = ImageXObject::create(*obj.as_stream(), {}, cache::Cache(), std::nullopt);
    ASSERT_TRUE(image);
    const auto d = image->decoded_object();
    ASSERT_TRUE(d && d->rgb_data);
    const auto& px = d->rgb_data->data;
    if (inverted) {
      EXPECT_GT(px[2], 70);
      EXPECT_GT(px[2], px[0] + 15);
    } else {
      EXPECT_LT(std::max({px[0], px[1], px[2]}), 60);
    }
  }
}

// The image filters of corpus files reach decoded planes of the image's size.
TEST(ImageDecode, FilterRoadsOnCorpusFiles) {
  const char* root = std::getenv("TARNWICK_CORPUS");
  if (!root || !std::filesystem::exists(std::filesystem::path(root) / "index.tsv"))
    GTEST_SKIP() << "corpus not found (TARNWICK_CORPUS)";
  struct Row {
    const char* file;
    int object;
    const char* expected;  // start of describe()
  };
  const Row rows[] = {
      // DCT: the JPEG is 1 x 1 under a 200 x 100 dictionary.
      {"pdfjs/xobject-image.pdf", 4, "rgb 1x1 fe0000"},
      {"pdfjs/bitmap-template1.pdf", 5, "rgb 399x400 "},                                   // JBIG2
      {"samples/007-imagemagick-images/imagemagick-CCITTFaxDecode.pdf", 8, "rgb 16x16 "},  // fax
      {"pdfjs/jpx_smaskindata.pdf", 5, "rgb 2x1 "},                                        // JPX
      {"pdfjs/images_1bit_grayscale.pdf", 8, "alpha 105x33 "},  // stencil
  };
  for (const auto& r : rows) {
    auto bytes = std::make_shared<const std::vector<std::uint8_t>>([&] {
      const std::string s = read_bytes(std::filesystem::path(root) / r.file);
      return std::vector<std::uint8_t>(s.begin(), s.end());
    }());
    auto pdf = pdf_syntax::Pdf::new_with_password(bytes, {});
    ASSERT_TRUE(pdf) << r.file;
    auto obj = pdf->xref().get<pdf_syntax::Object>({r.object, 0});
    ASSERT_TRUE(obj && obj->as_stream()) << r.file;
    auto image = ImageXObject::create(*obj->as_stream(), {}, cache::Cache(), std::nullopt);
    ASSERT_TRUE(image) << r.file;
    const std::string got = describe(image->decoded_object());
    EXPECT_TRUE(got.starts_with(r.expected)) << r.file << ": " << got.substr(0, 40);
  }
}

// A 1-bit soft mask far finer than its device size is averaged down while it
// is unpacked: the plane held is a few times the device size (never the
// 3.2 M-pixel full expansion), and no smaller than the image it masks.
TEST(ImageDecode, FineOneBitMaskReducedToDeviceSize) {
  constexpr std::uint32_t kW = 4000, kH = 800;
  // Left half opaque, right half alternating columns: means of 255 and 128.
  std::string bits;
  for (std::uint32_t y = 0; y < kH; ++y)
    bits += std::string(kW / 16, '\xFF') + std::string(kW / 16, '\xAA');
  using Size = std::pair<std::uint32_t, std::uint32_t>;
  struct Row {
    std::uint32_t image_w;
    x_object::DecodeHint hint;
    Size plane;
  };
  const Row rows[] = {
      {2, Size{20, 4}, {80, 16}},      // four times the device size
      {400, Size{20, 4}, {400, 16}},   // never below the masked image's width
      {2, Size{5000, 900}, {kW, kH}},  // enlarged mask: kept whole
      {2, std::nullopt, {kW, kH}},     // no hint: full size
  };
  for (const auto& r : rows) {
    Doc doc(
        {{10, stream_body(fmt::format("/Subtype/Image/W {}/H 2/CS/DeviceGray/BPC 8/SMask 11 0 R",
                                      r.image_w),
                          std::string(std::size_t{r.image_w} * 2, '\x80'))},
         {11, stream_body(fmt::format("/W {}/H {}/CS/DeviceGray/BPC 1", kW, kH), bits)}});
    auto obj = doc.get(10);
    auto image = ImageXObject::create(*obj.as_stream(), {}, cache::Cache(), std::nullopt);
    ASSERT_TRUE(image);
    const auto d = image->decoded_object(r.hint);
    ASSERT_TRUE(d && d->alpha_data) << r.image_w;
    const auto& a = *d->alpha_data;
    EXPECT_EQ(Size(a.width, a.height), r.plane) << r.image_w;
    ASSERT_EQ(a.data.size(), std::size_t{a.width} * a.height);
    EXPECT_FLOAT_EQ(a.scale_x, float(kW) / float(a.width));
    EXPECT_FLOAT_EQ(a.scale_y, float(kH) / float(a.height));
    const std::size_t last = a.data.size() - 1;
    EXPECT_EQ(a.data[0], 255) << r.image_w;
    EXPECT_EQ(a.data[last], a.width == kW ? 0 : 128) << r.image_w;
  }
}

// A reduced image is averaged while it is unpacked, in the blocks the
// renderer would average first (⌊n ÷ device⌋ a side): each pixel the rounded
// mean of its block of the full decode, the last column or row a partial
// block, and the plane's size in blocks told. An image with a mask, or one
// not reduced, keeps its full size.
TEST(ImageDecode, ReducedImagesAveragedInBlocks) {
  using Size = std::pair<std::uint32_t, std::uint32_t>;
  struct Row {
    const char* what;
    std::string dict;  // after /W /H
    std::uint32_t bpc;
    Size image, hint, block, plane;
    std::uint32_t data_rows;
    std::map<int, std::string> more;
  };
  const std::string palette = "/CS[/Indexed/DeviceRGB 3<ff000000ff000000ff808080>]/BPC 8";
  const std::string one_bit = "/CS/DeviceGray/BPC 1";
  const Row rows[] = {
      {"one bit, halved", one_bit, 1, {16, 4}, {8, 2}, {2, 2}, {8, 2}, 4, {}},
      {"one bit, partial last column", one_bit, 1, {9, 4}, {4, 2}, {2, 2}, {5, 2}, 4, {}},
      // Blocks within a byte are counted a byte at a time: bits past the width ignored.
      {"one bit, quarters, partial byte", one_bit, 1, {13, 4}, {3, 1}, {4, 4}, {4, 1}, 4, {}},
      {"one bit, eighths, partial last block", one_bit, 1, {44, 2}, {5, 1}, {8, 2}, {6, 1}, 2, {}},
      {"one bit, rows only", one_bit, 1, {16, 8}, {16, 2}, {1, 4}, {16, 2}, 8, {}},
      // Blocks of 142 bits: whole words between bits part-way through bytes.
      {"one bit, wide blocks", one_bit, 1, {1000, 6}, {7, 2}, {142, 3}, {8, 2}, 6, {}},
      // Rows unpack one past the data (3 of 9), the third all zero.
      {"one bit, rows past the data", one_bit, 1, {16, 9}, {8, 1}, {2, 3}, {8, 1}, 2, {}},
      {"palette, thirds", palette, 8, {6, 6}, {2, 2}, {3, 3}, {2, 2}, 6, {}},
      {"two bits", "/CS/DeviceGray/BPC 2", 2, {12, 4}, {5, 4}, {2, 1}, {6, 4}, 4, {}},
      {"enlarged", one_bit, 1, {16, 4}, {32, 8}, {1, 1}, {16, 4}, 4, {}},
      {"masked",
       one_bit + "/SMask 11 0 R",
       1,
       {16, 4},
       {8, 2},
       {1, 1},
       {16, 4},
       4,
       {{11, stream_body("/W 1/H 1/CS/DeviceGray/BPC 8", "\xff")}}},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    const auto [w, h] = r.image;
    const std::size_t have = std::size_t{(w * r.bpc + 7) / 8} * r.data_rows;
    std::string data;
    for (std::size_t i = 0; i < have; ++i)
      data += char(r.dict == palette ? i % 4 : (i * 37 + 11) * 73);
    auto more = r.more;
    more[10] = stream_body(fmt::format("/Subtype/Image/W {}/H {}{}", w, h, r.dict), data);
    Doc doc(more);
    auto obj = doc.get(10);
    auto image = ImageXObject::create(*obj.as_stream(), {}, cache::Cache(), std::nullopt);
    ASSERT_TRUE(image);
    const auto full = image->decoded_object();
    const auto reduced = image->decoded_object(r.hint);
    ASSERT_TRUE(full && full->rgb_data && reduced && reduced->rgb_data);
    const ImagePlane& f = *full->rgb_data;
    const ImagePlane& p = *reduced->rgb_data;
    ASSERT_EQ(Size(p.width, p.height), r.plane);
    EXPECT_FLOAT_EQ(p.scale_x, float(f.width) / float(p.width));
    EXPECT_FLOAT_EQ(p.scale_y, float(f.height) / float(p.height));
    const auto [kx, ky] = r.block;
    if (kx * ky > 1) {
      EXPECT_DOUBLE_EQ(p.width_in_blocks, double(f.width) / kx);
      EXPECT_DOUBLE_EQ(p.height_in_blocks, double(f.height) / ky);
    }
    ImagePlane means = p;
    for (std::uint32_t y = 0; y < p.height; ++y)
      for (std::uint32_t x = 0; x < p.width; ++x)
        for (std::uint32_t c = 0; c < 3; ++c) {
          std::uint32_t sum = 0, n = 0;
          for (std::uint32_t j = y * ky; j < std::min(f.height, (y + 1) * ky); ++j)
            for (std::uint32_t i = x * kx; i < std::min(f.width, (x + 1) * kx); ++i, ++n)
              sum += f.data[(j * f.width + i) * 3 + c];
          means.data[(y * p.width + x) * 3 + c] = static_cast<std::uint8_t>((sum + n / 2) / n);
        }
    EXPECT_EQ(hex(p, 3), hex(means, 3));
  }
}

}  // namespace
}  // namespace pdf_interpret::testing
