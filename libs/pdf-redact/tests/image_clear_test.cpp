// Images under an area lose the samples there and nothing else; an image
// also drawn elsewhere stays for the others while the redacted placement
// draws a cleared copy.
#include "pdf-redact/image_clear.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "doc.hpp"
#include "pdf-manip/content_editor.hpp"
#include "pdf-redact/error.hpp"
#include "pdf-redact/redact.hpp"
#include "pdf-redact/search_redact.hpp"
#include "pdf-syntax/filter/ccitt.hpp"
#include "pdf-syntax/filter/dct.hpp"
#include "test-support/files.hpp"

namespace pdf_redact::redact {
namespace {

using namespace redact_test;

// The corners are in page space, lower left then upper right. The page number counts from 1.
RedactionArea area(double x0, double y0, double x1, double y1, std::uint32_t page = 1) {
  return RedactionArea{std::nullopt, {x0, y0, x1, y1}, {0, 0, 0}, page};
}

// A 16x8 gray JPEG, columns 40 + 10 x (made by Pillow at quality 95).
const char kJpegHex[] =
    "ffd8ffe000104a46494600010100000100010000ffdb0043000201010101010201010102020202020403020202"
    "020504040304060506060605060606070908060709070606080b08090a0a0a0a0a06080b0c0b0a0c090a0a0aff"
    "c0000b080008001001011100ffc4001f0000010501010101010100000000000000000102030405060708090a0b"
    "ffc400b5100002010303020403050504040000017d01020300041105122131410613516107227114328191a108"
    "2342b1c11552d1f02433627282090a161718191a25262728292a3435363738393a434445464748494a53545556"
    "5758595a636465666768696a737475767778797a838485868788898a92939495969798999aa2a3a4a5a6a7a8a9"
    "aab2b3b4b5b6b7b8b9bac2c3c4c5c6c7c8c9cad2d3d4d5d6d7d8d9dae1e2e3e4e5e6e7e8e9eaf1f2f3f4f5f6f7"
    "f8f9faffda0008010100003f00f8aff649ff00975fc2bf503f649ff975fc2bffd9";

// Reads two digits at a time; a single digit left at the end is ignored.
std::string unhex(std::string_view hex) {
  std::string out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
    out += static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16));
  return out;
}

// Rows of `width` samples: which are zero ('0') or not ('x').
std::vector<std::string> zero_map(const std::string& samples, std::size_t width) {
  // A last row with too few samples comes out shorter, so data of the wrong length fails the
  // comparison with the expected map too.
  std::vector<std::string> rows;
  for (std::size_t i = 0; i < samples.size(); i += width) {
    std::string row;
    for (std::size_t k = i; k < i + width && k < samples.size(); ++k)
      row += samples[k] == 0 ? '0' : 'x';
    rows.push_back(row);
  }
  return rows;
}

TEST(ImageClear, OnlyTheSamplesUnderTheArea) {
  // 8x4 samples drawn over [100 180] x [100 140]: a sample is 10 points.
  // The area covers [125 135] x [115 125], samples 2 and 3 of rows 1 and 2;
  // widened by one sample: columns 1 to 4 of rows 0 to 3.
  const std::vector<std::string> cleared = {"x0000xxx", "x0000xxx", "x0000xxx", "x0000xxx"};
  struct Row {
    const char* name;
    std::string dict, data;
    RedactionArea area;
    std::vector<std::string> zeros;
  };
  // The samples start as 0x80, so a zero found afterwards can only come from the clearing.
  const std::string gray(32, '\x80');
  // The second area runs from y 90 to 150, beyond the image on both sides. Its columns are the
  // same and the first area already reaches all four rows once widened, so both rows expect the
  // same map.
  const Row rows[] = {
      {"gray, unfiltered", "/ColorSpace /DeviceGray /BitsPerComponent 8", gray,
       area(125, 115, 135, 125), cleared},
      {"an area past the edge clears only what is there",
       "/ColorSpace /DeviceGray /BitsPerComponent 8", gray, area(125, 90, 135, 150), cleared},
  };
  for (const Row& r : rows) {
    Doc d;
    d.stream(6, "<< /Type /XObject /Subtype /Image /Width 8 /Height 4 " + r.dict + " >>", r.data);
    Document doc =
        d.page("q 80 0 0 40 100 100 cm /Im1 Do Q", "/Resources << /XObject << /Im1 6 0 R >> >>");
    ASSERT_TRUE((Redactor{{r.area}}.apply(doc))) << r.name;
    // The image had no filter before; samples that were changed are stored again under Flate.
    EXPECT_EQ(entry(doc, 6, "Filter"), "/FlateDecode") << r.name;
    EXPECT_EQ(zero_map(data_of(at(doc, 6)), 8), r.zeros) << r.name;
  }
}

