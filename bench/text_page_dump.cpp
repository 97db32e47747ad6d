// The plain text of pages through the engine document, for
// text_unicode_compare.py: each requested page's text followed by a form feed.
//
//   build/bench/text_page_dump file.pdf [password] [first last]   (1-based pages)
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "pdf-engine/document.hpp"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s file.pdf [password] [first last]\n", argv[0]);
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  auto bytes = std::make_shared<const std::vector<std::uint8_t>>(std::istreambuf_iterator<char>(in),
                                                                 std::istreambuf_iterator<char>());
  auto doc = pdf_engine::document::PdfDocument::open_with_password(bytes, argc > 2 ? argv[2] : "");
  if (!doc) {
    std::fprintf(stderr, "does not open\n");
    return 1;
  }
  std::size_t first = 1, last = doc->page_count();
  if (argc > 4) {
    first = std::strtoul(argv[3], nullptr, 10);
    last = std::min<std::size_t>(last, std::strtoul(argv[4], nullptr, 10));
  }
  for (std::size_t p = first; p >= 1 && p <= last; ++p) {
    auto text = doc->extract_text(p - 1);
    if (text) std::fwrite(text->data(), 1, text->size(), stdout);
    std::fputc('\f', stdout);
  }
  return 0;
}
