#include "pdf-interpret/settings.hpp"

#include "pdf-font/cmap/resolver.hpp"

namespace pdf_interpret::interpret {

FontResolver InterpreterSettings::default_font_resolver() {
  // The embedded standard programs and the system CJK font come with the
  // font model; until then no query is answered.
  return std::make_shared<const FontResolverFn>(
      [](const font::FontQuery&) -> std::optional<FontData> { return std::nullopt; });
}

CMapResolver InterpreterSettings::default_cmap_resolver() {
  return std::make_shared<const pdf_font::cmap::CMapResolver>(pdf_font::cmap::embedded_resolver());
}

WarningSink InterpreterSettings::default_warning_sink() {
  return make_warning_sink([](InterpreterWarning) {});
}

}  // namespace pdf_interpret::interpret