TEST(ImageClear, BitsDctAndMasks) {
  {
    // One bit a sample: the bits of columns 1 to 4 of rows 0 to 3 go.
    Doc d;
    // At one bit a sample a row of 8 fits in one byte, so the four bytes are the four rows.
    d.stream(6,
             "<< /Subtype /Image /Width 8 /Height 4 /ColorSpace /DeviceGray /BitsPerComponent 1 "
             ">>",
             "\xFF\xFF\xFF\xFF");
    Document doc =
        d.page("q 80 0 0 40 100 100 cm /Im1 Do Q", "/Resources << /XObject << /Im1 6 0 R >> >>");
    ASSERT_TRUE((Redactor{{area(125, 115, 135, 125)}}.apply(doc)));
    // The first column is the highest bit: 11111111 without the bits of columns 1 to 4 is
    // 10000111, or 0x87.
    EXPECT_EQ(data_of(at(doc, 6)), "\x87\x87\x87\x87");
  }
  {
    // A soft mask loses the same region (made opaque) in a copy of its own.
    Doc d;
    // The image and its mask have different sizes, so the area has to be mapped to samples
    // separately for each: an image sample is 10 points wide here, a mask sample 40.
    d.stream(6,
             "<< /Subtype /Image /Width 16 /Height 8 /ColorSpace /DeviceGray /BitsPerComponent 8 "
             "/SMask 7 0 R >>",
             std::string(128, '\x60'));
    d.stream(7,
             "<< /Subtype /Image /Width 4 /Height 2 /ColorSpace /DeviceGray /BitsPerComponent 8 >>",
             std::string(8, '\x10'));
    // Drawn over [0 160] x [0 80]: the area covers part of column 1 of the
    // mask's 4 x 2 samples; the centres within a sample of it are those of
    // columns 0 and 1.
    Document doc =
        d.page("q 160 0 0 80 0 0 cm /Im1 Do Q", "/Resources << /XObject << /Im1 6 0 R >> >>");
    // The mask's column centres lie at x 20, 60, 100 and 140. From the area's edges at 51 and 59,
    // the centre at 20 is 31 points away and goes, while the one at 100 is 41 away, more than a
    // sample, and stays. The row centres at y 60 and 20 are both near enough.
    ASSERT_TRUE((Redactor{{area(51, 41, 59, 49)}}.apply(doc)));
    // Follows the reference the image holds now, since the copy's object number is not known
    // beforehand.
    const ObjectId mask = *dict_at(doc, 6).find("SMask")->reference();
    ASSERT_NE(mask, id(7));
    EXPECT_EQ(data_of(at(doc, 7)), std::string(8, '\x10'));  // the original stays as it was
    // Two rows of four samples: 0xFF, fully opaque, in columns 0 and 1, and the old 0x10 in the
    // rest.
    EXPECT_EQ(data_of(doc.objects.at(mask)), "\xFF\xFF\x10\x10\xFF\xFF\x10\x10");
  }
}

