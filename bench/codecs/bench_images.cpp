// Image filter adapters (DCT, JPX rescaling, JBIG2 packing) against the bare decoders.
//
// Image adapters: the DCT adapter against a bare decode with the JPEG library, JPX sample
// rescaling, and JBIG2 page packing.
#include <benchmark/benchmark.h>
#include <jpeglib.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "pdf-syntax/filter/dct.hpp"
#include "pdf-syntax/filter/jbig2.hpp"
#include "pdf-syntax/filter/jpx.hpp"

namespace {

// Times the PDF image filters on inputs made in memory, so no corpus is needed. jpeg() compresses
// a synthetic picture of this side length on first use and keeps it for the DCT benchmarks, one of
// which repeats the YCbCr decode with the JPEG library alone for comparison. The JPX and JBIG2
// benchmarks build their samples directly and call a single conversion step. Input is prepared
// ahead of each timed loop.
constexpr int kSide = 2048;

// A kSide x kSide photo-like JPEG (smooth gradients with texture), made once.
const std::vector<unsigned char>& jpeg(J_COLOR_SPACE stored, int comps) {
  static std::vector<unsigned char> cache[2];
  // Slot 0 is for three components and slot 1 for four. The stored colour space is not part of the
  // key, so each component count must keep to one colour space.
  auto& out = cache[comps == 4];
  if (!out.empty()) return out;
  jpeg_compress_struct c{};
  jpeg_error_mgr err{};
  unsigned char* mem = nullptr;
  unsigned long size = 0;
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  jpeg_mem_dest(&c, &mem, &size);
  c.image_width = kSide;
  c.image_height = kSide;
  c.input_components = comps;
  c.in_color_space = comps == 4 ? JCS_CMYK : JCS_RGB;
  // Reads in_color_space, so that has to be set first. It also picks a stored colour space, which
  // is why jpeg_set_colorspace comes after it.
  jpeg_set_defaults(&c);
  jpeg_set_colorspace(&c, stored);
  jpeg_set_quality(&c, 85, TRUE);
  jpeg_start_compress(&c, TRUE);
  std::vector<unsigned char> row(kSide * comps);
  while (c.next_scanline < kSide) {
    const int y = static_cast<int>(c.next_scanline);
    // Each component gets its own slope, and values above 255 wrap around. At x = 8, y = 0 the
    // first three components are 2, 3 and 4.
    for (int x = 0; x < kSide; ++x)
      for (int k = 0; k < comps; ++k)
        row[x * comps + k] =
            static_cast<unsigned char>((x * (k + 1) + y * (3 - k) + (x ^ y) % 17) / 8);
    unsigned char* r = row.data();
    jpeg_write_scanlines(&c, &r, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  // The library may replace the buffer as it grows, so mem and size are final only after
  // jpeg_finish_compress. The buffer belongs to the caller and is released with free.
  out.assign(mem, mem + size);
  std::free(mem);
  return out;
}

void BM_DctAdapterYcbcr(benchmark::State& state) {
  const auto& data = jpeg(JCS_YCbCr, 3);
  for (auto _ : state) {
    auto image = pdf_syntax::filter::dct::decode(data, {}, {});
    benchmark::DoNotOptimize(image);
  }
  state.SetBytesProcessed(state.iterations() * kSide * kSide * 3);
}

void BM_DctAdapterYcck(benchmark::State& state) {
  const auto& data = jpeg(JCS_YCCK, 4);
  for (auto _ : state) {
    auto image = pdf_syntax::filter::dct::decode(data, {}, {});
    benchmark::DoNotOptimize(image);
  }
  state.SetBytesProcessed(state.iterations() * kSide * kSide * 4);
}

// The same decode with the JPEG library alone, as an external decoder would run it.
void BM_LibraryOnlyYcbcr(benchmark::State& state) {
  const auto& data = jpeg(JCS_YCbCr, 3);
  // Kept outside the loop so its memory is reused, though assign still clears it on each pass.
  std::vector<unsigned char> out;
  for (auto _ : state) {
    jpeg_decompress_struct d{};
    jpeg_error_mgr err{};
    d.err = jpeg_std_error(&err);
    jpeg_create_decompress(&d);
    jpeg_mem_src(&d, data.data(), data.size());
    jpeg_read_header(&d, TRUE);
    // Must stand between reading the header, which sets a default, and starting the decode, which
    // fixes the output format.
    d.out_color_space = JCS_RGB;
    jpeg_start_decompress(&d);
    out.assign(std::size_t{d.output_width} * d.output_height * 3, 0);
    while (d.output_scanline < d.output_height) {
      unsigned char* r = out.data() + std::size_t{d.output_scanline} * d.output_width * 3;
      jpeg_read_scanlines(&d, &r, 1);
    }
    jpeg_finish_decompress(&d);
    jpeg_destroy_decompress(&d);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(state.iterations() * kSide * kSide * 3);
}

void BM_JpxScale(benchmark::State& state) {
  const std::vector<std::uint8_t> samples(std::size_t{kSide} * kSide * 3, 0x9C);
  const auto bits = static_cast<std::uint8_t>(state.range(0));
  for (auto _ : state) {
    auto out = pdf_syntax::filter::jpx::scale(samples, bits, 3, kSide, kSide);
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(state.iterations() * samples.size());
}

void BM_Jbig2Pack(benchmark::State& state) {
  // A 300 dpi letter page, mostly white with text-like mixed words.
  tarnwick_jbig2::Image page;
  page.width = 2550;
  page.height = 3300;
  // Counted in 32-bit words and rounded up: 2550 pixels need 80 words, with 10 bits of padding.
  page.stride = (page.width + 31) / 32;
  page.data.assign(std::size_t{page.stride} * page.height, 0);
  // A row's 80 words are not a multiple of 7, so the mixed words shift from row to row instead of
  // forming columns.
  for (std::size_t i = 0; i < page.data.size(); i += 7) page.data[i] = 0x00F0F00Fu;
  for (auto _ : state) {
    auto out = pdf_syntax::filter::jbig2::pack_page(page);
    benchmark::DoNotOptimize(out);
  }
  state.SetItemsProcessed(state.iterations() * page.width * page.height);
}

}  // namespace

BENCHMARK(BM_DctAdapterYcbcr)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LibraryOnlyYcbcr)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DctAdapterYcck)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JpxScale)->Arg(1)->Arg(4)->Arg(16)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Jbig2Pack)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
