#include "pdf-interpret/settings.hpp"

#include "pdf-font/cmap/resolver.hpp"
#include "pdf-interpret/font/standard_font.hpp"

namespace pdf_interpret::interpret {

FontResolver InterpreterSettings::default_font_resolver() {
  return std::make_shared<const FontResolverFn>(font::default_font_resolver);
}

bool InterpreterSettings::is_default_font_resolver(const FontResolver& r) {
  using Fn = std::optional<font::FontData> (*)(const font::FontQuery&);
  const Fn* fn = r ? r->target<Fn>() : nullptr;
  return fn && *fn == &font::default_font_resolver;
}

CMapResolver InterpreterSettings::default_cmap_resolver() {
  // One handle for the process, so a reader can tell the bundle from any
  // other resolver and share the maps it parsed.
  static const CMapResolver resolver =
      std::make_shared<const pdf_font::cmap::CMapResolver>(pdf_font::cmap::embedded_resolver());
  return resolver;
}

WarningSink InterpreterSettings::default_warning_sink() {
  return make_warning_sink([](InterpreterWarning) {});
}

}  // namespace pdf_interpret::interpret
