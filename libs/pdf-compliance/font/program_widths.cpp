// Declared widths against the font itself: the /Widths of simple fonts and
// the /W and /DW of CIDFonts against their embedded programs, and the /Widths
// of Type 3 fonts against the d0/d1 of their glyph procedures.
#include "pdf-compliance/font/program_widths.hpp"

#include <fmt/format.h>

#include <array>
#include <charconv>
#include <memory>
#include <unordered_map>

#include "pdf-compliance/core/text.hpp"
#include "pdf-compliance/font/checks.hpp"
#include "pdf-compliance/font/page_text.hpp"
#include "pdf-compliance/font/painted_cids.hpp"
#include "pdf-compliance/font/text_scanners.hpp"
#include "pdf-compliance/font/type1_names.hpp"
#include "pdf-compliance/font/type1_widths.hpp"
#include "pdf-compliance/font/walker.hpp"

namespace pdf_compliance::check {

using pdf_syntax::Array;
using pdf_syntax::Dict;
using pdf_syntax::Name;
using pdf_syntax::Object;
using pdf_syntax::Stream;

namespace {

// What the check keeps for one run: the Type 1 programs read, by object.
struct WidthsRun {
  std::unordered_map<pdf_syntax::ObjectIdentifier, std::shared_ptr<const T1Parsed>,
                     pdf_syntax::ObjectIdentifierHash>
      type1;
};

std::shared_ptr<const T1Parsed> type1_program(RunContext& run, const Dict& descriptor,
                                              const Stream& file) {
  auto parse = [&]() -> std::shared_ptr<const T1Parsed> {
    DecodedBytes bytes = run.decode(file);
    if (!bytes) return nullptr;
    auto p = t1_parse_program(*bytes);
    return p ? std::make_shared<const T1Parsed>(std::move(*p)) : nullptr;
  };
  auto ref = descriptor.get_ref("FontFile");
  if (!ref) return parse();
  auto& cache = run.extension<WidthsRun>().type1;
  if (auto it = cache.find(ref->id()); it != cache.end()) return it->second;
  return cache.emplace(ref->id(), parse()).first->second;
}

// A decimal integer: optional sign and digits only, within 32 bits.
std::optional<int32_t> read_i32(std::string_view t) {
  if (!t.empty() && t.front() == '+') t.remove_prefix(1);
  if (t.empty() || t.front() == '+') return std::nullopt;
  int32_t v = 0;
  auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
  if (ec != std::errc() || end != t.data() + t.size()) return std::nullopt;
  return v;
}

// The width operand of the first "d0" (two tokens back) or "d1" (six back).
std::optional<std::string_view> charproc_width_token(std::string_view content) {
  WhiteSpaceSplit split(content);
  std::array<std::string_view, 7> last{};  // ring of the latest tokens
  for (size_t pos = 0;; ++pos) {
    auto token = split.next();
    if (!token) return std::nullopt;
    if (*token == "d0" && pos >= 2) return last[(pos - 2) % 7];
    if (*token == "d1" && pos >= 6) return last[(pos - 6) % 7];
    last[pos % 7] = *token;
  }
}

void check_type3_widths(const WidthsContext& c) {
  const auto& xref = c.xref();
  auto procs = run_resolved<Dict>(c.run, c.font, "CharProcs", xref);
  auto first = c.font.get<int32_t>("FirstChar");
  auto widths_array = c.font.get<Array>("Widths");
  if (!procs || !first || !widths_array) return;
  auto encoding = run_resolved<Dict>(c.run, c.font, "Encoding", xref);
  auto differences = encoding ? encoding->get<Array>("Differences") : std::nullopt;
  if (!differences) return;
  std::unordered_map<uint32_t, std::string> names;
  uint32_t code = 0;
  auto it = differences->flex_iter();
  while (auto element = it.next<Object>()) {
    if (const auto* n = element->as_number()) {
      code = static_cast<uint32_t>(n->as_i64());
    } else if (const auto* name = element->as_name()) {
      names[code] = std::string(name->bytes_text());
      ++code;
    }
  }
  std::unordered_map<std::string, uint32_t> codes;
  for (const auto& [k, v] : names) codes.emplace(v, k);
  const std::vector<int32_t> widths = widths_array->collect<int32_t>();
  auto entries = procs->entries();
  while (auto entry = entries.next()) {
    const Name& glyph = entry->first;
    auto found = codes.find(std::string(glyph.bytes_text()));
    if (found == codes.end()) continue;
    const auto index = static_cast<int32_t>(found->second - static_cast<uint32_t>(*first));
    if (index < 0 || static_cast<size_t>(index) >= widths.size()) continue;
    auto proc = procs->get<Stream>(glyph);
    DecodedBytes content = proc ? c.run.decode(*proc) : nullptr;
    if (!content || !text::is_utf8(*content)) continue;
    auto token = charproc_width_token(text::view(*content));
    auto width = token ? read_i32(*token) : std::nullopt;
    if (!width || *width == widths[index]) continue;
    c.error("6.3.5-fw",
            fmt::format("Type3 font {} glyph '{}' d0/d1 width {} != /Widths[{}] {}", c.name,
                        text::utf8_or(glyph.as_bytes()), *width, index, widths[index]));
    return;
  }
}

void check_composite_widths(WidthsContext c) {
  const auto& xref = c.xref();
  // Widths matter for the glyphs painted only.
  const auto painted = page_painted_cids(c.run, c.page_index, c.name, c.font);
  if (painted) c.painted_cids = &*painted;
  auto descendants = c.font.get<Array>("DescendantFonts");
  if (!descendants) return;
  auto it = descendants->flex_iter();
  for (size_t n = 0; n < kMaxDescendants; ++n) {
    auto cidfont = it.next<Dict>();
    if (!cidfont) return;
    const bool type2 = name_is(*cidfont, "Subtype", "CIDFontType2");
    if (!type2 && !name_is(*cidfont, "Subtype", "CIDFontType0")) continue;
    const std::string label = display_name(*cidfont, c.name);
    auto descriptor = run_resolved<Dict>(c.run, *cidfont, "FontDescriptor", xref);
    if (!descriptor) continue;
    const bool ended = type2 ? check_cidfont_type2_widths(c, *cidfont, *descriptor, label)
                             : check_cidfont_type0_widths(c, *cidfont, *descriptor, label);
    if (ended) return;
  }
}

// The codes a Type 1 font paints on its page; none (every code compared)
// when the page's content shows nothing with it, as when only a form uses it.
std::optional<CodeSet> type1_painted_codes(const WidthsContext& c) {
  const auto& shown = page_codes_by_font(c.run, c.page_index);
  if (!shown || !shown->contains(std::string(c.name))) return std::nullopt;
  return rendered_codes_for_font(c);
}

void check_simple_widths(const WidthsContext& c) {
  const auto& xref = c.xref();
  if (!c.font.get<int32_t>("FirstChar") || !c.font.get<int32_t>("LastChar") ||
      !has_widths_array(c.run, c.font))
    return;
  auto descriptor = run_resolved<Dict>(c.run, c.font, "FontDescriptor", xref);
  if (!descriptor) return;
  // The first kind present decides; one that does not decode is not
  // replaced by the next.
  if (auto file2 = run_resolved<Stream>(c.run, *descriptor, "FontFile2", xref)) {
    if (c.run.decode(*file2)) check_truetype_simple_widths(c, *descriptor);
    return;
  }
  if (auto file = run_resolved<Stream>(c.run, *descriptor, "FontFile", xref)) {
    auto program = type1_program(c.run, *descriptor, *file);
    auto widths = read_simple_widths(c.font, *descriptor);
    if (!program || !widths) return;
    check_type1_simple_widths(*program, type1_code_names(c.run, c.font),
                              {c.name, widths->first_char, widths->last_char, widths->widths,
                               widths->missing_width, c.page_index, type1_painted_codes(c)},
                              c.run.issues());
    return;
  }
  if (auto file3 = run_resolved<Stream>(c.run, *descriptor, "FontFile3", xref)) {
    if (c.run.decode(*file3)) check_cff_simple_widths(c, *descriptor);
  }
}

}  // namespace

const pdf_syntax::XRef& WidthsContext::xref() const { return run.pdf().xref(); }

void WidthsContext::error(std::string_view rule, std::string message) const {
  error_at(run.issues(), rule, std::move(message), location());
}

std::optional<CodeSet> rendered_codes_for_font(const WidthsContext& c) {
  const auto& codes = page_painted_codes_by_font(c.run, c.page_index);
  if (!codes) return std::nullopt;
  auto found = codes->find(std::string(c.name));
  return found == codes->end() ? CodeSet{} : found->second;
}

void check_font_program_widths(RunContext& run) {
  Issues& issues = run.issues();
  for_each_font(run, [&](const FontVisit& v) {
    const size_t before = issues.size();
    WidthsContext c{run, v.name, v.font, v.page_index};
    if (name_is(v.font, "Subtype", "Type0"))
      check_composite_widths(c);
    else if (name_is(v.font, "Subtype", "Type3"))
      check_type3_widths(c);
    else
      check_simple_widths(c);
    // Widths must agree for the glyphs used for rendering, at every part:
    // text in rendering mode 3 draws none. Asked only of a font with
    // findings, as it reads the page's text again.
    if (issues.size() > before && font_shown_only_invisible(run, v.page_index, v.name))
      issues.erase(issues.begin() + static_cast<std::ptrdiff_t>(before), issues.end());
  });
}

}  // namespace pdf_compliance::check
