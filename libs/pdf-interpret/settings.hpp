// The record of choices every interpreter run is given: operator limit,
// font and CMap resolvers, warning sink and the annotation pass flags.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "pdf-font/cmap/resolver.hpp"
#include "pdf-interpret/warning.hpp"

namespace pdf_interpret::font {
// The font model's query and answer types (font/standard_font.hpp).
struct FontQuery;
struct FontData;
class DocumentFonts;
}  // namespace pdf_interpret::font
namespace pdf_interpret::x_object {
class DocumentForms;
}

namespace pdf_interpret::interpret {

using FontResolverFn = std::function<std::optional<font::FontData>(const font::FontQuery&)>;
using FontResolver = std::shared_ptr<const FontResolverFn>;
using CMapResolver = std::shared_ptr<const pdf_font::cmap::CMapResolver>;

// A plain value; copies share the three callables.
struct InterpreterSettings {
  // Most operators run from one content stream; absent: no bound.
  std::optional<std::size_t> operator_limit;
  FontResolver font_resolver = default_font_resolver();
  CMapResolver cmap_resolver = default_cmap_resolver();
  WarningSink warning_sink = default_warning_sink();
  bool render_annotations = true;
  bool skip_signature_fields = true;
  // Whether a page's decoded content stays with the page for its next run.
  bool keep_page_content = true;
  // Fonts kept across the pages of one document (absent: each run loads
  // its own).
  std::shared_ptr<font::DocumentFonts> document_fonts;
  // Decoded form contents kept across the pages of one document.
  std::shared_ptr<x_object::DocumentForms> document_forms;

  // The standard substitutes and fallbacks of the font model (an empty
  // handle answers nothing).
  static FontResolver default_font_resolver();
  // Whether `r` is a default_font_resolver() handle, which answers every
  // query with a program that loads.
  static bool is_default_font_resolver(const FontResolver& r);
  // The predefined-CMap bundle.
  static CMapResolver default_cmap_resolver();
  // Ignores every warning.
  static WarningSink default_warning_sink();
};

}  // namespace pdf_interpret::interpret
