// The JPEG 2000 decoder as a command, for bench_jpx_speed.sh and jpx_compare.py.
//
// jpx_tool planes <file> <prefix> [reduce]: writes each decoded component as <prefix>_<k>.pgx
//   (rounded and clamped to its bit depth), for comparison with opj_decompress's PGX output.
// jpx_tool pnm <file> <out.pnm> [reduce]: the 8-bit output of Image::decode.
// jpx_tool info <file>: size, components, precisions, colour space, alpha.
// jpx_tool time <file> [reduce] [repetitions]: best wall time of Image::decode in ms.
// jpx_tool hash <file> [reduce]: a hash of each decoded component's float samples as they
//   are (before rounding), one line per component, so that two builds can be shown bit-exact.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "sokel-jpeg2000/image.hpp"
#include "sokel-jpeg2000/j2c/decode.hpp"
#include "test-support/files.hpp"

namespace j = tarnwick_jpeg2000;

using test_support::read_file;

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  const std::string mode = argv[1];
  const auto data = read_file(argv[2]);
  j::JpxDecodeSettings settings;
  const int reduce =
      mode == "planes" ? (argc > 4 ? std::atoi(argv[4]) : 0) : (argc > 3 ? std::atoi(argv[3]) : 0);
  auto image = j::Image::open(data, settings);
  if (!image) {
    std::printf("open failed: %s %d\n", std::string(j::to_string(image.error().kind)).c_str(),
                image.error().detail);
    return 1;
  }
  if (reduce > 0) {
    settings.target_size =
        std::pair{std::max(1u, image->width() >> reduce), std::max(1u, image->height() >> reduce)};
    image = j::Image::open(data, settings);
    if (!image) return 1;
  }
  const auto& o = image->opened();
  if (mode == "info") {
    std::printf("%u %u %zu", image->width(), image->height(), image->components().size());
    for (const auto& c : o.header.components)
      std::printf(" p%u:%ux%u", c.precision, c.xrsiz, c.yrsiz);
    std::printf(" cs%d/%d alpha%d\n", int(image->color_space().kind),
                image->color_space().num_channels(), image->has_alpha());
    return 0;
  }
  if (mode == "pnm") {  // Image::decode output as PGM/PPM (gray or RGB without alpha)
    const auto out = image->decode();
    const unsigned ch = image->color_space().num_channels() + (image->has_alpha() ? 1 : 0);
    if (!out || (ch != 1 && ch != 3)) return 1;
    std::FILE* f = std::fopen(argv[3], "wb");
    if (!f) return 1;
    std::fprintf(f, "P%d\n%u %u\n255\n", ch == 1 ? 5 : 6, image->width(), image->height());
    std::fwrite(out->data(), 1, out->size(), f);
    std::fclose(f);
    return 0;
  }
  if (mode == "planes") {
    auto planes = j::j2c::decode_codestream(o.tile_data, o.header);
    if (!planes) {
      std::printf("decode failed: %s %d\n", std::string(j::to_string(planes.error().kind)).c_str(),
                  planes.error().detail);
      return 1;
    }
    const std::uint32_t w = o.header.output_width(), h = o.header.output_height();
    std::printf("%u %u %u %u", o.header.xosiz, o.header.yosiz, o.header.sub_x * o.header.scale_x,
                o.header.sub_y * o.header.scale_y);
    for (const auto& c : o.header.components) std::printf(" %u %u", c.xrsiz, c.yrsiz);
    std::printf("\n");
    for (std::size_t k = 0; k < planes->components.size(); ++k) {
      const auto& c = planes->components[k];
      const std::string name = std::string(argv[3]) + "_" + std::to_string(k) + ".pgx";
      std::FILE* f = std::fopen(name.c_str(), "wb");
      if (!f) return 1;
      const int bytes = c.bit_depth > 8 ? 2 : 1;
      std::fprintf(f, "PG ML + %d %u %u\n", int(c.bit_depth), w, h);
      const float top = static_cast<float>(std::ldexp(1.0, c.bit_depth) - 1);
      for (std::size_t i = 0; i < c.n; ++i) {
        float v = std::round(c.samples[i]);
        v = v != v ? 0 : std::max(0.0f, std::min(v, top));
        const auto u = static_cast<std::uint32_t>(v);
        if (bytes == 2) std::fputc(int(u >> 8), f);
        std::fputc(int(u & 0xFF), f);
      }
      std::fclose(f);
    }
    return 0;
  }
  if (mode == "hash") {
    auto planes = j::j2c::decode_codestream(o.tile_data, o.header);
    if (!planes) {
      std::printf("decode failed: %s %d\n", std::string(j::to_string(planes.error().kind)).c_str(),
                  planes.error().detail);
      return 1;
    }
    for (const auto& c : planes->components) {
      std::uint64_t h = 14695981039346656037ull;  // FNV-1a over the samples' bytes
      const auto* b = reinterpret_cast<const unsigned char*>(c.samples.data());
      for (std::size_t i = 0; i < c.n * sizeof(float); ++i) h = (h ^ b[i]) * 1099511628211ull;
      std::printf("%zu %016llx\n", c.n, static_cast<unsigned long long>(h));
    }
    return 0;
  }
  if (mode == "time") {
    const int reps = argc > 4 ? std::atoi(argv[4]) : 3;
    double best = 1e30;
    for (int i = 0; i < reps; ++i) {
      const auto t0 = std::chrono::steady_clock::now();
      auto out = image->decode();
      const auto t1 = std::chrono::steady_clock::now();
      if (!out) return 1;
      best = std::min(best, std::chrono::duration<double, std::milli>(t1 - t0).count());
    }
    std::printf("%.1f\n", best);
    return 0;
  }
  return 2;
}
