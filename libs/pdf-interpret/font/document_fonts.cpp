/*
 * Looks a font up by its key and loads it on a miss, taking the mutex once for the lookup and
 * again for the insert, so a slow load does not block other requests.
 */
#include "pdf-interpret/font/document_fonts.hpp"

#include "pdf-interpret/font/font.hpp"

namespace pdf_interpret::font {

DocumentFonts::DocumentFonts(const pdf_syntax::XRef& xref,
                             const interpret::InterpreterSettings& settings)
    : xref_(&xref),
      font_resolver_(settings.font_resolver.get()),
      cmap_resolver_(settings.cmap_resolver.get()) {}

std::shared_ptr<const Font> DocumentFonts::get_or_load(
    cache::Key key, const pdf_syntax::Dict& dict, const pdf_syntax::XRef& xref,
    const interpret::InterpreterSettings& settings) {
  // Resolvers are compared by address, so an equal but separately made one also bypasses the
  // cache.
  if (&xref != xref_ || settings.font_resolver.get() != font_resolver_ ||
      settings.cmap_resolver.get() != cmap_resolver_)
    return load_font(dict, settings);
  {
    std::lock_guard lock(mutex_);
    if (auto it = fonts_.find(key); it != fonts_.end()) {
      for (const auto& w : it->second.warnings) interpret::send_warning(settings.warning_sink, w);
      return it->second.font;
    }
  }
  // Loaded with no lock held; the load's warnings go to the caller's sink
  // and into the entry.
  auto warnings = std::make_shared<std::vector<interpret::InterpreterWarning>>();
  interpret::InterpreterSettings recording = settings;
  recording.warning_sink = interpret::make_warning_sink(
      [warnings, sink = settings.warning_sink](interpret::InterpreterWarning w) {
        warnings->push_back(w);
        interpret::send_warning(sink, std::move(w));
      });
  std::shared_ptr<const Font> font = load_font(dict, recording);
  std::lock_guard lock(mutex_);
  // Two threads can miss the same key and both load it; the first entry stays and the other caller
  // still gets its own font. A null font is stored too, so a failed load is not repeated.
  if (fonts_.size() < kMaxFonts) fonts_.try_emplace(key, Entry{font, std::move(*warnings)});
  return font;
}

}  // namespace pdf_interpret::font
