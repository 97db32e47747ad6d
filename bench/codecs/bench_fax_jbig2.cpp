// Fax and JBIG2 decoders against libtiff and jbig2dec on a 300-dpi text page and T.88 streams.
//
// A 300-dpi A4 text page (2480 x 3508) decoded as Group 4 and as one- and two-dimensional
// Group 3 fax data by tarnwick_ccitt and by libtiff, and as one JBIG2 generic region (template 0,
// arithmetic coding) by tarnwick_jbig2 and by jbig2dec's library. The page is rendered once with
// ghostscript (tiffg4 device); the JBIG2 stream is encoded here from the same pixels.
#include <benchmark/benchmark.h>
#include <tiffio.h>

#include <filesystem>
extern "C" {
#include <jbig2.h>
}
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "pdf-syntax/filter/ccitt.hpp"
#include "sokel-ccitt/ccitt.hpp"
#include "sokel-ccitt/decode.hpp"
#include "sokel-jbig2/arithmetic_decoder.hpp"
#include "sokel-jbig2/jbig2.hpp"
#include "test-support/files.hpp"
#include "test-support/jbig2.hpp"

namespace {

// Holds one rendered text page in every form the fax and generic-region benchmarks need:
// compressed strips, their TIFF files, raw pixels and a JBIG2 stream. page() builds it once, on
// first use, by running ghostscript and tiffcp and reading the results with libtiff; the decoded
// pixels then feed encode_jbig2 and serve as the reference for several checks. Each benchmark
// fetches its input before its timed loop. A second group decodes complete JBIG2 files, which
// codec_bytes loads and caches by name.
struct Page {
  std::string tiff_path;
  std::uint32_t width = 0, height = 0;
  std::vector<std::uint8_t> g4;      // the strip
  std::string g3_paths[2];           // one- and two-dimensional Group 3 files
  std::vector<std::uint8_t> g3[2];   // their strips
  std::vector<std::uint8_t> pixels;  // rows of ceil(width / 8) bytes, 1 black
  std::vector<std::uint8_t> jbig2;   // embedded stream
};

// The fixed seed makes the text, and so the page, the same in each run. The words hold no
// parentheses or backslashes, so they can stand in a PostScript string without escaping.
std::string text_page_ps() {
  std::string ps = "%!\n/Times-Roman findfont 10 scalefont setfont\n";
  const char* words[] = {"decoder", "page",   "the", "of",  "fax",     "region",     "bits", "and",
                         "Group",   "symbol", "a",   "row", "context", "arithmetic", "JBIG2"};
  unsigned seed = 1;
  for (int line = 0; line < 64; ++line) {
    std::string text;
    while (text.size() < 95) {
      // A linear congruential step that relies on unsigned wrap-around. The word is picked from
      // bits 16 and up, since the low bits of such a generator repeat quickly; 15 is the length of
      // words.
      seed = seed * 1103515245 + 12345;
      text += words[(seed >> 16) % 15];
      text += ' ';
    }
    ps += "56 " + std::to_string(800 - line * 12) + " moveto (" + text + ") show\n";
  }
  return ps + "showpage\n";
}

// A non-zero status throws, so a missing or failing tool stops the setup instead of leaving files
// that later steps would read.
void run(const std::string& cmd) {
  if (std::system(cmd.c_str()) != 0) throw std::runtime_error("failed: " + cmd);
}

// Most significant byte first, as JBIG2 stores its integers: 2480 is written as 00 00 09 B0.
void be32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<std::uint8_t>(v >> s));
}

// Writes an 11-byte header and then the data. The fixed zero says that no other segments are
// referred to, and the fixed 1 assigns the segment to page 1; the length must match the data that
// follows.
void segment(std::vector<std::uint8_t>& out, std::uint32_t number, std::uint8_t type,
             const std::vector<std::uint8_t>& data) {
  be32(out, number);
  out.push_back(type);
  out.push_back(0);
  out.push_back(1);
  be32(out, static_cast<std::uint32_t>(data.size()));
  out.insert(out.end(), data.begin(), data.end());
}

