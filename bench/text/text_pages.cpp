// Plain text (or spans) of a document's pages, for text_order.py and text_unicode_compare.py.
//
// Writes the plain text of pages of one document to standard output, each
// page's text followed by a form feed (as pdftotext separates pages); with
// --spans, the device's spans instead, one a line (text, x, y, width, height,
// font size), in drawing order. Serves text_order.py and text_unicode_compare.py.
//   text_pages <file.pdf> [--password P] [--first N] [--last N] [--spans]
// Pages are 1-based; --last past the end stops at the last page.
// Exits 1 when the document does not open, 2 on bad arguments or an unreadable file.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "pdf-engine/document.hpp"
#include "pdf-engine/text_extract.hpp"
#include "pdf-syntax/pdf.hpp"

namespace {

int usage(const char* self) {
  std::fprintf(stderr, "usage: %s file.pdf [--password P] [--first N] [--last N] [--spans]\n",
               self);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return usage(argv[0]);
  std::string password;
  std::size_t first = 1, last = ~std::size_t{0};
  bool spans = false;
  for (int i = 2; i < argc; ++i) {
    std::string_view a = argv[i];
    if (a == "--spans") {
      spans = true;
    } else if (i + 1 < argc && a == "--password") {
      password = argv[++i];
    } else if (i + 1 < argc && a == "--first") {
      first = std::strtoul(argv[++i], nullptr, 10);
    } else if (i + 1 < argc && a == "--last") {
      last = std::strtoul(argv[++i], nullptr, 10);
    } else {
      return usage(argv[0]);
    }
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) return 2;
  auto bytes = std::make_shared<const std::vector<std::uint8_t>>(std::istreambuf_iterator<char>(in),
                                                                 std::istreambuf_iterator<char>());
  auto doc = pdf_engine::document::PdfDocument::open_with_password(bytes, password);
  if (!doc) {
    std::fprintf(stderr, "%s\n", pdf_engine::to_string(doc.error()).c_str());
    return 1;
  }
  last = std::min(last, doc->page_count());
  for (std::size_t p = std::max<std::size_t>(first, 1); p <= last; ++p) {
    if (spans) {
      auto run = pdf_engine::run_text_page(doc->pdf().pages().get(p - 1),
                                           pdf_engine::text_settings(doc->settings()));
      for (const auto& s : run.device.spans())
        std::printf("%s\t%.2f\t%.2f\t%.2f\t%.2f\t%.2f\n", s.text.c_str(), s.x, s.y, s.width,
                    s.height, s.font_size);
    } else if (auto text = doc->extract_text(p - 1)) {
      std::fwrite(text->data(), 1, text->size(), stdout);
    }
    std::fputc('\f', stdout);
  }
  return 0;
}
