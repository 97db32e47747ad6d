// JPEG 2000 header rules: colour specification boxes, colour channels and bit
// depths, read from JP2 boxes or a bare codestream's SIZ segment.
#include "pdf-compliance/color/jpx_header.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "color_fixture.hpp"
#include "pdf-compliance/color/checks.hpp"

namespace {

using namespace pdf_compliance;
using pdfa_fixture::Lines;

// Builds JPEG 2000 data byte by byte and checks which header faults are reported. The helpers
// nest: be() writes big-endian numbers, box() wraps content, ihdr() and colr() make header boxes,
// and jp2() joins them into a file, while codestream() makes the form without boxes. The table
// hands this data straight to check_jpx_header; the last test embeds it in a page image and goes
// through check_image_xobjects.
std::string be(uint32_t v, int bytes) {
  std::string out;
  for (int s = 8 * (bytes - 1); s >= 0; s -= 8) out += char(v >> s);
  return out;
}
// The length field counts its own four bytes and the four of the type, so an empty box has length
// 8. The type must be exactly four characters.
std::string box(std::string_view type, const std::string& content) {
  return be(uint32_t(8 + content.size()), 4) + std::string(type) + content;
}
// bpc is the depth less one: 7 means 8 bits, and 0xFF refers the reader to a bpcc box. The tail
// needs its explicit length of 3, or the string would end at the first zero byte.
std::string ihdr(uint16_t nc, uint8_t bpc) {
  return box("ihdr", be(16, 4) + be(16, 4) + be(nc, 2) + char(bpc) + std::string("\x07\0\0", 3));
}
// The middle zero is the precedence byte. The four-byte colour space number is written for every
// method.
std::string colr(uint8_t meth, uint8_t approx, uint32_t enum_cs = 16) {
  return box("colr", std::string{char(meth), 0, char(approx)} + be(enum_cs, 4));
}
// A JP2 file: signature, the header boxes given, and an empty codestream box.
std::string jp2(const std::string& header) {
  return box("jP  ", "\r\n\x87\n") + box("ftyp", "jp2 " + be(0, 4) + "jp2 ") + box("jp2h", header) +
         box("jp2c", "");
}
// A bare codestream: SOC and a SIZ segment for components of these depths.
std::string codestream(const std::vector<uint8_t>& depths) {
  // Two bytes of capabilities, eight zeroed four-byte sizes and offsets, then the component count:
  // 36 bytes before the components.
  std::string siz = be(0, 2) + std::string(32, '\0') + be(uint32_t(depths.size()), 2);
  // Three bytes per component: depth less one, then a sampling step of 1 in each direction.
  for (uint8_t d : depths) siz += std::string{char(d - 1), 1, 1};
  // The segment length includes its own two bytes but not the marker: three components give 36 + 9
  // + 2 = 47.
  return be(0xFF4F, 2) + be(0xFF51, 2) + be(uint32_t(siz.size() + 2), 2) + siz;
}

TEST(JpegHeader, ColourBoxesChannelsAndDepths) {
  const std::string im = "6.2.8.3|JPEG2000 image Im0 ";
  const std::string at = "@page 1";
  // Channels are counted after cdef and pclr are applied: two components of which one is opacity
  // make one colour channel, and one component with a three-column palette makes three. The
  // truncated row keeps 30 bytes, two short of the 32 that the signature and ftyp boxes take, so
  // the header box is never reached.
  struct Row {
    std::string name, data;
    Lines want;
  } rows[] = {
      {"one colr, RGB, 8 bits", jp2(ihdr(3, 7) + colr(1, 0)), {}},
      {"several colr boxes, one with APPROX 1", jp2(ihdr(3, 7) + colr(2, 0) + colr(1, 1)), {}},
      {"several colr boxes, none with APPROX 1",
       jp2(ihdr(3, 7) + colr(1, 0) + colr(2, 0)),
       {im + "has 2 'colr' boxes, 0 with APPROX 0x01 (exactly one required)" + at}},
      {"several colr boxes, two with APPROX 1",
       jp2(ihdr(3, 7) + colr(1, 1) + colr(1, 1)),
       {im + "has 2 'colr' boxes, 2 with APPROX 0x01 (exactly one required)" + at}},
      // The box a reader uses is judged, not the others.
      {"METH of the box in use",
       jp2(ihdr(3, 7) + colr(9, 0) + colr(0, 1)),
       {im + "has invalid 'colr' box METH value 0x00 (must be 0x01, 0x02, or 0x03)" + at}},
      {"two channels",
       jp2(ihdr(2, 7) + colr(1, 0, 17)),
       {im + "has 2 colour channels (must be 1, 3 or 4)" + at}},
      {"gray and opacity",
       jp2(ihdr(2, 7) + colr(1, 0, 17) +
           box("cdef", be(2, 2) + be(0, 2) + be(0, 2) + be(1, 2) + be(1, 2) + be(1, 2) + be(0, 2))),
       {}},
      {"a palette of three channels",
       jp2(ihdr(1, 7) + colr(1, 0) +
           box("pclr", be(2, 2) + "\x03" + "\x07\x07\x07" + std::string(6, '\0'))),
       {}},
      {"bit depths per component, equal",
       jp2(ihdr(3, 0xFF) + box("bpcc", "\x0f\x0f\x0f") + colr(1, 0)),
       {}},
      {"bit depths per component, unequal",
       jp2(ihdr(3, 0xFF) + box("bpcc", "\x07\x0f\x07") + colr(1, 0)),
       {im + "has channels of bit depths 8 to 16 (all must be equal)" + at}},
      {"39 bits",
       jp2(ihdr(1, 38) + colr(1, 0, 17)),
       {im + "has bit depth 39 (must be 1 to 38)" + at}},
      {"38 bits", jp2(ihdr(1, 37) + colr(1, 0, 17)), {}},
      // A bare codestream has no colour box; SIZ gives channels and depths.
      {"codestream, three 8-bit components", codestream({8, 8, 8}), {}},
      {"codestream, two components",
       codestream({8, 8}),
       {im + "has 2 colour channels (must be 1, 3 or 4)" + at}},
      {"codestream, unequal depths",
       codestream({8, 12, 8, 8}),
       {im + "has channels of bit depths 8 to 12 (all must be equal)" + at}},
      {"truncated boxes", jp2(ihdr(3, 7)).substr(0, 30), {}},
  };
  for (const auto& r : rows) {
    Issues issues;
    check::check_jpx_header(
        std::span(reinterpret_cast<const uint8_t*>(r.data.data()), r.data.size()), "Im0", "page 1",
        issues);
    EXPECT_EQ(pdfa_fixture::lines(issues), r.want) << r.name;
  }
}

// An image dictionary with /ColorSpace overrides the JPEG 2000 data's colour.
TEST(JpegHeader, ColorSpaceInTheDictionaryWins) {
  // Two faults at once, two channels with no cdef and two colr boxes without APPROX 1, which
  // account for the two issues expected when the dictionary has no /ColorSpace.
  const std::string bad = jp2(ihdr(2, 7) + colr(1, 0) + colr(1, 0));
  auto images = [&](const std::string& entries) {
    return color_fixture::run(
        color_fixture::doc(
            {"/Resources << /XObject << /Im0 10 0 R >> >>"},
            color_fixture::stream_obj(10, "/Subtype /Image /Filter /JPXDecode " + entries, bad)),
        [](RunContext& r) { check::check_image_xobjects(r); });
  };
  EXPECT_EQ(images("/ColorSpace /DeviceRGB").size(), 0u);
  EXPECT_EQ(images("").size(), 2u);
}

}  // namespace
