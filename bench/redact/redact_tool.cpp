// Area redaction as a command, for redact_areas.py.
//
// Area redaction from the command line, for redact_areas.py (not a benchmark
// itself).
//   redact_tool <in.pdf> <out.pdf> <areas>
// <areas> holds one area a line: page x0 y0 x1 y1 (default user space).
// Applies them in black, prunes what became unreachable and saves; prints
// "ok", the summary's counts and the objects pruned, or "error" and the text.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include "mardo/document.hpp"
#include "pdf-manip/prune.hpp"
#include "pdf-redact/redact.hpp"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: redact_tool <in.pdf> <out.pdf> <areas>\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto doc = tarnwick_mardo::Document::load_mem(
      {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
  if (!doc) {
    std::printf("error load: %s\n", tarnwick_mardo::to_string(doc.error()).c_str());
    return 1;
  }
  pdf_redact::redact::Redactor redactor;
  std::ifstream areas(argv[3]);
  std::string line;
  while (std::getline(areas, line)) {
    std::istringstream fields(line);
    pdf_redact::redact::RedactionArea a;
    if (fields >> a.page >> a.rect[0] >> a.rect[1] >> a.rect[2] >> a.rect[3])
      redactor.areas.push_back(a);
  }
  auto summary = redactor.apply(*doc);
  if (!summary) {
    std::printf("error %s\n", pdf_redact::error::to_string(summary.error()).c_str());
    return 1;
  }
  const std::size_t pruned = pdf_manip::prune::prune_unreachable(*doc);
  if (auto saved = doc->save(argv[2]); !saved) {
    std::printf("error save: %s\n", tarnwick_mardo::to_string(saved.error()).c_str());
    return 1;
  }
  std::printf("ok areas %zu ops %zu pages %zu pruned %zu\n", summary->areas_redacted,
              summary->text_ops_removed, summary->pages_affected, pruned);
  return 0;
}
