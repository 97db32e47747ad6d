// Encodings of simple fonts: a non-symbolic TrueType font names WinAnsi or
// MacRoman (directly or as the base of its /Encoding dictionary), every other
// font's /Encoding dictionary bases itself on one of the two, and the
// /Differences glyph names are standard ones. Symbolic TrueType fonts have
// their own rules.
#include <fmt/format.h>

#include "pdf-compliance/core/run_context.hpp"
#include "pdf-compliance/core/text.hpp"
#include "pdf-compliance/font/checks.hpp"
#include "pdf-compliance/font/glyph_names.hpp"
#include "pdf-compliance/font/simple_fonts.hpp"
#include "pdf-compliance/font/walker.hpp"

namespace pdf_compliance::check {

using pdf_syntax::Dict;
using pdf_syntax::Name;

namespace {

constexpr std::string_view kRule = "6.2.11.6";

// Shared by both branches below, so a change here affects named encodings and /BaseEncoding alike.
bool allowed(const Name& n) { return n == "WinAnsiEncoding" || n == "MacRomanEncoding"; }

void invalid_base(Issues& issues, const FontVisit& v, std::string_view base) {
  error_at(issues, kRule,
           fmt::format("Font '{}' Encoding has invalid BaseEncoding '/{}'; only /WinAnsiEncoding "
                       "or /MacRomanEncoding are allowed",
                       v.name, base),
           v.location());
}

}  // namespace

// Splits fonts into two groups: non-symbolic TrueType, which must have an encoding and a base, and
// the remaining simple fonts, which are judged only on what their encoding dictionary states. The
// returns inside the lambda end the visit of one font, not the walk.
void check_font_base_encoding(RunContext& run) {
  auto& issues = run.issues();
  const auto& xref = run.pdf().xref();
  for_each_font(run, [&](const FontVisit& v) {
    if (name_is(v.font, "Subtype", "Type0") || name_is(v.font, "Subtype", "Type3")) return;
    const bool truetype_rule = name_is(v.font, "Subtype", "TrueType") && !is_symbolic(run, v.font);
    if (truetype_rule) {
      // A name is tried first because it settles the matter: it has no /Differences to check, and
      // going on would report the encoding as missing.
      if (auto name = v.font.get<Name>("Encoding")) {
        if (!allowed(*name))
          error_at(issues, kRule,
                   fmt::format("Non-symbolic TrueType font '{}' has invalid Encoding '/{}'; only "
                               "/WinAnsiEncoding or /MacRomanEncoding allowed",
                               v.name, text::utf8_or(name->as_bytes())),
                   v.location());
        return;
      }
      auto encoding = run_resolved<Dict>(run, v.font, "Encoding", xref);
      if (!encoding) {
        error_at(issues, kRule,
                 fmt::format("Non-symbolic TrueType font '{}' missing required /Encoding "
                             "(/WinAnsiEncoding or /MacRomanEncoding)",
                             v.name),
                 v.location());
        return;
      }
      // An absent base is an error only in this branch; the one below accepts it.
      auto base = encoding->get<Name>("BaseEncoding");
      if (!base)
        invalid_base(issues, v, "(none)");
      else if (!allowed(*base))
        invalid_base(issues, v, text::utf8_or(base->as_bytes()));
      // Runs even after a base error, so one font can yield findings for both its base and its
      // glyph names.
      check_encoding_differences_agl(*encoding, v.name, v.page_index, issues);
      return;
    }
    auto encoding = run_resolved<Dict>(run, v.font, "Encoding", xref);
    // Without a dictionary there is neither a base nor /Differences to test, so nothing is
    // reported. Symbolic TrueType fonts reach this point too.
    if (!encoding) return;
    if (auto base = encoding->get<Name>("BaseEncoding"); base && !allowed(*base))
      invalid_base(issues, v, text::utf8_or(base->as_bytes()));
    // A /ToUnicode stream exempts the glyph names here, though not in the TrueType branch above,
    // and it does not excuse a wrong base.
    if (!v.font.get<pdf_syntax::Stream>("ToUnicode"))
      check_encoding_differences_agl(*encoding, v.name, v.page_index, issues);
  });
}

}  // namespace pdf_compliance::check
