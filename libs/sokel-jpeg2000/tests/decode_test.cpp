// Decoding: oracle comparisons of the fixtures, packet lengths against PLT, the MQ decoder,
// wavelet and component transforms, dequantisation and the 8-bit output.
#include "sokel-jpeg2000/j2c/decode.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <limits>

#include "sokel-jpeg2000/image.hpp"
#include "sokel-jpeg2000/j2c/arithmetic_decoder.hpp"
#include "sokel-jpeg2000/j2c/segment.hpp"
#include "sokel-jpeg2000/j2c/simd.hpp"
#include "sokel-jpeg2000/tests/test_util.hpp"

namespace {

namespace j = tarnwick_jpeg2000;
namespace fs = std::filesystem;
using jpx_test::box;
using jpx_test::Bytes;
using jpx_test::cdef;
using jpx_test::Codestream;
using jpx_test::colr_enum;
using jpx_test::fixture;
using jpx_test::jp2;
using jpx_test::read_file;
using Kind = j::DecodeError::Kind;

j::j2c::DecodedCodestream decode_planes(const Bytes& data, unsigned reduce = 0,
                                        std::uint32_t* width = nullptr) {
  j::JpxDecodeSettings s;
  auto image = j::Image::open(data, s);
  EXPECT_TRUE(image);
  if (reduce) {
    s.target_size =
        std::pair{std::max(1u, image->width() >> reduce), std::max(1u, image->height() >> reduce)};
    image = j::Image::open(data, s);
  }
  if (width) *width = image->width();
  auto planes = j::j2c::decode_codestream(image->opened().tile_data, image->opened().header);
  EXPECT_TRUE(planes);
  return planes ? std::move(*planes) : j::j2c::DecodedCodestream{};
}

// Every fixture against opj_decompress: lossless exact, 9-7 within one level, full size
// and one level down. Components are compared at their own sampling (no subsampled
// fixtures here).
TEST(Jpeg2000Decode, FixturesMatchOpjDecompress) {
  if (!jpx_test::have_opj()) GTEST_SKIP() << "opj_decompress not installed";
  const fs::path tmp = fs::temp_directory_path() / ("tw_jpx_" + std::to_string(::getpid()));
  const struct {
    const char* name;
    int tolerance;
  } rows[] = {{"lrcp_plt", 0}, {"rlcp_plt", 0}, {"rpcl_plt", 0}, {"pcrl_plt", 0},   {"cprl_plt", 0},
              {"tiles_tp", 0}, {"styles", 0},   {"irr97", 1},    {"irr97_rate", 1}, {"offset", 0}};
  for (const auto& row : rows)
    for (unsigned reduce : {0u, 1u, 2u}) {
      if (reduce == 2 && std::string(row.name) != "offset") continue;
      SCOPED_TRACE(std::string(row.name) + " r" + std::to_string(reduce));
      fs::remove_all(tmp);
      fs::create_directories(tmp);
      const std::string in = fixture(std::string(row.name) + ".j2k");
      const std::string cmd = "opj_decompress -i '" + in + "' -o '" + (tmp / "o.pgx").string() +
                              "' -r " + std::to_string(reduce) + " >/dev/null 2>&1";
      ASSERT_EQ(std::system(cmd.c_str()), 0);
      std::uint32_t width = 0;
      const auto planes = decode_planes(read_file(in), reduce, &width);
      for (std::size_t k = 0; k < planes.components.size(); ++k) {
        const auto oracle =
            jpx_test::read_pgx((tmp / ("o_" + std::to_string(k) + ".pgx")).string());
        ASSERT_TRUE(oracle);
        const auto& c = planes.components[k];
        // A reduced image with an odd offset is one sample wider and taller here (its size
        // is ceil(size / 2^levels)); the samples both have must agree.
        const std::uint32_t height = static_cast<std::uint32_t>(c.n / width);
        ASSERT_LE(width - oracle->width, reduce);
        ASSERT_LE(height - oracle->height, reduce);
        const float top = static_cast<float>((1 << c.bit_depth) - 1);
        std::int64_t worst = 0;
        for (std::uint32_t y = 0; y < oracle->height; ++y)
          for (std::uint32_t x = 0; x < oracle->width; ++x) {
            const float s = c.samples[std::size_t{y} * width + x];
            const auto v = static_cast<std::int64_t>(std::clamp(std::round(s), 0.0f, top));
            worst =
                std::max(worst, std::abs(v - oracle->samples[std::size_t{y} * oracle->width + x]));
          }
        EXPECT_LE(worst, row.tolerance) << "component " << k;
      }
    }
  fs::remove_all(tmp);
}

// PLT lengths of a tile-part header, in order.
std::vector<std::size_t> plt_lengths(std::span<const std::uint8_t> cs) {
  std::vector<std::size_t> out;
  for (std::size_t i = 0; i + 4 < cs.size(); ++i) {
    if (cs[i] != 0xFF || cs[i + 1] != 0x58) continue;
    const std::size_t len = std::size_t{cs[i + 2]} << 8 | cs[i + 3];
    std::size_t v = 0;
    for (std::size_t p = i + 5; p < i + 2 + len; ++p) {
      v = v << 7 | (cs[p] & 0x7F);
      if (!(cs[p] & 0x80)) out.push_back(v), v = 0;
    }
    i += 1 + len;
  }
  return out;
}

// The lengths the packet reader gives each packet (header, SOP/EPH and the code-block
// segments of its body) must equal the PLT lengths the encoder wrote, packet by packet,
// in every progression order; a misread header shifts every later packet.
TEST(Jpeg2000Decode, PacketLengthsMatchPlt) {
  for (const char* name : {"lrcp_plt", "rlcp_plt", "rpcl_plt", "pcrl_plt", "cprl_plt", "tiles_tp",
                           "styles", "irr97", "irr97_rate"}) {
    SCOPED_TRACE(name);
    const Bytes data = read_file(fixture(std::string(name) + ".j2k"));
    j::JpxDecodeSettings strict;
    strict.strict = true;
    auto image = j::Image::open(data, strict);
    ASSERT_TRUE(image);
    const auto& h = image->opened().header;
    j::reader::BitReader r{image->opened().tile_data, 0};
    auto tiles = j::j2c::parse_tiles(r, h);
    ASSERT_TRUE(tiles);
    std::vector<std::size_t> lengths;
    j::j2c::DecompositionStorage st;
    for (const auto& tile : *tiles) {
      auto progression = j::j2c::Progression::make(tile);
      ASSERT_TRUE(progression);
      st.clear_records();
      ASSERT_TRUE(j::j2c::build(tile, st));
      ASSERT_TRUE(j::j2c::parse_packets(tile, *progression, true, st, &lengths));
      for (const auto& cb : st.code_blocks) EXPECT_LE(cb.passes, 94);
    }
    const auto expected = plt_lengths(data);
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(lengths, expected);
  }
}

// A codestream cut inside its packets (its one tile-part running to the end of the data):
// the packets read so far decode when lenient; strict decoding fails on the damaged
// tile-part. With the tile-part's length kept, the cut data fails either way.
TEST(Jpeg2000Decode, TruncatedPackets) {
  Bytes data = read_file(fixture("lrcp_plt.j2k"));
  data.resize(data.size() * 2 / 3);
  EXPECT_EQ(j::Image::open(data, {})->decode().error(), (j::DecodeError{Kind::Tile, 0}));
  std::size_t sot = 0;
  while (!(data[sot] == 0xFF && data[sot + 1] == 0x90)) ++sot;
  std::fill_n(data.begin() + static_cast<std::ptrdiff_t>(sot) + 6, 4, 0);  // Psot 0
  auto lenient = j::Image::open(data, {});
  ASSERT_TRUE(lenient);
  const auto pixels = lenient->decode();
  ASSERT_TRUE(pixels);
  EXPECT_EQ(pixels->size(), 61u * 47u * 3u);
  j::JpxDecodeSettings strict;
  strict.strict = true;
  auto s = j::Image::open(data, strict);
  ASSERT_TRUE(s);
  EXPECT_FALSE(s->decode());
}

TEST(Jpeg2000Decode, PortablePathAgreesWithDispatched) {
  for (const char* name : {"lrcp_plt", "irr97"}) {
    SCOPED_TRACE(name);
    const Bytes data = read_file(fixture(std::string(name) + ".j2k"));
    const auto fast = decode_planes(data);
    j::j2c::simd::force_portable(true);
    const auto slow = decode_planes(data);
    j::j2c::simd::force_portable(false);
    ASSERT_EQ(fast.components.size(), slow.components.size());
    const bool lossless = std::string(name) == "lrcp_plt";
    for (std::size_t k = 0; k < fast.components.size(); ++k) {
      const auto& a = fast.components[k].samples;
      const auto& b = slow.components[k].samples;
      ASSERT_EQ(a.size(), b.size());
      float worst = 0;
      for (std::size_t i = 0; i < a.size(); ++i)
        worst = std::max(worst, std::abs(std::round(a[i]) - std::round(b[i])));
      if (lossless)
        EXPECT_EQ(a, b);
      else
        EXPECT_LE(worst, 1.0f);
    }
  }
  // Kernels over 7, 8 and 9 columns against one column at a time.
  for (std::size_t n : {7u, 8u, 9u, 17u}) {
    std::vector<float> x(n), a(n), b(n);
    for (std::size_t i = 0; i < n; ++i)
      x[i] = float(i * 7 % 11) - 5, a[i] = float(i * 3 % 13) - 6, b[i] = float(i % 5);
    auto y = x;
    j::j2c::simd::lift_53_even(y.data(), a.data(), b.data(), n);
    auto z = x;
    j::j2c::simd::force_portable(true);
    j::j2c::simd::lift_53_even(z.data(), a.data(), b.data(), n);
    j::j2c::simd::force_portable(false);
    EXPECT_EQ(y, z);
  }
  // YCbCr to RGB over 21 samples (NaN, far out of range, ordinary), plain and inverted.
  for (bool invert : {false, true}) {
    std::vector<float> y(21), cb(21), cr(21);
    for (std::size_t i = 0; i < y.size(); ++i) {
      y[i] = float(i * 37 % 256), cb[i] = float(i * 91 % 300) - 20, cr[i] = float(i * 53 % 256);
    }
    y[3] = std::numeric_limits<float>::quiet_NaN();
    cb[5] = 1e9f, cr[8] = -1e9f;
    auto y2 = y, cb2 = cb, cr2 = cr;
    j::j2c::simd::ycc_to_rgb(y.data(), cb.data(), cr.data(), y.size(), 128.0f, 255.0f, invert);
    j::j2c::simd::force_portable(true);
    j::j2c::simd::ycc_to_rgb(y2.data(), cb2.data(), cr2.data(), y.size(), 128.0f, 255.0f, invert);
    j::j2c::simd::force_portable(false);
    EXPECT_EQ(y, y2);
    EXPECT_EQ(cb, cb2);
    EXPECT_EQ(cr, cr2);
    EXPECT_EQ(y[3], invert ? 0.0f : 255.0f);  // NaN luma: every channel NaN, so max
  }
  // 8-bit output of one to four planes, plain and scaled, over 21 samples (vector and tail):
  // halves round away from zero, NaN and negatives give 0, values past 255 give 255.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  const std::vector<float> values = {0.0f,  0.49999997f, 0.5f,   1.5f, 2.5f,   -0.5f, -3.0f,
                                     nan,   254.5f,      255.4f, 300,  inf,    -inf,  127.5f,
                                     99.5f, 100.49f,     7.0f,   8.5f, 0.501f, 1e9f,  -1e9f};
  const std::uint8_t plain[] = {0,   0, 1,   2,   3,   0, 0, 0, 255, 255, 255,
                                255, 0, 128, 100, 100, 7, 9, 1, 255, 0};
  for (std::size_t count = 1; count <= 4; ++count) {
    SCOPED_TRACE(count);
    std::vector<std::vector<float>> planes(count);
    std::vector<const float*> pointers;
    for (std::size_t c = 0; c < count; ++c) {
      planes[c] = values;
      std::rotate(planes[c].begin(), planes[c].begin() + static_cast<std::ptrdiff_t>(c),
                  planes[c].end());
      pointers.push_back(planes[c].data());
    }
    const float divs[4] = {255.0f, 4095.0f, 1.0f, 65535.0f};
    for (const float* d : {static_cast<const float*>(nullptr), divs}) {
      std::vector<std::uint8_t> fast(values.size() * count), slow(fast.size());
      j::j2c::simd::to_bytes(pointers, d, values.size(), fast.data());
      j::j2c::simd::force_portable(true);
      j::j2c::simd::to_bytes(pointers, d, values.size(), slow.data());
      j::j2c::simd::force_portable(false);
      EXPECT_EQ(fast, slow);
      if (d == nullptr) {
        for (std::size_t i = 0; i < values.size(); ++i)
          for (std::size_t c = 0; c < count; ++c)
            EXPECT_EQ(fast[i * count + c], plain[(i + c) % values.size()]) << i << " " << c;
      }
    }
  }
}

