// Pages rendered to PPM files, for render_fidelity.py and image_transparency_compare.py.
//
// Renders pages of one document on opaque white and writes each as a binary
// PPM (premultiplied on white: the alpha is always 255).
//   render_page_ppm <file.pdf> <dpi> <out-prefix> [first-page last-page]
// Writes <out-prefix>-<page>.ppm (pages counted from 1); prints the page count.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "pdf-engine/document.hpp"
#include "pdf-engine/render.hpp"

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: %s file.pdf dpi out-prefix [first last]\n", argv[0]);
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) return 2;
  auto bytes = std::make_shared<const std::vector<std::uint8_t>>(std::istreambuf_iterator<char>(in),
                                                                 std::istreambuf_iterator<char>());
  auto doc = pdf_engine::document::PdfDocument::open(bytes);
  if (!doc) {
    std::fprintf(stderr, "%s\n", pdf_engine::to_string(doc.error()).c_str());
    return 1;
  }
  const std::size_t count = doc->page_count();
  std::size_t first = argc > 5 ? std::stoul(argv[4]) : 1,
              last = argc > 5 ? std::stoul(argv[5]) : count;
  pdf_engine::render::PageRenderOptions options;
  options.dpi = std::stod(argv[2]);
  for (std::size_t p = first; p <= last && p <= count; ++p) {
    auto page = doc->render_page(p - 1, options);
    if (!page) continue;
    std::string path = std::string(argv[3]) + "-" + std::to_string(p) + ".ppm";
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return 1;
    std::fprintf(f, "P6\n%u %u\n255\n", page->width, page->height);
    std::vector<std::uint8_t> rgb(std::size_t{page->width} * page->height * 3);
    for (std::size_t i = 0, n = rgb.size() / 3; i < n; ++i)
      for (int c = 0; c < 3; ++c) rgb[i * 3 + c] = page->pixels[i * 4 + c];
    std::fwrite(rgb.data(), 1, rgb.size(), f);
    std::fclose(f);
  }
  std::printf("%zu\n", count);
  return 0;
}
