// Fonts that need a /ToUnicode CMap to map their text to Unicode. What needs
// one depends on the part, on whether the level requires Unicode, and on the
// font's kind, symbolic flag and encoding.
#include <fmt/format.h>

#include <algorithm>
#include <array>

#include "pdf-compliance/core/run_context.hpp"
#include "pdf-compliance/font/checks.hpp"
#include "pdf-compliance/font/simple_fonts.hpp"
#include "pdf-compliance/font/walker.hpp"

namespace pdf_compliance::check {

using pdf_syntax::Dict;
using pdf_syntax::Name;
using pdf_syntax::Stream;
using pdf_syntax::String;

namespace {

bool is_standard_encoding(const Name& n) {
  const auto b = n.bytes_text();
  return b == "WinAnsiEncoding" || b == "MacRomanEncoding" || b == "StandardEncoding" ||
         b == "MacExpertEncoding";
}

bool has_standard_encoding(RunContext& run, const Dict& font, const pdf_syntax::XRef& xref) {
  if (auto n = run_resolved<Name>(run, font, "Encoding", xref)) return is_standard_encoding(*n);
  auto d = run_resolved<Dict>(run, font, "Encoding", xref);
  auto base = d ? run_resolved<Name>(run, *d, "BaseEncoding", xref) : std::nullopt;
  return base && is_standard_encoding(*base);
}

bool string_is(const Dict& d, std::string_view key, std::string_view want) {
  auto s = d.get<String>(key);
  return s && std::ranges::equal(s->as_bytes(), want,
                                 [](uint8_t a, char b) { return a == static_cast<uint8_t>(b); });
}

bool adobe_cjk(const FontVisit& v, const pdf_syntax::XRef& xref) {
  const auto& kids = v.descendants();
  if (kids.empty()) return false;
  auto info = get_resolved<Dict>(kids.front(), "CIDSystemInfo", xref);
  if (!info || !string_is(*info, "Registry", "Adobe")) return false;
  return std::ranges::any_of(std::array<std::string_view, 4>{"Japan1", "Korea1", "CNS1", "GB1"},
                             [&](std::string_view o) { return string_is(*info, "Ordering", o); });
}

}  // namespace

void check_tounicode_cmap(RunContext& run, uint8_t part, bool unicode_required) {
  auto& issues = run.issues();
  const auto& xref = run.pdf().xref();
  for_each_font(run, [&](const FontVisit& v) {
    const Dict& font = v.font;
    if (name_is(font, "Subtype", "Type3") && !(unicode_required && part <= 3)) return;
    const auto encoding_name = run_resolved<Name>(run, font, "Encoding", xref);
    const bool has_tounicode = run_resolved<Stream>(run, font, "ToUnicode", xref).has_value();
    if (!unicode_required) {
      if (encoding_name && (encoding_name->bytes_text() == "Identity-H" ||
                            encoding_name->bytes_text() == "Identity-V")) {
        if (adobe_cjk(v, xref)) return;
      } else if (name_is(font, "Subtype", "Type0")) {
        if (part == 1 && !has_tounicode && !encoding_name) {
          error(issues, "6.3.4",
                fmt::format("Font {} (Type0/CIDFont) missing /ToUnicode with non-predefined CMap",
                            v.name));
          error(issues, "6.3.5",
                fmt::format("Font {} (Type0 composite) missing /ToUnicode with non-predefined CMap",
                            v.name));
        }
        return;
      }
    }
    const bool type1 = name_is(font, "Subtype", "Type1") || name_is(font, "Subtype", "MMType1");
    const bool symbolic = is_symbolic(run, font);
    if (!type1 && part >= 2 && !unicode_required && symbolic) return;
    if (has_tounicode) return;
    auto part1 = [&] {
      error(issues, "6.3.8", fmt::format("Font {} missing /ToUnicode CMap (§6.3.8)", v.name));
    };
    const bool no_encoding =
        !unicode_required && !encoding_name && !run_resolved<Dict>(run, font, "Encoding", xref);
    if (no_encoding && (symbolic == type1)) {
      if (part == 1) part1();
      return;
    }
    if (no_encoding && !symbolic && type1) return;
    if (has_standard_encoding(run, font, xref)) return;
    if (part == 4)
      error(issues, "6.2.10.7", fmt::format("Font {} missing /ToUnicode CMap (§6.2.10.7)", v.name));
    else if (part == 1)
      part1();
    else
      error(issues, "6.2.11.7.2",
            fmt::format("Font {} missing /ToUnicode CMap (§6.2.11.7.2)", v.name));
  });
}

}  // namespace pdf_compliance::check