// One immediate generic region over the whole page, template 0 with nominal AT pixels.
std::vector<std::uint8_t> encode_jbig2(const Page& p) {
  const std::uint32_t row_bytes = (p.width + 7) / 8;
  auto px = [&](std::int64_t x, std::int64_t y) -> std::uint32_t {
    // Neighbours outside the page count as 0, which is also what a decoder assumes at the edges.
    // Without this the contexts at the borders would differ and the decoded pixels would go wrong.
    if (x < 0 || y < 0 || x >= p.width || y >= p.height) return 0;
    // Bit 7 is the leftmost pixel of a byte: x = 10 lies in byte 1 and is shifted down by 5.
    return (p.pixels[static_cast<std::size_t>(y) * row_bytes + static_cast<std::size_t>(x / 8)] >>
            (7 - x % 8)) &
           1;
  };
  // One adaptive state for each value of the 16 context bits. The states learn over the whole
  // page, so they must not be reset between rows.
  std::vector<tarnwick_jbig2::ContextState> cx(1 << 16);
  test_support::Encoder enc;
  for (std::int64_t y = 0; y < p.height; ++y)
    for (std::int64_t x = 0; x < p.width; ++x) {
      // Bits 15 to 11 come from two rows up, 10 to 4 from the row above and 3 to 0 from the pixels
      // to the left. All of them precede (x, y) in coding order, so the decoder knows them too. A
      // single black pixel directly above gives context 128, one directly to the left gives 1.
      const std::uint32_t ctx =
          px(x - 2, y - 2) << 15 | px(x - 1, y - 2) << 14 | px(x, y - 2) << 13 |
          px(x + 1, y - 2) << 12 | px(x + 2, y - 2) << 11 | px(x - 3, y - 1) << 10 |
          px(x - 2, y - 1) << 9 | px(x - 1, y - 1) << 8 | px(x, y - 1) << 7 |
          px(x + 1, y - 1) << 6 | px(x + 2, y - 1) << 5 | px(x + 3, y - 1) << 4 |
          px(x - 4, y) << 3 | px(x - 3, y) << 2 | px(x - 2, y) << 1 | px(x - 1, y);
      enc.encode(px(x, y), cx[ctx]);
    }
  const auto coded = enc.finish();
  std::vector<std::uint8_t> info, region, stream;
  be32(info, p.width);
  be32(info, p.height);
  // Two zeros for the horizontal and vertical resolution, meaning unknown.
  be32(info, 0);
  be32(info, 0);
  info.insert(info.end(), {0x01, 0x00, 0x00});
  be32(region, p.width);
  be32(region, p.height);
  // The region starts at the page's top left corner.
  be32(region, 0);
  be32(region, 0);
  // After two flag bytes come the four adaptive pixels as signed x, y pairs: (3, -1), (-3, -1),
  // (2, -2), (-2, -2). They must name the same positions that ctx reads above, or the decoder
  // would form other contexts.
  region.insert(region.end(), {0x00, 0x00, 3, 0xFF, 0xFD, 0xFF, 2, 0xFE, 0xFE, 0xFE});
  region.insert(region.end(), coded.begin(), coded.end());
  // Page information has to come before the region drawn on it, and the end-of-page segment
  // carries no data. There is no file header, so the decoders must be run in embedded mode.
  segment(stream, 0, 48, info);
  segment(stream, 1, 39, region);
  segment(stream, 2, 49, {});
  return stream;
}

// A per-process folder under the system's temporary directory.
std::string scratch_dir(const std::string& prefix) {
  return (std::filesystem::temp_directory_path() / (prefix + std::to_string(::getpid()))).string();
}

