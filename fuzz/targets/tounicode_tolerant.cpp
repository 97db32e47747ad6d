// The positioned-text decoder's tolerant ToUnicode reading of CMap bytes, and
// the destination reading on the same bytes as one hexadecimal text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string_view>

#include "pdf-redact/positioned_text/text.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace pdf_redact::positioned_text;
  const auto map = parse_to_unicode_cmap(std::span(data, size));
  std::size_t held = 0;
  for (const auto& [code, text] : map) held += text.size();
  if (map.size() > kMaxToUnicodeEntries || held > kMaxToUnicodeChars) std::abort();
  (void)hex_to_unicode_string(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
