// Unicode values a ToUnicode CMap may not map to: surrogates, 0, FEFF, FFFE,
// FFFF, the Private Use Area at the accessible levels, and (part 4) the C0
// controls other than tab, line feed and carriage return.
#include <fmt/format.h>

#include <algorithm>
#include <string>
#include <unordered_set>

#include "pdf-compliance/core/bytes.hpp"
#include "pdf-compliance/core/run_context.hpp"
#include "pdf-compliance/core/text.hpp"
#include "pdf-compliance/font/checks.hpp"
#include "pdf-compliance/font/tounicode.hpp"
#include "pdf-compliance/font/walker.hpp"
#include "pdf-syntax/filter/dispatch.hpp"

namespace pdf_compliance::check {

using pdf_syntax::Dict;
using pdf_syntax::Stream;

namespace {

bool pua_allowed(PdfALevel l) {
  return l != PdfALevel::A1a && l != PdfALevel::A2a && l != PdfALevel::A3a;
}

bool unicode_required(PdfALevel l) {
  return l == PdfALevel::A2u || l == PdfALevel::A3u || part_of(l) == 4;
}

// start + (high - low), held to 32 bits; start alone when high < low.
uint32_t range_end(uint32_t low, uint32_t high, uint32_t start) {
  if (high < low) return start;
  return static_cast<uint32_t>(std::min<uint64_t>(uint64_t{start} + (high - low), 0xFFFFFFFFu));
}

// The value test: at most one finding for `v`; true when it made one.
bool test_value(Issues& issues, const FontVisit& f, uint32_t v, bool pua_ok) {
  auto report = [&](std::string_view rule, std::string message) {
    error_at(issues, rule, std::move(message), f.location());
    return true;
  };
  if (v > 0xFFFF && (v >> 16) >= 0xD800 && (v >> 16) <= 0xDFFF)
    return report("6.2.11.7.3",
                  fmt::format("Font {} ToUnicode CMap contains surrogate pair encoding (U+{:08X}) "
                              "which is forbidden",
                              f.name, v));
  if (v >= 0xD800 && v <= 0xDFFF)
    return report("6.2.11.7.3",
                  fmt::format("Font {} ToUnicode CMap contains surrogate U+{:04X}", f.name, v));
  if (!pua_ok && v >= 0xE000 && v <= 0xF8FF)
    return report("6.2.11.7.3",
                  fmt::format("Font {} ToUnicode CMap maps to PUA U+{:04X}", f.name, v));
  if (v == 0 || v == 0xFEFF || v == 0xFFFE || v == 0xFFFF)
    return report(v == 0xFFFF ? "6.2.11.7.3" : "6.2.11.7.2",
                  fmt::format("Font {} ToUnicode CMap contains forbidden U+{:04X}", f.name, v));
  return false;
}

bool forbidden(uint32_t v, bool pua_ok) {
  return v == 0 || v == 0xFEFF || v == 0xFFFE || v == 0xFFFF || (v >= 0xD800 && v <= 0xDFFF) ||
         (v > 0xFFFF && (v >> 16) >= 0xD800 && (v >> 16) <= 0xDFFF) ||
         (!pua_ok && v >= 0xE000 && v <= 0xF8FF);
}

// The first forbidden value a line of an orphan CMap maps to.
std::optional<uint32_t> orphan_finding(const BfLine& l, bool pua_ok) {
  const size_t at = l.kind == BfKind::Char ? 1 : 2;
  if (l.values.size() <= at) return std::nullopt;
  const uint32_t x = l.values[at];
  const uint32_t e = l.kind == BfKind::Range ? range_end(l.values[0], l.values[1], x) : x;
  if (x != e) {
    if (x < 0xFEFF && e >= 0xFF00) return 0xFEFF;
    if (x < 0xFFFE && e >= 0xFFFF) return 0xFFFE;
    if (x < 0xDFFF && e >= 0xD801) return std::max<uint32_t>(x, 0xD801);
    if (!pua_ok && x < 0xF8FF && e >= 0xE001) return std::max<uint32_t>(x, 0xE001);
    if (x < 0xFFFF && e >= 0x10000) return 0xFFFF;
  }
  if (forbidden(x, pua_ok)) return x;
  if (forbidden(e, pua_ok)) return e;
  return std::nullopt;
}

// Image samples are no CMap: such streams are never decoded to look.
bool image_stream(const Stream& s) {
  if (name_is(s.dict(), "Subtype", "Image")) return true;
  return std::ranges::any_of(s.filters(), [](pdf_syntax::Filter f) {
    using enum pdf_syntax::Filter;
    return f == DctDecode || f == JpxDecode || f == Jbig2Decode || f == CcittFaxDecode;
  });
}

DecodedBytes tounicode_bytes(RunContext& run, const Dict& font) {
  auto s = run_resolved<Stream>(run, font, "ToUnicode", run.pdf().xref());
  return s ? run.decode(*s) : nullptr;
}

}  // namespace

void check_tounicode_values(RunContext& run, PdfALevel level) {
  auto& issues = run.issues();
  const bool pua_ok = pua_allowed(level);
  const bool unicode = unicode_required(level);
  std::vector<DecodedBytes> kept;
  std::unordered_set<std::string_view> examined;
  for_each_font(run, [&](const FontVisit& f) {
    DecodedBytes data = tounicode_bytes(run, f.font);
    if (!data) return;
    if (examined.insert(text::view(*data)).second) kept.push_back(data);
    if (!unicode && name_is(f.font, "Subtype", "Type0")) return;
    read_tounicode_values(text::lossy(*data), [&](const BfLine& l) {
      const auto& v = l.values;
      if (l.kind == BfKind::Char) {
        for (size_t i = 1; i < v.size(); i += 2)
          if (test_value(issues, f, v[i], pua_ok)) return false;
        return true;
      }
      if (v.size() < 3) return true;
      const uint32_t start = v[2], end = range_end(v[0], v[1], start);
      auto within = [&](uint32_t x) { return start <= x && x <= end; };
      std::vector<uint32_t> probes;
      if (start == 0) probes.push_back(0);
      if (within(0xFEFF)) probes.push_back(0xFEFF);
      if (within(0xFFFE)) probes.push_back(0xFFFE);
      if (start <= 0xDFFF && end >= 0xD800) probes.push_back(std::max<uint32_t>(start, 0xD800));
      if (!pua_ok && start <= 0xF8FF && end >= 0xE000)
        probes.push_back(std::max<uint32_t>(start, 0xE000));
      if (within(0xFFFF)) probes.push_back(0xFFFF);
      probes.push_back(start);
      probes.push_back(end);
      return std::ranges::none_of(probes,
                                  [&](uint32_t p) { return test_value(issues, f, p, pua_ok); });
    });
  });

  // CMaps no font of the walk names (reached through usecmap, or orphans):
  // one finding for all of them.
  auto test = [&](const pdf_syntax::Object& o) {
    const Stream* s = o.as_stream();
    if (!s || image_stream(*s)) return false;
    DecodedBytes data = run.decode(*s);
    if (!data || examined.contains(text::view(*data))) return false;
    // Most streams are no CMap: look for the block keyword before copying.
    if (!bytes::contains(*data, "beginbf")) return false;
    const std::string content = text::lossy(*data);
    if (content.find("beginbfchar") == std::string::npos &&
        content.find("beginbfrange") == std::string::npos)
      return false;
    std::optional<uint32_t> found;
    read_tounicode_values(content, [&](const BfLine& l) {
      found = orphan_finding(l, pua_ok);
      return !found;
    });
    if (!found) return false;
    const uint32_t v = *found;
    error(issues, v == 0 || v == 0xFEFF || v == 0xFFFE ? "6.2.11.7.2" : "6.2.11.7.3",
          fmt::format("ToUnicode CMap (via UseCMap chain) contains forbidden mapping to U+{:04X}",
                      v));
    return true;
  };
  if (run.objects().filled) {
    for (const auto& o : run.objects().objects)
      if (test(o)) return;
  } else {
    auto it = run.pdf().objects();
    while (auto o = it.next())
      if (test(*o)) return;
  }
}

void check_tounicode_c0_forbidden(RunContext& run) {
  auto& issues = run.issues();
  for_each_font(run, [&](const FontVisit& f) {
    DecodedBytes data = tounicode_bytes(run, f.font);
    if (!data) return;
    read_tounicode_values(text::lossy(*data), [&](const BfLine& l) {
      const size_t at = l.kind == BfKind::Char ? 1 : 2;
      if (l.values.size() <= at) return true;
      const uint32_t v = l.values[at];
      const bool c0 =
          (v >= 0x01 && v <= 0x08) || v == 0x0B || v == 0x0C || (v >= 0x0E && v <= 0x1F);
      if (!c0) return true;
      error_at(issues, "6.2.10.9",
               fmt::format("Font {} ToUnicode maps to forbidden C0 codepoint U+{:04X}", f.name, v),
               f.location());
      return false;
    });
  });
}

}  // namespace pdf_compliance::check