// Pixels written tile by tile (no whole-image planes) against the bytes of the planes:
// tiled and untiled, both component transforms, 12-bit samples, an image offset, reduced
// decodes, and a subsampled image (which keeps the planes).
TEST(Jpeg2000Decode, TileByTileOutputMatchesPlanes) {
  for (const char* name : {"lrcp_plt", "pcrl_plt", "tiles_tp", "styles", "irr97", "irr97_tiles",
                           "offset", "deep12", "sub420"})
    for (unsigned reduce : {0u, 1u}) {
      SCOPED_TRACE(std::string(name) + " r" + std::to_string(reduce));
      const Bytes data = read_file(fixture(std::string(name) + ".j2k"));
      const auto planes = decode_planes(data, reduce);
      j::JpxDecodeSettings s;
      auto image = j::Image::open(data, s);
      ASSERT_TRUE(image);
      if (reduce) {
        s.target_size = std::pair{std::max(1u, image->width() >> reduce),
                                  std::max(1u, image->height() >> reduce)};
        image = j::Image::open(data, s);
        ASSERT_TRUE(image);
      }
      const auto out = image->decode();
      ASSERT_TRUE(out);
      const std::size_t k = planes.components.size(), n = planes.components[0].n;
      ASSERT_EQ(out->size(), n * k);
      std::vector<const float*> at;
      float divs[4] = {};
      bool plain = true;
      for (std::size_t c = 0; c < k; ++c) {
        at.push_back(planes.components[c].samples.data());
        divs[c] = std::ldexp(1.0f, planes.components[c].bit_depth) - 1.0f;
        plain = plain && planes.components[c].bit_depth == 8;
      }
      Bytes want(n * k);
      j::j2c::simd::to_bytes(at, plain ? nullptr : divs, n, want.data());
      EXPECT_EQ(*out, want);
    }
}

