// A font's ToUnicode map read entry by entry, as the extraction and the
// redaction's search read it, and its entries listed code by code (the
// strip's reading of maps the conservative reader refuses), bounds checked.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "pdf-font/cmap/parse.hpp"
#include "pdf-font/cmap/resolver.hpp"
#include "pdf-redact/positioned_text/text.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace pdf_redact::positioned_text;
  const auto map = pdf_font::cmap::parse::parse_to_unicode(std::span(data, size),
                                                           pdf_font::cmap::embedded_resolver());
  if (!map) return 0;
  const auto entries = to_unicode_entries(*map);
  std::size_t held = 0;
  for (const auto& [code, text] : entries) held += text.size();
  if (entries.size() > kMaxToUnicodeEntries || held > kMaxToUnicodeChars) std::abort();
  return 0;
}