const Page& page() {
  static Page p = [] {
    Page p;
    const std::string dir = scratch_dir("tarnwick_bench_fax_");
    run("mkdir -p " + dir);
    const std::string ps = dir + "/page.ps", raw = dir + "/raw.tif";
    p.tiff_path = dir + "/page.tif";
    FILE* f = std::fopen(ps.c_str(), "w");
    const std::string text = text_page_ps();
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
    run("gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=tiffg4 -r300 -g2480x3508 -sOutputFile=" + raw +
        " " + ps);
    // 4000 rows per strip is more than the 3508 of the page, so strip 0 holds the whole image and
    // the reads below need no other.
    run("tiffcp -c g4 -r 4000 " + raw + " " + p.tiff_path);  // one strip
    TIFF* t = TIFFOpen(p.tiff_path.c_str(), "r");
    TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &p.width);
    TIFFGetField(t, TIFFTAG_IMAGELENGTH, &p.height);
    // The raw strip is still compressed and becomes the decoders' input; the encoded-strip read
    // further down decompresses it into the reference pixels.
    p.g4.resize(static_cast<std::size_t>(TIFFRawStripSize(t, 0)));
    TIFFReadRawStrip(t, 0, p.g4.data(), static_cast<tmsize_t>(p.g4.size()));
    p.pixels.resize(static_cast<std::size_t>(TIFFStripSize(t)));
    TIFFReadEncodedStrip(t, 0, p.pixels.data(), static_cast<tmsize_t>(p.pixels.size()));
    TIFFClose(t);
    // The order matters: index 0 is one-dimensional and 1 two-dimensional, and the benchmarks use
    // state.range(0) both as this index and as the mode.
    const char* const g3_options[2] = {"g3:1d", "g3:2d"};
    for (int i = 0; i < 2; ++i) {
      p.g3_paths[i] = dir + "/page_" + g3_options[i] + ".tif";
      run(std::string("tiffcp -c ") + g3_options[i] + " -r 4000 " + raw + " " + p.g3_paths[i]);
      TIFF* g = TIFFOpen(p.g3_paths[i].c_str(), "r");
      p.g3[i].resize(static_cast<std::size_t>(TIFFRawStripSize(g, 0)));
      TIFFReadRawStrip(g, 0, p.g3[i].data(), static_cast<tmsize_t>(p.g3[i].size()));
      TIFFClose(g);
    }
    // Must come last, since it reads the width, height and pixels filled in above.
    p.jbig2 = encode_jbig2(p);
    return p;
  }();
  return p;
}

// Packs pixels into a reused buffer (what the filter's sink does, without growth).
struct PackSink final : tarnwick_ccitt::Decoder {
  // Never grows here, so it must be sized for the whole page before decoding starts.
  std::vector<std::uint8_t> out;
  std::size_t pos = 0;
  std::uint32_t acc = 0;  // the pending bits at the low end
  unsigned bits = 0;
  void push_pixel(bool bit) override {
    acc = acc << 1 | bit;
    if (++bits == 8) {
      // The cast keeps the newest eight bits; older ones may stay in acc without harm.
      out[pos++] = static_cast<std::uint8_t>(acc);
      bits = 0;
    }
  }
  // Writes at most one byte per call, so with up to seven bits pending n should not exceed 8. With
  // 5 pending and n = 6 there are 11: the upper eight are written and 3 stay for the next call.
  void push_pixels(bool bit, std::uint32_t n) {
    acc = acc << n | (bit ? (1u << n) - 1 : 0);
    bits += n;
    if (bits >= 8) {
      bits -= 8;
      out[pos++] = static_cast<std::uint8_t>(acc >> bits);
    }
  }
  // count is in whole bytes, not pixels. Pending bits are not flushed first, so this works only on
  // a byte boundary.
  void push_pixel_chunk(bool bit, std::uint32_t count) override {
    std::fill_n(out.begin() + static_cast<std::ptrdiff_t>(pos), count, bit ? 0xFF : 0x00);
    pos += count;
  }
  void end_line() override {
    // Pads the last byte with zeros on the right, so each row starts on a byte: pending bits 101
    // become 10100000.
    if (bits) out[pos++] = static_cast<std::uint8_t>(acc << (8 - bits));
    bits = 0;
  }
};

// The same output taken as whole packed rows, which the decoder writes by spans.
struct PackedRowSink final : tarnwick_ccitt::Decoder {
  std::vector<std::uint8_t> out;
  std::size_t pos = 0;
  // Pixels sent through these two calls are dropped. Only push_packed_row fills out, so a decoder
  // that used them would fail the comparison with libtiff.
  void push_pixel(bool) override {}
  void push_pixel_chunk(bool, std::uint32_t) override {}
  void push_packed_row(std::span<const std::uint8_t> row) {
    std::memcpy(out.data() + pos, row.data(), row.size());
    pos += row.size();
  }
  void end_line() override {}
};