// Reference-grid positions of the precincts of a subsampled component whose tile starts
// off its precinct grid: visited first at the next multiple of the step, as the
// component's own grid is aligned there (the layout of the conformance stream p1_07).
TEST(Jpeg2000Decode, PrecinctPositionsOfSubsampledComponent) {
  j::j2c::Tile tile;
  tile.x0 = 4, tile.x1 = 12, tile.y0 = 0, tile.y1 = 12;
  j::j2c::ComponentInfo ci;
  ci.xrsiz = 4;
  ci.coding_style.decomposition_levels = 1;
  ci.coding_style.num_resolution_levels = 2;
  ci.coding_style.precinct_sizes = {{0, 0}, {1, 1}};
  tile.components = {ci};
  const auto rt = j::j2c::ResolutionTile::make(j::j2c::component_tile(tile, 0), 0);
  const auto seq = rt.precincts();
  ASSERT_TRUE(seq);
  ASSERT_EQ(seq->size(), 6u);  // one column of 1 x 1 precincts, rows 0 to 5
  EXPECT_EQ((*seq)[0].x, 8u);
  EXPECT_EQ((*seq)[0].y, 0u);
  EXPECT_EQ((*seq)[1].y, 2u);
  // Without subsampling the same grid starts at the tile's edge only when unaligned.
  tile.components[0].xrsiz = 1;
  const auto plain = j::j2c::ResolutionTile::make(j::j2c::component_tile(tile, 0), 0).precincts();
  ASSERT_TRUE(plain);
  EXPECT_EQ((*plain)[0].x, 4u);
}

