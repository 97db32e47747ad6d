// Writes the plain text of pages of one document to standard output, each
// page's text followed by a form feed (as pdftotext separates pages); with
// TEXT_SPANS set in the environment, the device's spans instead, one a line
// (text, x, y, width, height, font size), in drawing order.
//   text_pages <file.pdf> [password] [max-pages]
// Exits 1 when the document does not open.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "pdf-engine/document.hpp"
#include "pdf-engine/text_extract.hpp"
#include "pdf-syntax/pdf.hpp"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s file.pdf [password] [max-pages]\n", argv[0]);
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) return 2;
  auto bytes = std::make_shared<const std::vector<std::uint8_t>>(std::istreambuf_iterator<char>(in),
                                                                 std::istreambuf_iterator<char>());
  std::string password = argc > 2 ? argv[2] : "";
  auto doc = pdf_engine::document::PdfDocument::open_with_password(bytes, password);
  if (!doc) {
    std::fprintf(stderr, "%s\n", pdf_engine::to_string(doc.error()).c_str());
    return 1;
  }
  std::size_t count = doc->page_count();
  if (argc > 3) count = std::min<std::size_t>(count, std::stoul(argv[3]));
  const bool spans = std::getenv("TEXT_SPANS") != nullptr;
  for (std::size_t i = 0; i < count; ++i) {
    if (spans) {
      auto run = pdf_engine::run_text_page(doc->pdf().pages().get(i),
                                           pdf_engine::text_settings(doc->settings()));
      for (const auto& s : run.device.spans())
        std::printf("%s\t%.2f\t%.2f\t%.2f\t%.2f\t%.2f\n", s.text.c_str(), s.x, s.y, s.width,
                    s.height, s.font_size);
      std::fputc('\f', stdout);
      continue;
    }
    auto text = doc->extract_text(i);
    if (text) std::fwrite(text->data(), 1, text->size(), stdout);
    std::fputc('\f', stdout);
  }
  return 0;
}