TEST(ImageClear, FaxSamplesAsTheRendererDecodesThem) {
  // 16x8 samples, Group 4 (made by Pillow), drawn over [0 160] x [0 80]: the
  // area clears columns 4 to 6 of rows 2 to 4, bit by bit.
  const std::string fax =
      unhex("2ecbb0a1041041610410414308208284104105841041050c20820a10410414004004");
  Doc d;
  d.stream(
      6,
      "<< /Subtype /Image /Width 16 /Height 8 /ColorSpace [/CalGray << /WhitePoint [1 1 1] >>] "
      "/BitsPerComponent 1 /Filter /CCITTFaxDecode "
      "/DecodeParms << /K -1 /Columns 16 /Rows 8 >> >>",
      fax);
  Document doc =
      d.page("q 160 0 0 80 0 0 cm /Im1 Do Q", "/Resources << /XObject << /Im1 6 0 R >> >>");
  // The same values as in /DecodeParms, so the test can decode the fax data by itself and compare
  // the redacted samples with a result that did not pass through the redactor.
  pdf_syntax::filter::ccitt::FaxParams params;
  params.k = -1;
  params.columns = 16;
  params.rows = 8;
  pdf_syntax::filter::ImageDecodeOptions options;
  options.width = 16;
  options.height = 8;
  auto decoded = pdf_syntax::filter::ccitt::decode(bytes(fax), params, options);
  ASSERT_TRUE(decoded);
  ASSERT_TRUE((Redactor{{area(51, 41, 59, 49)}}.apply(doc)));
  EXPECT_EQ(entry(doc, 6, "Filter"), "/FlateDecode");
  const std::string after = data_of(at(doc, 6));
  // 16 columns of one bit take 2 bytes a row, and 8 rows make 16 bytes.
  ASSERT_EQ(after.size(), 16u);
  for (std::size_t row = 0; row < 8; ++row)
    for (std::size_t col = 0; col < 16; ++col) {
      // Picks the bit of the current column, highest bit first: column 5 is bit 2 of the row's
      // first byte.
      const auto bit = [&](auto byte) { return (byte >> (7 - col % 8)) & 1; };
      // A sample is 10 points, so the area from (51, 41) to (59, 49) lies in column 5 of row 3,
      // counted from the top. One sample more on each side gives columns 4 to 6 and rows 2 to 4.
      const bool gone = row >= 2 && row <= 4 && col >= 4 && col <= 6;
      EXPECT_EQ(bit(static_cast<std::uint8_t>(after[row * 2 + col / 8])),
                gone ? 0 : bit(decoded->data[row * 2 + col / 8]))
          << row << " " << col;
    }
}