TEST(Jpeg2000Decode, MqDecoderInitialisation) {
  const struct {
    Bytes data;
    std::uint32_t c, bp, ct;
  } rows[] = {
      {{}, 0, 0, 1},
      {{0x12, 0x34}, ((0xEDu << 16) + 0xFF00 - (0x34u << 8)) << 7, 1, 1},
      {{0xFF, 0x10}, (0xFE00u - (0x10u << 9)) << 7, 1, 0},
      {{0xFF, 0x90}, 0, 0, 1},
  };
  for (const auto& row : rows) {
    j::j2c::ArithmeticDecoder d(row.data);
    EXPECT_EQ(d.c(), row.c);
    EXPECT_EQ(d.bp(), row.bp);
    EXPECT_EQ(d.ct(), row.ct);
    EXPECT_EQ(d.a(), 0x8000u);
  }
}

// The code-block decoder against the reference one: the same decisions and contexts through
// stuffed bytes, borrows (0xFF then 0x80-0x8F), markers and well past the end, for both of
// its decision forms.
TEST(Jpeg2000Decode, CodeBlockDecoderMatchesReference) {
  std::vector<Bytes> inputs = {
      {},
      {0x12},
      {0xFF},
      {0xFF, 0x7F, 0x00, 0xFF, 0x00},
      {0x00, 0xFF, 0x80, 0xFF, 0x8F, 0x01, 0xFF, 0x85},
      {0x55, 0xFF, 0x90, 0x12, 0x34},
      {0xFF, 0xFF, 0xFF, 0x8F, 0xFF, 0x7F},
  };
  std::uint32_t seed = 12345;
  auto next = [&] {
    seed = seed * 1103515245u + 12345u;
    return seed >> 16;
  };
  for (int k = 0; k < 6; ++k) {
    Bytes random(200 + 97 * k);
    // Every fourth byte 0xFF, followed by anything: stuffing, borrows and markers mixed.
    for (auto& b : random) b = (next() & 3) == 0 ? 0xFF : static_cast<std::uint8_t>(next());
    inputs.push_back(random);
  }
  for (std::size_t n = 0; n < inputs.size(); ++n) {
    j::j2c::ArithmeticDecoder ref(inputs[n]);
    j::j2c::CodeBlockDecoder fast(inputs[n]);
    std::uint8_t ref_cx[19] = {};
    j::j2c::Context fast_cx[19];
    std::fill_n(fast_cx, 19, j::j2c::context_word(0, 0));
    const std::size_t decisions = inputs[n].size() * 16 + 200;
    for (std::size_t i = 0; i < decisions; ++i) {
      // Skewed contexts (few of them, used often) and even ones, as the passes use them.
      const unsigned label = next() % 4 == 0 ? next() % 19 : next() % 3;
      const bool even = next() % 2 == 0;
      const unsigned want = ref.decode(ref_cx[label]);
      const unsigned got = even ? fast.decode_even(fast_cx[label]) : fast.decode(fast_cx[label]);
      ASSERT_EQ(got, want) << "input " << n << " decision " << i;
      ASSERT_EQ(fast_cx[label], j::j2c::context_word(ref_cx[label] & 0x7F, ref_cx[label] >> 7))
          << "input " << n << " decision " << i;
    }
  }
}

