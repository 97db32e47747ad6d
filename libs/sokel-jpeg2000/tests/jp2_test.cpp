// JP2 boxes and the settlement of colour space and alpha.
#include <gtest/gtest.h>

#include <optional>

#include "sokel-jpeg2000/image.hpp"
#include "sokel-jpeg2000/tests/test_util.hpp"

namespace {

namespace j = tarnwick_jpeg2000;
using jpx_test::box;
using jpx_test::Bytes;
using jpx_test::cdef;
using jpx_test::Codestream;
using jpx_test::colr_enum;
using jpx_test::jp2;
using CsKind = j::ColorSpace::Kind;
using Kind = j::DecodeError::Kind;

Bytes codestream(unsigned components) {
  Codestream c;
  // Built by appending: assign() of a count trips g++ 12's -O3 overflow check.
  c.components.clear();
  // Each component is unsigned 8 bits (7 is the precision minus one) without subsampling, so the
  // rows below differ in component count and boxes, not in sample format.
  for (unsigned i = 0; i < components; ++i) c.components.push_back({7, 1, 1});
  return c.bytes();
}

// Builds a colr box with method 2, an embedded ICC profile, followed by a bare 128-byte profile
// header. It is zero apart from the colour space signature, which is what these tests vary.
Bytes icc(const char* sig) {
  Bytes c{2, 0, 0};
  Bytes profile(128, 0);
  // Bytes 16 to 19 of an ICC header hold the colour space of the data. The loop reads four
  // characters, so sig must have at least four.
  for (int i = 0; i < 4; ++i) profile[16 + i] = static_cast<std::uint8_t>(sig[i]);
  c.insert(c.end(), profile.begin(), profile.end());
  return box("colr", c);
}

struct Expect {
  CsKind kind;
  // Counts colour channels without alpha: two bare components read leniently give 1 channel plus
  // alpha.
  std::uint8_t channels;
  bool alpha;
};

TEST(Jpeg2000Jp2, ColourSpaceAndAlpha) {
  struct Row {
    const char* what;
    Bytes data;
    bool strict;
    // Each row sets either expect or error and not both. The loop relies on this when it
    // dereferences expect after ruling out an error.
    std::optional<Expect> expect;
    std::optional<j::DecodeError> error;
  };
  // Two entries (0, 2) of three columns, each 8 bits deep (7 plus one), then the values row by
  // row: 1 2 3 and 4 5 6.
  const Bytes pclr = box("pclr", {0, 2, 3, 7, 7, 7, 1, 2, 3, 4, 5, 6});
  // Strict mode changes how extra components are read. Four without a channel definition are RGB
  // plus alpha when lenient but CMYK when strict, even under an sRGB colr; a cdef that marks
  // channel 3 as opacity (type 1) settles it as alpha in strict mode too. An ICC signature that
  // does not fit, such as 2CLR with three components, falls back to the component count.
  const Row rows[] = {
      {"bare 1", codestream(1), false, Expect{CsKind::Gray, 1, false}, {}},
      {"bare 2", codestream(2), false, Expect{CsKind::Gray, 1, true}, {}},
      {"bare 2 strict", codestream(2), true, {}, j::DecodeError{Kind::Parameter, 2}},
      {"bare 3", codestream(3), false, Expect{CsKind::Rgb, 3, false}, {}},
      {"bare 4", codestream(4), false, Expect{CsKind::Rgb, 3, true}, {}},
      {"bare 4 strict", codestream(4), true, Expect{CsKind::Cmyk, 4, false}, {}},
      {"bare 5", codestream(5), false, {}, j::DecodeError{Kind::Parameter, 2}},
      {"sRGB + opacity cdef",
       jp2({colr_enum(16), cdef({{0, 0, 1}, {1, 0, 2}, {2, 0, 3}, {3, 1, 0}})}, codestream(4)),
       true,
       Expect{CsKind::Rgb, 3, true},
       {}},
      {"sRGB, 4 components strict",
       jp2({colr_enum(16)}, codestream(4)),
       true,
       Expect{CsKind::Cmyk, 4, false},
       {}},
      {"YCCK", jp2({colr_enum(13)}, codestream(4)), false, Expect{CsKind::Cmyk, 4, false}, {}},
      {"sYCC", jp2({colr_enum(18)}, codestream(3)), false, Expect{CsKind::Rgb, 3, false}, {}},
      {"CIELab", jp2({colr_enum(14)}, codestream(3)), false, Expect{CsKind::Icc, 3, false}, {}},
      {"ROMM", jp2({colr_enum(21)}, codestream(3)), false, Expect{CsKind::Icc, 3, false}, {}},
      {"CMY refused",
       jp2({colr_enum(11)}, codestream(3)),
       false,
       {},
       j::DecodeError{Kind::FileFormat, 4}},
      {"EnumCS 27 malformed",
       jp2({colr_enum(27)}, codestream(3)),
       false,
       {},
       j::DecodeError{Kind::FileFormat, 2}},
      {"ICC GRAY", jp2({icc("GRAY")}, codestream(1)), false, Expect{CsKind::Icc, 1, false}, {}},
      {"ICC 2CLR", jp2({icc("2CLR")}, codestream(3)), false, Expect{CsKind::Rgb, 3, false}, {}},
      {"no colr, 5 components",
       jp2({}, codestream(5)),
       false,
       Expect{CsKind::Unknown, 5, false},
       {}},
      {"palette unresolved is gray",
       jp2({colr_enum(16), pclr}, codestream(1)),
       false,
       Expect{CsKind::Gray, 1, false},
       {}},
      {"cdef 1,0,2 sorted",
       jp2({cdef({{1, 0, 2}, {0, 0, 1}, {2, 0, 3}})}, codestream(3)),
       true,
       Expect{CsKind::Rgb, 3, false},
       {}},
      {"cdef 0,2 strict",
       jp2({cdef({{0, 0, 1}, {2, 0, 2}})}, codestream(3)),
       true,
       {},
       j::DecodeError{Kind::FileFormat, 2}},
      {"cdef 0,2 lenient",
       jp2({cdef({{0, 0, 1}, {2, 0, 2}})}, codestream(3)),
       false,
       Expect{CsKind::Rgb, 3, false},
       {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    j::JpxDecodeSettings s;
    s.strict = row.strict;
    auto image = j::Image::open(row.data, s);
    if (row.error) {
      ASSERT_FALSE(image);
      EXPECT_EQ(image.error(), *row.error);
      // A refused file has no image to query, so the checks below must be skipped.
      continue;
    }
    // The streamed operands are evaluated just when the assertion fails, which is why error() may
    // be called here although a successful image holds none.
    ASSERT_TRUE(image) << int(image.error().kind) << " " << int(image.error().detail);
    EXPECT_EQ(image->color_space().kind, row.expect->kind);
    EXPECT_EQ(image->color_space().num_channels(), row.expect->channels);
    EXPECT_EQ(image->has_alpha(), row.expect->alpha);
  }
}

TEST(Jpeg2000Jp2, FileStructure) {
  const Bytes cs = codestream(1);
  // The signature box is valid and the codestream follows it directly, so the missing ftyp box is
  // what causes the error.
  Bytes no_ftyp = box("jP  ", {0x0D, 0x0A, 0x87, 0x0A});
  const Bytes c = box("jp2c", cs);
  no_ftyp.insert(no_ftyp.end(), c.begin(), c.end());
  EXPECT_EQ(j::Image::open(no_ftyp, {}).error(), (j::DecodeError{Kind::FileFormat, 1}));

  // A truncated box after the codestream: tolerated unless strict.
  Bytes tail = jp2({colr_enum(17)}, cs);
  // Eight bytes of box header: length 40 and type "xml ". No body follows, so 32 of the promised
  // bytes are absent.
  for (unsigned v : {0u, 0u, 0u, 40u, unsigned{'x'}, unsigned{'m'}, unsigned{'l'}, unsigned{' '}})
    tail.push_back(static_cast<std::uint8_t>(v));
  EXPECT_TRUE(j::Image::open(tail, {}));
  j::JpxDecodeSettings strict;
  strict.strict = true;
  EXPECT_EQ(j::Image::open(tail, strict).error(), (j::DecodeError{Kind::FileFormat, 2}));

  // A palette with three columns and no cmap gets the default mapping; the target size is
  // dropped so the image decodes at full size.
  j::JpxDecodeSettings reduce;
  // A 4 x 4 target would normally allow a reduction of this 16 x 16 image. Palette indices cannot
  // be averaged, so the width must stay 16.
  reduce.target_size = std::pair{4u, 4u};
  const Bytes pal = jp2({colr_enum(16), box("pclr", {0, 2, 3, 7, 7, 7, 1, 2, 3, 4, 5, 6})}, cs);
  auto image = j::Image::open(pal, reduce);
  ASSERT_TRUE(image);
  EXPECT_EQ(image->width(), 16u);
  const auto& boxes = image->opened().boxes;
  ASSERT_TRUE(boxes.component_mapping);
  ASSERT_EQ(boxes.component_mapping->size(), 3u);
  // The default mapping pairs entry i with palette column i, so the third entry points at column
  // 2.
  EXPECT_EQ((*boxes.component_mapping)[2].column, 2);
  // Entries are indexed by row first, then column: the second row is 4 5 6 and its third column is
  // 6.
  EXPECT_EQ(boxes.palette->entries[1][2], 6u);

  // The first colr counts; CIELab parameters stop at the first missing one.
  Bytes lab{1, 0, 0, 0, 0, 0, 14, 0, 0, 0, 50, 0, 0, 0, 3};
  auto labs = j::Image::open(jp2({box("colr", lab), colr_enum(16)}, codestream(3)), {});
  ASSERT_TRUE(labs);
  const auto& e = std::get<j::jp2::Enumerated>(*labs->opened().boxes.color);
  EXPECT_EQ(e.value, 14u);
  EXPECT_EQ(e.lab[0], 50u);
  EXPECT_EQ(e.lab[1], 3u);
  EXPECT_FALSE(e.lab[2]);
  // The built-in profile is used as it stands, even though the box supplied parameters of its own.
  EXPECT_EQ(labs->color_space().icc_profile, j::lab_profile());
}

TEST(Jpeg2000Jp2, BuiltInProfilesAreWellFormed) {
  for (const auto* p : {&j::lab_profile(), &j::romm_profile()}) {
    // 128 header bytes plus the four-byte tag count is the least a profile can have. Asserting it
    // first also keeps the fixed offsets below in range.
    ASSERT_GE(p->size(), 132u);
    // The size is stored big-endian in the first four bytes. The first byte is widened to 32
    // unsigned bits before its shift by 24, as a value of 0x80 or more would not fit a signed int.
    const std::uint32_t size =
        std::uint32_t{(*p)[0]} << 24 | (*p)[1] << 16 | (*p)[2] << 8 | (*p)[3];
    EXPECT_EQ(size, p->size());
    EXPECT_EQ(std::string(p->begin() + 36, p->begin() + 40), "acsp");
  }
  // The two iterators come from separate calls, so lab_profile() has to return a reference to the
  // same object each time; the same holds for romm_profile().
  EXPECT_EQ(std::string(j::lab_profile().begin() + 16, j::lab_profile().begin() + 20), "Lab ");
  EXPECT_EQ(std::string(j::romm_profile().begin() + 16, j::romm_profile().begin() + 20), "RGB ");
}

}  // namespace
