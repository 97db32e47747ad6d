// Writes members of the embedded binary CMap bundle to a folder, as seeds for
// the binary CMap target. Usage: dump_bcmaps <dir> [count]
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "pdf-font/cmap/bcmap/embedded.hpp"

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  const auto& b = pdf_font::cmap::bcmap::embedded::bundle();
  size_t count = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 40;
  size_t step = b.size() / (count ? count : 1) + 1;
  for (size_t i = 0; i < b.size(); i += step) {
    auto e = b.entry(i);
    if (!e || e->size() > 65536) continue;
    std::ofstream out(std::string(argv[1]) + "/bundle-" + std::to_string(i) + ".bcmap",
                      std::ios::binary);
    out.write(reinterpret_cast<const char*>(e->data()), std::streamsize(e->size()));
  }
  return 0;
}
