// The PostScript scanner over arbitrary bytes: every object, name, number and
// string it can read, until the end.
#include <cstddef>
#include <cstdint>
#include <span>

#include "pdf-font/postscript/scanner.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::span<const uint8_t> in(data, size);
  for (int mode = 0; mode < 4; ++mode) {
    pdf_font::postscript::Scanner s(in);
    while (!s.at_end()) {
      size_t before = s.offset();
      bool ok = false;
      switch (mode) {
        case 0:
          ok = s.parse_object().has_value();
          break;
        case 1:
          ok = s.parse_name().has_value();
          break;
        case 2:
          ok = s.parse_number().has_value();
          break;
        default:
          ok = s.parse_string().has_value();
          break;
      }
      if (!ok || s.offset() <= before) break;
    }
  }
  return 0;
}