tarnwick_ccitt::FaxDecodeSettings g4_settings(const Page& p) {
  tarnwick_ccitt::FaxDecodeSettings s;
  s.encoding = tarnwick_ccitt::Encoding::Group4;
  // A negative k selects pure two-dimensional coding, which is Group 4.
  s.k = -1;
  s.columns = p.width;
  s.rows = p.height;
  // Gives the same polarity as the reference pixels, where 1 is black; the comparison depends on
  // it.
  s.black_is_1 = true;
  return s;
}

// The G4 page into a sink of the given kind, checked against libtiff's pixels.
template <class Sink>
void g4_into(benchmark::State& state) {
  const Page& p = page();
  Sink sink;
  sink.out.resize(p.pixels.size());
  for (auto _ : state) {
    // Each pass has to start at the front again, or the second would write past the end of out.
    sink.pos = 0;
    auto r = tarnwick_ccitt::decode_into(p.g4, sink, g4_settings(p));
    // The comparison runs inside the timed loop, so its cost is part of the figure for both sinks.
    if (!r || sink.out != p.pixels) state.SkipWithError("G4 decode differs from libtiff");
    benchmark::DoNotOptimize(sink.out.data());
  }
  // Items are pixels, 8,699,840 for the full page. The 64-bit iteration count comes first, which
  // keeps the whole product in 64 bits.
  state.SetItemsProcessed(state.iterations() * p.width * p.height);
}

void BM_G4_Tarnwick(benchmark::State& state) { g4_into<PackSink>(state); }
void BM_G4_TarnwickPackedRows(benchmark::State& state) { g4_into<PackedRowSink>(state); }

void BM_G4_TarnwickFilter(benchmark::State& state) {
  const Page& p = page();
  pdf_syntax::filter::ccitt::FaxParams params;
  params.k = -1;
  params.columns = p.width;
  params.rows = p.height;
  params.black_is_1 = true;
  pdf_syntax::filter::ImageDecodeOptions options;
  options.height = p.height;
  for (auto _ : state) {
    auto out = pdf_syntax::filter::ccitt::decode(p.g4, params, options);
    // Checks only that the filter succeeded; the pixels are compared in the sink benchmarks.
    if (!out) state.SkipWithError("filter failed");
    benchmark::DoNotOptimize(out);
  }
  state.SetItemsProcessed(state.iterations() * p.width * p.height);
}

// Group 3 as TIFF writes it: an end-of-line code before each row and, in two-dimensional
// mode, a tag bit after it; decoded through the CCITTFaxDecode filter, as pages are, and
// into a packed-row sink. state.range(0): 0 one-dimensional, 1 two-dimensional.
tarnwick_ccitt::FaxDecodeSettings g3_settings(const Page& p, bool two_d) {
  tarnwick_ccitt::FaxDecodeSettings s = g4_settings(p);
  s.encoding = two_d ? tarnwick_ccitt::Encoding::Group3TwoD : tarnwick_ccitt::Encoding::Group3OneD;
  // Zero means purely one-dimensional rows, a positive k a mix of one- and two-dimensional ones.
  s.k = two_d ? 4 : 0;
  s.end_of_line = true;
  return s;
}

void BM_G3_TarnwickFilter(benchmark::State& state) {
  const Page& p = page();
  const bool two_d = state.range(0) == 1;
  pdf_syntax::filter::ccitt::FaxParams params;
  params.k = two_d ? 4 : 0;
  params.columns = p.width;
  params.rows = p.height;
  params.end_of_line = true;
  params.black_is_1 = true;
  pdf_syntax::filter::ImageDecodeOptions options;
  options.height = p.height;
  for (auto _ : state) {
    auto out = pdf_syntax::filter::ccitt::decode(p.g3[state.range(0)], params, options);
    if (!out) state.SkipWithError("filter failed");
    benchmark::DoNotOptimize(out);
  }
  state.SetLabel(two_d ? "2-D" : "1-D");
  state.SetItemsProcessed(state.iterations() * p.width * p.height);
}