TEST(ImageClear, SharedImagesGetPrivateCopies) {
  // 4x4 samples drawn over [100 120] x [100 120]: the area clears the two
  // lower rows' first two samples.
  const std::string image =
      "<< /Subtype /Image /Width 4 /Height 4 /ColorSpace /DeviceGray /BitsPerComponent 8 >>";
  const std::string samples(16, '\x55');
  // A sample is 5 points, so the area from 101 to 104 lies in column 0 of the bottom row. Widened
  // by one sample it takes columns 0 and 1 of the last two rows.
  const std::vector<std::string> corner = {"xxxx", "xxxx", "00xx", "00xx"};
  {
    // A logo drawn on two pages: the redacted one draws a cleared copy.
    Doc d;
    d.stream(6, image, samples);
    d.stream(4, "<<>>", "q 20 0 0 20 100 100 cm /Logo Do Q");
    d.stream(8, "<<>>", "q 20 0 0 20 100 100 cm /Logo Do Q");
    // Both pages share this resource dictionary, so the copy's name cannot simply be added here:
    // the second page has to go on using it unchanged.
    d.obj(7, "<< /XObject << /Logo 6 0 R >> >>");
    d.obj(3, "<< /Type /Page /Parent 2 0 R /Contents 4 0 R /Resources 7 0 R >>");
    d.obj(5, "<< /Type /Page /Parent 2 0 R /Contents 8 0 R /Resources 7 0 R >>");
    // The list gives the page order, so object 3 is page 1, the one the area is on, and object 5
    // is page 2.
    Document doc = d.pages({3, 5});
    ASSERT_TRUE((Redactor{{area(101, 101, 104, 104)}}.apply(doc)));
    EXPECT_EQ(data_of(at(doc, 6)), samples);
    EXPECT_EQ(entry(doc, 5, "Resources"), "7 0 R");
    const std::string page = data_of(at(doc, 4));
    // The redacted page must now point to a resources object, whichever number it was given.
    const auto* resources = &dict_at(doc, dict_at(doc, 3).find("Resources")->reference()->number);
    const Object* xobjects = resources->find("XObject");
    // The /XObject dictionary may stand directly in the resources or be an object of its own; both
    // are accepted.
    const auto& names =
        xobjects->reference() ? dict_at(doc, xobjects->reference()->number) : *xobjects->dict();
    // The content has to draw the new name and the resources have to define it. The next line
    // looks that name up, so the test stops here if it is missing.
    ASSERT_NE(page.find("/Logo_r1 Do"), std::string::npos) << page;
    const ObjectId copy = *names.find("Logo_r1")->reference();
    EXPECT_EQ(zero_map(data_of(doc.objects.at(copy)), 4), corner) << page;
  }
  {
    // Drawn twice on one page, once under the area: only that placement
    // draws the copy.
    Doc d;
    d.stream(6, image, samples);
    // Both placements use one name in one content stream, so giving /Logo another image would
    // change them both. The first draw operation gets a new name instead.
    Document doc = d.page("q 20 0 0 20 100 100 cm /Logo Do Q q 20 0 0 20 300 300 cm /Logo Do Q",
                          "/Resources << /XObject << /Logo 6 0 R >> >>");
    ASSERT_TRUE((Redactor{{area(101, 101, 104, 104)}}.apply(doc)));
    EXPECT_EQ(data_of(at(doc, 6)), samples);
    EXPECT_EQ(data_of(at(doc, 4)),
              "q\n20 0 0 20 100 100 cm\n/Logo_r1 Do\nQ\nq\n20 0 0 20 300 300 cm\n/Logo Do\nQ");
  }
  {
    // Drawn only there: changed in place.
    Doc d;
    d.stream(6, image, samples);
    // With a single placement there is nobody to keep the old samples for, so object 6 itself is
    // changed and no uncleared original stays in the document.
    Document doc =
        d.page("q 20 0 0 20 100 100 cm /Logo Do Q", "/Resources << /XObject << /Logo 6 0 R >> >>");
    ASSERT_TRUE((Redactor{{area(101, 101, 104, 104)}}.apply(doc)));
    EXPECT_EQ(zero_map(data_of(at(doc, 6)), 4), corner);
  }
}

TEST(ImageClear, BoundsRefuseBeforeAnyChange) {
  // 20000 x 20000 RGB samples are past the decode bound: refused, nothing changed.
  Doc d;
  // The declared size alone comes to 1,200,000,000 bytes. The data is a single byte that is no
  // valid Flate stream, so the expected message shows that the size is checked before any
  // decoding.
  d.stream(6,
           "<< /Subtype /Image /Width 20000 /Height 20000 /ColorSpace /DeviceRGB "
           "/BitsPerComponent 8 /Filter /FlateDecode >>",
           "x");
  Document doc = d.page("BT (x) Tj ET q 612 0 0 792 0 0 cm /Im1 Do Q",
                        "/Resources << /XObject << /Im1 6 0 R >> >>");
  // A full copy taken beforehand, so the comparison at the end covers all objects, the page's
  // content among them.
  const Document before = doc;
  auto s = Redactor{{area(10, 10, 20, 20)}}.apply(doc);
  ASSERT_FALSE(s);
  EXPECT_EQ(error::to_string(s.error()), "image too large to redact: 20000x20000");
  EXPECT_EQ(doc.objects, before.objects);
}

// A JPEG of the image adapter's fixtures (37 x 23).
std::string fixture_jpeg(const char* name) {
  const auto b = test_support::read_file(test_support::source_root() /
                                         "libs/pdf-syntax/tests/fixtures/images" / name);
  return {b.begin(), b.end()};
}