TEST(Jpeg2000Decode, OneDimensionalFilterEdges) {
  float one[1] = {8};
  j::j2c::filter_1d(one, 1, 3, 1);
  EXPECT_EQ(one[0], 4);
  one[0] = 8;
  j::j2c::filter_1d(one, 1, 2, 0);
  EXPECT_EQ(one[0], 8);
  // Width 2 at odd start: position 0 high-pass, 1 low-pass.
  float two[2] = {3, 10};
  j::j2c::filter_1d(two, 2, 1, 1);
  EXPECT_EQ(two[1], 10 - std::floor(6 * 0.25f + 0.5f));
  EXPECT_EQ(two[0], 3 + std::floor(2 * two[1] * 0.5f));

  float y0[8] = {10}, y1[8] = {3}, y2[8] = {-5};
  j::j2c::simd::inverse_rct(y0, y1, y2, 8);
  EXPECT_EQ(y0[0], 6);
  EXPECT_EQ(y1[0], 11);
  EXPECT_EQ(y2[0], 14);
}

TEST(Jpeg2000Decode, Dequantisation) {
  j::j2c::ComponentInfo ci;
  ci.coding_style.decomposition_levels = 5;
  ci.precision = 8;
  ci.quantization = {{{100, 8}}, 1, 2};
  const auto hh = j::j2c::dequantisation(ci, 5, j::j2c::SubBandType::HighHigh);
  ASSERT_TRUE(hh);
  EXPECT_EQ(hh->step, (1 + 100 / 2048.0f) * 64);  // e = 8 + 2 - 4
  EXPECT_EQ(hh->mb, 2 + 4 - 1);
  ci.quantization.step_sizes[0].exponent = 3;
  EXPECT_EQ(j::j2c::dequantisation(ci, 1, j::j2c::SubBandType::HighLow).error(),
            (j::DecodeError{Kind::Parameter, 10}));
  // Exponents far from 0 go through ldexp: no shift past the word.
  ci.precision = 31;
  ci.quantization = {{{0, 0}}, 2, 2};
  const auto big = j::j2c::dequantisation(ci, 0, j::j2c::SubBandType::LowLow);
  ASSERT_TRUE(big);
  EXPECT_EQ(big->step, std::ldexp(1.0f, 31));
  ci.quantization = {{{0, 0}}, 2, 0};
  EXPECT_EQ(j::j2c::dequantisation(ci, 0, j::j2c::SubBandType::LowLow).error(),
            (j::DecodeError{Kind::Decoding, 3}));
  ci.quantization = {{{0, 31}}, 2, 3};
  EXPECT_EQ(j::j2c::dequantisation(ci, 0, j::j2c::SubBandType::LowLow).error(),
            (j::DecodeError{Kind::Decoding, 1}));
  ci.quantization = {{{0, 8}}, 2, 2};
  EXPECT_EQ(j::j2c::dequantisation(ci, 1, j::j2c::SubBandType::HighLow).error(),
            (j::DecodeError{Kind::Parameter, 9}));
}