void BM_G3_TarnwickPackedRows(benchmark::State& state) {
  const Page& p = page();
  const bool two_d = state.range(0) == 1;
  PackedRowSink sink;
  sink.out.resize(p.pixels.size());
  for (auto _ : state) {
    sink.pos = 0;
    auto r = tarnwick_ccitt::decode_into(p.g3[state.range(0)], sink, g3_settings(p, two_d));
    if (!r || sink.out != p.pixels) state.SkipWithError("G3 decode differs from libtiff");
    benchmark::DoNotOptimize(sink.out.data());
  }
  state.SetLabel(two_d ? "2-D" : "1-D");
  state.SetItemsProcessed(state.iterations() * p.width * p.height);
}

void BM_G3_Libtiff(benchmark::State& state) {
  const Page& p = page();
  // Turns off libtiff's error messages for the whole process, not just for this file.
  TIFFSetErrorHandler(nullptr);
  TIFF* t = TIFFOpen(p.g3_paths[state.range(0)].c_str(), "r");
  std::vector<std::uint8_t> out(p.pixels.size());
  for (auto _ : state) {
    TIFFReadEncodedStrip(t, 0, out.data(), static_cast<tmsize_t>(out.size()));
    benchmark::DoNotOptimize(out.data());
  }
  // Compared once after the loop, so the check adds nothing to the measured time.
  if (out != p.pixels) state.SkipWithError("libtiff G3 pixels differ");
  TIFFClose(t);
  state.SetLabel(state.range(0) == 1 ? "2-D" : "1-D");
  state.SetItemsProcessed(state.iterations() * p.width * p.height);
}

void BM_G4_Libtiff(benchmark::State& state) {
  const Page& p = page();
  TIFFSetErrorHandler(nullptr);
  TIFF* t = TIFFOpen(p.tiff_path.c_str(), "r");
  std::vector<std::uint8_t> out(p.pixels.size());
  for (auto _ : state) {
    TIFFReadEncodedStrip(t, 0, out.data(), static_cast<tmsize_t>(out.size()));
    benchmark::DoNotOptimize(out.data());
  }
  TIFFClose(t);
  state.SetItemsProcessed(state.iterations() * p.width * p.height);
}

void BM_Jbig2Generic_Tarnwick(benchmark::State& state) {
  const Page& p = page();
  for (auto _ : state) {
    auto image = tarnwick_jbig2::decode_embedded(p.jbig2, std::nullopt);
    if (!image) {
      state.SkipWithError("JBIG2 decode failed");
      break;
    }
    benchmark::DoNotOptimize(image->data.data());
  }
  // Check once against the source pixels.
  auto image = tarnwick_jbig2::decode_embedded(p.jbig2, std::nullopt);
  const std::uint32_t row_bytes = (p.width + 7) / 8;
  // Samples every 97th row, from 0 to 3492, which makes 37 rows.
  for (std::uint32_t y = 0; image && y < p.height; y += 97)
    for (std::uint32_t i = 0; i < row_bytes; ++i) {
      // The image stores 32-bit words with the leftmost pixel in the top bit. Byte 5 is thus in
      // word 1, shifted down by 16.
      const auto b =
          static_cast<std::uint8_t>(image->data[y * image->stride + i / 4] >> (24 - 8 * (i % 4)));
      const auto want = p.pixels[y * row_bytes + i];
      // The last byte of a row is left out because it may hold padding bits when the width is not
      // a multiple of 8.
      if (i + 1 < row_bytes && b != want) state.SkipWithError("JBIG2 pixels differ");
    }
  state.SetItemsProcessed(state.iterations() * p.width * p.height);
}

void quiet(void*, const char*, Jbig2Severity, uint32_t) {}

void BM_Jbig2Generic_Jbig2dec(benchmark::State& state) {
  const Page& p = page();
  for (auto _ : state) {
    // A context keeps the state of the stream it was fed, so each iteration needs a new one, and
    // its setup and release are timed as well.
    Jbig2Ctx* ctx = jbig2_ctx_new(nullptr, JBIG2_OPTIONS_EMBEDDED, nullptr, quiet, nullptr);
    jbig2_data_in(ctx, p.jbig2.data(), p.jbig2.size());
    jbig2_complete_page(ctx);
    Jbig2Image* image = jbig2_page_out(ctx);
    if (!image) state.SkipWithError("jbig2dec failed");
    benchmark::DoNotOptimize(image);
    // The page goes back to the context while that still exists, so this must precede
    // jbig2_ctx_free.
    if (image) jbig2_release_page(ctx, image);
    jbig2_ctx_free(ctx);
  }
  state.SetItemsProcessed(state.iterations() * p.width * p.height);
}