// The JPEG is decoded before and after: the pixel under the area must turn black, or full ink, and
// one far from it must not change at all.
TEST(ImageClear, JpegsStayJpegsWithTheirBlocksBlack) {
  struct Row {
    const char* name;
    std::string jpeg, entries;
    // Its length is also the number of components a pixel. The adapter gives samples before
    // /Decode is applied, so black is 0 for gray but 255 when /Decode inverts it.
    std::vector<int> black;  // the samples the adapter gives where the area was
    // The function has to be qualified, because inside the struct the member of the same name
    // hides it.
    RedactionArea area = redact::area(40, 40, 45, 45);  // the image is drawn over [0 100]^2
  };
  const std::string gray = unhex(kJpegHex);
  const auto flate = pdf_manip::content_editor::compress_flate(bytes(gray));
  const Row rows[] = {
      {"gray", gray, "/ColorSpace /DeviceGray", {0}},
      {"gray, /Decode [1 0]", gray, "/ColorSpace /DeviceGray /Decode [1 0]", {255}},
      {"behind Flate",
       std::string(flate.begin(), flate.end()),
       "/ColorSpace /DeviceGray /Filter [/FlateDecode /DCTDecode] /DecodeParms [null null]",
       {0}},
      {"separation: full tint", gray, "/ColorSpace [/Separation /Spot /DeviceCMYK 9 0 R]", {255}},
      {"4:2:0 RGB", fixture_jpeg("ycbcr.jpg"), "/ColorSpace /DeviceRGB", {0, 0, 0}},
      {"ICC RGB", fixture_jpeg("ycbcr.jpg"), "/ColorSpace [/ICCBased 8 0 R]", {0, 0, 0}},
      {"progressive", fixture_jpeg("progressive.jpg"), "/ColorSpace /DeviceRGB", {0, 0, 0}},
      {"CMYK",
       fixture_jpeg("cmyk.jpg"),
       "/ColorSpace /DeviceCMYK",
       {255, 255, 255, 255},
       redact::area(10, 70, 20, 80)},
      {"CMYK inverted",
       fixture_jpeg("cmyk.jpg"),
       "/ColorSpace /DeviceCMYK /Decode [1 0 1 0 1 0 1 0]",
       {0, 0, 0, 0}},
      {"YCCK", fixture_jpeg("ycck.jpg"), "/ColorSpace /DeviceCMYK", {255, 255, 255, 255}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    // In the row behind Flate r.jpeg holds compressed bytes that the JPEG decoder cannot read, so
    // the plain JPEG they were made from is decoded instead.
    const bool deflated = r.entries.find("FlateDecode") != std::string::npos;
    const auto before = pdf_syntax::filter::dct::decode(bytes(deflated ? gray : r.jpeg), {}, {});
    ASSERT_TRUE(before);
    // Taken from the JPEG itself, so the dictionary agrees with the data for fixtures of any size.
    const std::uint32_t w = before->info.width, h = before->info.height;
    Doc d;
    // /Alternates and /OPI point to other versions of the picture, which would still show what was
    // cleared; they are added here to check further down that they are dropped.
    std::string dict = "<< /Subtype /Image /Width " + std::to_string(w) + " /Height " +
                       std::to_string(h) + " /BitsPerComponent 8 " + r.entries +
                       " /Alternates [<< /Image 6 0 R >>] /OPI << /2.0 10 0 R >> >>";
    // Rows that name no filter hold a bare JPEG. The entry goes in before the closing ">>", the
    // last two characters.
    if (r.entries.find("/Filter") == std::string::npos)
      dict.insert(dict.size() - 2, " /Filter /DCTDecode");
    d.stream(6, dict, r.jpeg);
    d.stream(8, "<< /N 3 >>", "profile");
    d.obj(10, "<< >>");
    Document doc =
        d.page("q 100 0 0 100 0 0 cm /Im1 Do Q", "/Resources << /XObject << /Im1 6 0 R >> >>");
    auto summary = Redactor{{r.area}}.apply(doc);
    ASSERT_TRUE(summary);
    // The image was cleared in part and not replaced as a whole, so it does not count as blanked.
    EXPECT_EQ(summary->images_blanked, 0u);
    // Holds for the row behind Flate as well: its array of two filters becomes the single
    // /DCTDecode.
    EXPECT_EQ(entry(doc, 6, "Filter"), "/DCTDecode");
    EXPECT_EQ(entry(doc, 6, "Alternates") + entry(doc, 6, "OPI"), "absentabsent");
    const auto after = pdf_syntax::filter::dct::decode(bytes(data_of(at(doc, 6))), {}, {});
    ASSERT_TRUE(after);
    const std::size_t n = r.black.size();
    ASSERT_EQ(after->data.size(), std::size_t{w} * h * n);
    // The pixel at the area's centre, and the last pixel, far from it.
    const double u = (r.area.rect[0] + r.area.rect[2]) / 200,
                 v = (r.area.rect[1] + r.area.rect[3]) / 200;
    // The sum of two edges over 200 is their middle as a share of the 100 point side. Rows run
    // from the top, hence 1 - v. For the 16 x 8 image u and v are 0.425, which gives row 4, column
    // 6 and so pixel 70.
    const std::size_t centre =
        static_cast<std::size_t>((1 - v) * h) * w + static_cast<std::size_t>(u * w);
    for (std::size_t k = 0; k < n; ++k) {
      // JPEG is lossy, so the cleared pixel may miss pure black by up to 3.
      EXPECT_NEAR(after->data[centre * n + k], r.black[k], 3) << k;
      // No tolerance here: the last pixel must decode to the same value as before. In the 16 x 8
      // image it lies in the right 8 x 8 block, while the area's centre is in the left one.
      EXPECT_EQ(after->data[after->data.size() - n + k], before->data[before->data.size() - n + k]);
    }
  }
}

TEST(ImageClear, TurnedImagesLoseOnlyWhatLiesUnderTheArea) {
  // 40 x 40 samples of 5 points, turned by 45 degrees about (300, 200).
  const double a = 200 / std::sqrt(2.0);
  Doc d;
  d.stream(6,
           "<< /Subtype /Image /Width 40 /Height 40 /ColorSpace /DeviceGray "
           "/BitsPerComponent 8 >>",
           std::string(1600, '\x80'));
  Document doc = d.page("q 141.4214 141.4214 -141.4214 141.4214 300 200 cm /Im1 Do Q",
                        "/Resources << /XObject << /Im1 6 0 R >> >>");
  const std::array<double, 4> box = {285, 320, 325, 335};
  ASSERT_TRUE((Redactor{{area(box[0], box[1], box[2], box[3])}}.apply(doc)));
  const std::string samples = data_of(at(doc, 6));
  ASSERT_EQ(samples.size(), 1600u);
  int cleared = 0;
  for (int row = 0; row < 40; ++row)
    for (int col = 0; col < 40; ++col) {
      // The sample's centre in the image's unit square, where v grows upwards while rows are
      // stored from the top.
      const double u = (col + 0.5) / 40, v = 1 - (row + 0.5) / 40;
      // The content's matrix applied by hand. The sample in row 19, column 19 has u 0.4875 and v
      // 0.5125 and lands near (296.5, 341.4).
      const double x = a * u - a * v + 300, y = a * u + a * v + 200;
      // Distance from the centre to the box along x, zero between its edges; the next line does
      // the same along y. For the sample above they are 0 and about 6.4, so it may go or stay.
      const double dx = std::max({box[0] - x, 0.0, x - box[2]});
      const double dy = std::max({box[1] - y, 0.0, y - box[3]});
      const bool gone = samples[static_cast<std::size_t>(row * 40 + col)] == 0;
      cleared += gone;
      // A centre under the area goes; none goes further than a sample (turned) from it.
      if (dx == 0 && dy == 0) {
        EXPECT_TRUE(gone) << row << " " << col;
      }
      if (gone) {
        // The limit is a sample's diagonal, about 7.07 points. Clearing the upright rectangle of
        // samples around the turned area would go beyond it.
        EXPECT_LE(std::hypot(dx, dy), 5 * std::sqrt(2.0) + 1e-6) << row << " " << col;
      }
    }
  // Without a single cleared sample the distance check above would never have run.
  EXPECT_GT(cleared, 0);
}

TEST(ImageClear, MasksThatCannotBeClearedHideTheImage) {
  struct Row {
    const char* name;
    std::string key, mask;
    char hidden;  // the one sample that hides the image
  };
  // The sizes are beyond what can be held, and their products beyond 64 bits: 2^33 x 2^34 is 2^67,
  // which wraps to 0, so a check on the wrapped product would let it pass. In a stencil a 1 masks
  // out and /Decode [1 0] turns that round, while in a soft mask 0 is transparent.
  const Row rows[] = {
      {"stencil of 10^15 x 10^15", "Mask",
       "/Width 1000000000000000 /Height 1000000000000000 /ImageMask true /BitsPerComponent 1",
       '\xFF'},
      {"stencil of 2^33 x 2^34", "Mask",
       "/Width 8589934592 /Height 17179869184 /ImageMask true /BitsPerComponent 1", '\xFF'},
      {"inverted stencil", "Mask",
       "/Width 1000000000000000 /Height 1000000000000000 /ImageMask true /Decode [1 0]", '\x00'},
      {"soft mask that does not decode", "SMask",
       "/Width 8 /Height 8 /ColorSpace /DeviceGray /BitsPerComponent 8 /Filter /DCTDecode", '\x00'},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    // Builds the document anew for each use, because the first redaction changes its own and the
    // search needs one that is untouched.
    const auto make = [&] {
      Doc d;
      d.stream(6,
               "<< /Subtype /Image /Width 8 /Height 8 /ColorSpace /DeviceGray "
               "/BitsPerComponent 8 /" +
                   r.key + " 7 0 R >>",
               std::string(64, '\x80'));
      d.stream(7, "<< /Subtype /Image " + r.mask + " >>", "\x55");
      d.obj(5, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
      return d.page("q 100 0 0 100 100 600 cm /Im1 Do Q BT /F1 12 Tf 120 650 Td (Secret) Tj ET",
                    "/Resources << /Font << /F1 5 0 R >> /XObject << /Im1 6 0 R >> >>");
    };
    Document doc = make();
    auto summary = Redactor{{area(120, 645, 160, 662)}}.apply(doc);
    ASSERT_TRUE(summary);
    // The image's own samples could be cleared; it counts as blanked because its mask now hides
    // all of it.
    EXPECT_EQ(summary->images_blanked, 1u);
    const ObjectId mask = *dict_at(doc, 6).find(r.key)->reference();
    // The huge mask is replaced by one byte, so nothing of the declared size is ever allocated.
    EXPECT_EQ(data_of(doc.objects.at(mask)), std::string(1, r.hidden));
    Document searched = make();
    // The same page through the search: the text lies over the image, so redacting the match meets
    // the mask again and must succeed instead of being refused.
    auto report = search_redact::search_and_redact(searched, "Secret", {});
    ASSERT_TRUE(report) << error::to_string(report.error());
    EXPECT_EQ(report->matches_found, 1u);
  }
}

TEST(ImageClear, JpegCoefficientsPastTheBoundRefused) {
  // 9000 x 9000, three components unsubsampled: its samples fit the bound, its
  // coefficients (twice as large) do not. Only the header is there.
  const std::string jpeg = unhex(
                               "ffd8ffc0001108232823280301110002110003110"
                               "0ffda000c03010002000300003f00") +
                           std::string(64, '\x12');
  Doc d;
  // 9000 x 9000 x 3 is 243,000,000 samples of one byte; the coefficients at two bytes each need
  // 486,000,000.
  d.stream(6,
           "<< /Subtype /Image /Width 9000 /Height 9000 /ColorSpace /DeviceRGB "
           "/BitsPerComponent 8 /Filter /DCTDecode >>",
           jpeg);
  Document doc =
      d.page("q 612 0 0 792 0 0 cm /Im1 Do Q", "/Resources << /XObject << /Im1 6 0 R >> >>");
  const Document before = doc;
  auto s = Redactor{{area(10, 10, 20, 20)}}.apply(doc);
  ASSERT_FALSE(s);
  // The document is refused and not blanked: an image too large to be cleared gives an error,
  // unlike one whose data does not decode.
  EXPECT_EQ(error::to_string(s.error()), "image too large to redact: 9000x9000");
  EXPECT_EQ(doc.objects, before.objects);
}

}  // namespace
}  // namespace pdf_redact::redact
