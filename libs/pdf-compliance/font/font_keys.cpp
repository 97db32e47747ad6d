// Single keys of every font dictionary: /Type must be Font, and a font with a
// descriptor needs /Widths unless it is composite or listed under one of the
// 14 standard font names.
#include <fmt/format.h>

#include <algorithm>
#include <array>

#include "pdf-compliance/core/run_context.hpp"
#include "pdf-compliance/core/text.hpp"
#include "pdf-compliance/font/checks.hpp"
#include "pdf-compliance/font/walker.hpp"

namespace pdf_compliance::check {

using pdf_syntax::Dict;
using pdf_syntax::Name;

namespace {

// Matched byte for byte, so just these spellings count: "Helvetica-Bold" is found, while
// "Helvetica,Bold" is not.
constexpr std::array<std::string_view, 14> kStandardFonts = {
    "Courier",     "Courier-Bold",   "Courier-Oblique",   "Courier-BoldOblique",
    "Helvetica",   "Helvetica-Bold", "Helvetica-Oblique", "Helvetica-BoldOblique",
    "Times-Roman", "Times-Bold",     "Times-Italic",      "Times-BoldItalic",
    "Symbol",      "ZapfDingbats",
};

}  // namespace

bool is_standard_font_name(std::string_view name) {
  return std::find(kStandardFonts.begin(), kStandardFonts.end(), name) != kStandardFonts.end();
}

// Reports at most one finding for each font visited: a /Type that does not read as a name takes
// the missing branch, so the value comparison below has a name to work on.
void check_font_type_key(RunContext& run) {
  auto& issues = run.issues();
  for_each_font(run, [&](const FontVisit& v) {
    auto type = v.font.get<Name>("Type");
    if (!type) {
      error_at(issues, "6.3.1", fmt::format("Font {} missing /Type key", v.name), v.location());
    } else if (*type != "Font") {
      error_at(issues, "6.3.1",
               fmt::format("Font {} /Type is {}, expected Font", v.name,
                           text::utf8_or(type->as_bytes())),
               v.location());
    }
  });
}

void check_font_widths(RunContext& run) {
  auto& issues = run.issues();
  for_each_font(run, [&](const FontVisit& v) {
    // Composite fonts keep their widths in the descendant font's /W, so a missing /Widths means
    // nothing here.
    if (name_is(v.font, "Subtype", "Type0")) return;
    std::string_view name = v.name;
    // The tag goes before the lookup: "ABCDEF+Courier" loses seven bytes and is then matched as
    // "Courier". The message still gives the full name.
    if (is_subset_name(name)) name.remove_prefix(7);
    if (is_standard_font_name(name)) return;
    if (has_widths_array(run, v.font)) return;
    // A font with neither /Widths nor a descriptor gets no finding from this check.
    if (v.font.get<Dict>("FontDescriptor"))
      error_at(issues, "6.3.5", fmt::format("Font {} missing /Widths array", v.name), v.location());
  });
}

}  // namespace pdf_compliance::check