// Whole JBIG2 files of the codec streams: symbol-coded text pages (arithmetic and Huffman),
// a 600-dpi halftone page and a page refined by a generic refinement region.
std::string codec_file(const std::string& name) {
  // The prefix picks the source and is cut off: "suite/x" is read from jbig2-suite/x, while a
  // plain name is looked up in jbig2.
  if (name.starts_with("t89/")) {
    // The archive is unpacked once, when a "t89/" name is first asked for.
    static const std::string dir = [] {
      const std::string d = scratch_dir("tarnwick_bench_t89_");
      run("mkdir -p " + d + " && unzip -o -q " TARNWICK_CODECS "/jbig2/t89-halftone.zip -d " + d);
      return d;
    }();
    return dir + "/" + name.substr(4);
  }
  if (name.starts_with("suite/"))
    return std::string(TARNWICK_CODECS) + "/jbig2-suite/" + name.substr(6);
  return std::string(TARNWICK_CODECS) + "/jbig2/" + name;
}

const std::vector<std::uint8_t>& codec_bytes(const std::string& name) {
  static std::map<std::string, std::vector<std::uint8_t>> cache;
  // Adding to a std::map does not move its other entries, so references returned earlier stay
  // valid.
  auto& bytes = cache[name];
  if (bytes.empty()) bytes = test_support::read_file(codec_file(name));
  return bytes;
}

// Indexed by state.range(0); the DenseRange bounds of the two file benchmarks must follow the
// length of this list.
const char* const kFiles[] = {"042_12.jb2", "042_11.jb2", "t89/600-6-45.jb2",
                              "suite/bitmap-refine-page.jbig2"};

void BM_Jbig2File_Tarnwick(benchmark::State& state) {
  const auto& bytes = codec_bytes(kFiles[state.range(0)]);
  std::uint64_t pixels = 0;
  for (auto _ : state) {
    auto image = test_support::decode_file(bytes);
    if (!image) {
      state.SkipWithError("decode failed");
      break;
    }
    pixels = std::uint64_t{image->width} * image->height;
    benchmark::DoNotOptimize(image->data.data());
  }
  state.SetLabel(kFiles[state.range(0)]);
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * pixels));
}

void BM_Jbig2File_Jbig2dec(benchmark::State& state) {
  const auto& bytes = codec_bytes(kFiles[state.range(0)]);
  std::uint64_t pixels = 0;
  for (auto _ : state) {
    // No embedded option here, because these are complete files with their own header.
    Jbig2Ctx* ctx = jbig2_ctx_new(nullptr, static_cast<Jbig2Options>(0), nullptr, quiet, nullptr);
    jbig2_data_in(ctx, bytes.data(), bytes.size());
    jbig2_complete_page(ctx);
    Jbig2Image* image = jbig2_page_out(ctx);
    if (!image) {
      state.SkipWithError("jbig2dec failed");
    } else {
      pixels = std::uint64_t{image->width} * image->height;
      jbig2_release_page(ctx, image);
    }
    jbig2_ctx_free(ctx);
  }
  state.SetLabel(kFiles[state.range(0)]);
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * pixels));
}

// DenseRange includes both ends, so 0 to 3 runs each of the four files.
BENCHMARK(BM_Jbig2File_Tarnwick)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Jbig2File_Jbig2dec)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_G4_Tarnwick)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_G4_TarnwickPackedRows)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_G4_TarnwickFilter)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_G4_Libtiff)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_G3_TarnwickFilter)->DenseRange(0, 1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_G3_TarnwickPackedRows)->DenseRange(0, 1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_G3_Libtiff)->DenseRange(0, 1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Jbig2Generic_Tarnwick)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Jbig2Generic_Jbig2dec)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
