// Fonts that need a /ToUnicode CMap to map their text to Unicode: ISO 19005-1
// 6.3.8 at level A, ISO 19005-2/-3 6.2.11.7.2 at levels A and U, ISO 19005-4
// 6.2.10.7 always. A font is spared when its Unicode values follow from what
// it already says: a predefined Latin encoding, glyph names of the standard
// Latin or Symbol sets, an Adobe CJK character collection, or (from part 2
// on) a non-symbolic TrueType program, whose cmap reaches Unicode.
#include <fmt/format.h>

#include <algorithm>
#include <array>

#include "pdf-compliance/core/run_context.hpp"
#include "pdf-compliance/font/checks.hpp"
#include "pdf-compliance/font/cmap_names.hpp"
#include "pdf-compliance/font/latin_symbol_names.hpp"
#include "pdf-compliance/font/page_text.hpp"
#include "pdf-compliance/font/simple_fonts.hpp"
#include "pdf-compliance/font/type1_names.hpp"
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

bool same_string(const Dict& a, const Dict& b, std::string_view key) {
  auto x = a.get<String>(key);
  auto y = b.get<String>(key);
  return x && y && std::ranges::equal(x->as_bytes(), y->as_bytes());
}

// The descendant's character collection is Adobe-GB1, -CNS1, -Japan1 or
// -Korea1 and the CMap feeds it CIDs of that collection: an identity CMap, a
// predefined CMap of that collection, or an embedded one whose CIDSystemInfo
// names it at a supplement no older than the CIDFont's (from part 2 on). Those collections
// have published Unicode tables; a CMap of another collection breaks that.
bool adobe_cjk(RunContext& run, const FontVisit& v, const pdf_syntax::XRef& xref) {
  const auto& kids = v.descendants();
  if (kids.empty()) return false;
  auto info = get_resolved<Dict>(kids.front(), "CIDSystemInfo", xref);
  if (!info || !string_is(*info, "Registry", "Adobe")) return false;
  std::optional<std::string_view> collection;
  for (std::string_view o : {"Japan1", "Korea1", "CNS1", "GB1"})
    if (string_is(*info, "Ordering", o)) collection = o;
  if (!collection) return false;
  if (auto name = run_resolved<Name>(run, v.font, "Encoding", xref)) {
    if (is_identity_cmap(*name)) return true;
    auto known = predefined_cmap_ordering(name->bytes_text());
    return known && *known == *collection;
  }
  auto cmap = run_resolved<Stream>(run, v.font, "Encoding", xref);
  auto cmap_info = cmap ? get_resolved<Dict>(cmap->dict(), "CIDSystemInfo", xref) : std::nullopt;
  if (!cmap_info || !same_string(*cmap_info, *info, "Registry") ||
      !same_string(*cmap_info, *info, "Ordering"))
    return false;
  // PDF/A-1 matches collections by Registry and Ordering only.
  if (run.part() == 1) return true;
  auto own = info->get<int32_t>("Supplement");
  auto theirs = cmap_info->get<int32_t>("Supplement");
  return !own || *own <= theirs.value_or(0);
}

// Every /CharSet name of the descriptor is one of the two sets; false without
// a /CharSet.
bool charset_names_give_unicode(const Dict& descriptor, const pdf_syntax::XRef& xref) {
  auto charset = get_resolved<String>(descriptor, "CharSet", xref);
  if (!charset) return false;
  for (std::string_view n : charset_names(charset->as_bytes()))
    if (n != ".notdef" && !is_standard_latin_glyph_name(n) && !is_symbol_set_glyph_name(n))
      return false;
  return true;
}

// Whether every glyph the font's text references has a name of the standard
// Latin or Symbol sets. The referenced glyphs are those of the codes the
// page's content shows with the font; when that cannot be told (a font used
// only by a form, or unreadable content), those of FirstChar..LastChar (all
// codes without them). A code the encoding gives no glyph draws nothing that
// needs a Unicode value.
bool names_give_unicode(RunContext& run, const FontVisit& v, bool type3) {
  const auto& xref = run.pdf().xref();
  // A Type 3 font has no base encoding: /Differences names all its glyphs.
  Type1CodeNames names;
  if (type3) {
    read_byte_differences(v.font, xref, names.names);
    names.known.set();
  } else {
    names = type1_code_names(run, v.font);
  }

  CodeSet codes;
  const auto& shown = page_codes_by_font(run, v.page_index);
  auto it = shown ? shown->find(std::string(v.name)) : CodesByFont::const_iterator{};
  if (shown && it != shown->end() && it->second.any()) {
    codes = it->second;
  } else {
    auto first = v.font.get<int32_t>("FirstChar");
    auto last = v.font.get<int32_t>("LastChar");
    if (!first || !last)
      codes.set();  // no range given: every code
    else
      for (int32_t c = std::max(*first, 0); c <= std::min(*last, 255); ++c) codes.set(c);
  }
  bool unknown_used = false;
  for (int code = 0; code < 256; ++code) {
    if (!codes[code]) continue;
    if (!names.known[code]) unknown_used = true;
    const std::string& name = names.names[code];
    if (name.empty() || name == ".notdef") continue;
    if (!is_standard_latin_glyph_name(name) && !is_symbol_set_glyph_name(name)) return false;
  }
  if (!unknown_used) return true;
  // The program's own encoding could not be read: judge the glyphs it has.
  auto descriptor = run_resolved<Dict>(run, v.font, "FontDescriptor", xref);
  return descriptor && charset_names_give_unicode(*descriptor, xref);
}

}  // namespace

void check_tounicode_cmap(RunContext& run, uint8_t part, bool unicode_required) {
  const bool a_level = in(kALevels, run.level());
  const bool applies = part == 4 || a_level || (unicode_required && part <= 3);
  if (!applies) return;
  auto& issues = run.issues();
  const auto& xref = run.pdf().xref();
  for_each_font(run, [&](const FontVisit& v) {
    const Dict& font = v.font;
    const bool type3 = name_is(font, "Subtype", "Type3");
    // Type 3 glyphs are drawn by procedures; only parts 2 and 3 ask for
    // their Unicode values here.
    if (type3 && (part == 1 || part == 4)) return;
    if (run_resolved<Stream>(run, font, "ToUnicode", xref)) return;
    if (has_standard_encoding(run, font, xref)) return;
    if (name_is(font, "Subtype", "Type0")) {
      if (adobe_cjk(run, v, xref)) return;
    } else if (name_is(font, "Subtype", "TrueType")) {
      if (part >= 2 && !is_symbolic(run, font)) return;
    } else if (type3 || name_is(font, "Subtype", "Type1") || name_is(font, "Subtype", "MMType1")) {
      if (names_give_unicode(run, v, type3)) return;
    }
    if (part == 4)
      error(issues, "6.2.10.7", fmt::format("Font {} missing /ToUnicode CMap (§6.2.10.7)", v.name));
    else if (part == 1)
      error(issues, "6.3.8", fmt::format("Font {} missing /ToUnicode CMap (§6.3.8)", v.name));
    else
      error(issues, "6.2.11.7.2",
            fmt::format("Font {} missing /ToUnicode CMap (§6.2.11.7.2)", v.name));
  });
}

}  // namespace pdf_compliance::check
