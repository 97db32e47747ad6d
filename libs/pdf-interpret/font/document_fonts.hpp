// Fonts loaded once per document: pages that show the same font dictionary
// share one loaded font instead of re-reading its program, metrics and
// CMaps on every page.
#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "pdf-interpret/cache.hpp"
#include "pdf-interpret/settings.hpp"
#include "pdf-interpret/warning.hpp"

namespace pdf_syntax {
class Dict;
class XRef;
}  // namespace pdf_syntax

namespace pdf_interpret::font {

class Font;

class DocumentFonts {
 public:
  // The fonts of the document behind `xref`, loaded under `settings`'
  // resolvers.
  DocumentFonts(const pdf_syntax::XRef& xref, const interpret::InterpreterSettings& settings);

  // The font of `dict` (keyed by `key`, its cache key), loaded on the first
  // request. The warnings the load gave are sent again to `settings`' sink on
  // every later request, so each page's sink sees what its fonts reported.
  // Another document's or other resolvers' request loads without the cache.
  std::shared_ptr<const Font> get_or_load(cache::Key key, const pdf_syntax::Dict& dict,
                                          const pdf_syntax::XRef& xref,
                                          const interpret::InterpreterSettings& settings);

  // Past this many distinct font dictionaries, further ones load per request:
  // a file cannot make the cache grow without bound.
  static constexpr std::size_t kMaxFonts = 512;

 private:
  struct Entry {
    std::shared_ptr<const Font> font;
    std::vector<interpret::InterpreterWarning> warnings;
  };
  const pdf_syntax::XRef* xref_;
  const void* font_resolver_;
  const void* cmap_resolver_;
  std::mutex mutex_;
  std::unordered_map<cache::Key, Entry, cache::KeyHash> fonts_;
};

}  // namespace pdf_interpret::font