// Colour conversions, palette and channel order on two- and four-pixel images.
TEST(Jpeg2000Decode, EightBitOutput) {
  const Bytes ycc4 = read_file(fixture("ycc4.j2k"));  // (255,128,128,77) (0,128,128,5)
  const Bytes lab3 = read_file(fixture("lab3.j2k"));  // (255,128,96) (102,128,96)
  const Bytes pal1 = read_file(fixture("pal1.j2k"));  // indices 0 1 2 3
  Bytes lab_rl{1, 0, 0, 0, 0, 0, 14, 0, 0, 0, 50};
  const Bytes pclr =
      box("pclr", {0, 4, 3, 7, 7, 7, 10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120});
  const struct {
    const char* what;
    Bytes data;
    bool resolve;
    Bytes out;
  } rows[] = {
      {"YCCK", jp2({colr_enum(13)}, ycc4), false, {0, 0, 0, 77, 255, 255, 255, 5}},
      {"sYCC", jp2({colr_enum(18)}, lab3), false, {210, 255, 255, 57, 125, 102}},
      {"CIELab defaults", jp2({colr_enum(14)}, lab3), false, {255, 128, 128, 102, 128, 128}},
      {"CIELab RL 50", jp2({box("colr", lab_rl)}, lab3), false, {128, 128, 128, 51, 128, 128}},
      {"opacity first in cdef",
       jp2({colr_enum(16), cdef({{0, 1, 0}, {1, 0, 1}, {2, 0, 2}, {3, 0, 3}})}, ycc4),
       false,
       {128, 128, 77, 255, 128, 128, 5, 0}},
      {"palette resolved",
       jp2({colr_enum(16), pclr}, pal1),
       true,
       {10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120}},
      {"palette unresolved", jp2({colr_enum(16), pclr}, pal1), false, {0, 1, 2, 3}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    j::JpxDecodeSettings s;
    s.resolve_palette_indices = row.resolve;
    auto image = j::Image::open(row.data, s);
    ASSERT_TRUE(image) << int(image.error().kind);
    const auto out = image->decode();
    ASSERT_TRUE(out) << int(out.error().kind) << " " << int(out.error().detail);
    EXPECT_EQ(*out, row.out);
  }
  // 12-bit samples scale to 8 bits: 4095 -> 255, 2048 -> 128 (127.53), 0 -> 0, 1 -> 0.
  const Bytes deep_file = read_file(fixture("deep12.j2k"));  // the image views it
  auto deep = j::Image::open(deep_file, {});
  ASSERT_TRUE(deep);
  EXPECT_EQ(deep->decode(), (Bytes{255, 128, 0, 0}));

  // An image larger than one output slice: every slice converted before its plane pages go
  // back to the system (released too early, they would read as 0). No packets: all 128.
  Codestream big;
  big.xsiz = big.xtsiz = 1100;
  big.ysiz = big.ytsiz = 1000;
  big.components = {{7, 1, 1}, {7, 1, 1}, {7, 1, 1}};
  big.levels = 2;
  const Bytes big_file = big.bytes();  // the image views it
  auto large = j::Image::open(big_file, {});
  ASSERT_TRUE(large);
  const auto pixels = large->decode();
  ASSERT_TRUE(pixels);
  ASSERT_EQ(pixels->size(), std::size_t{1100} * 1000 * 3);
  EXPECT_EQ(std::count(pixels->begin(), pixels->end(), 128), std::ptrdiff_t(pixels->size()));

  // Channel definitions for two channels leave two components: sYCC then fails.
  const Bytes two_file = jp2({colr_enum(18), cdef({{0, 0, 1}, {1, 0, 2}})}, lab3);
  auto two = j::Image::open(two_file, {});
  ASSERT_TRUE(two);
  EXPECT_EQ(two->decode().error(), (j::DecodeError{Kind::Color, 2}));
}

}  // namespace
