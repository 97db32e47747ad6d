// Unicode values a ToUnicode CMap may not map to: lone or mismatched
// surrogates, 0, FEFF, FFFE, FFFF, and (part 4) the C0 controls other than
// tab, line feed and carriage return in the text shown. At the accessible
// levels of parts 2 and 3 a Private Use Area value is allowed where the text
// showing it carries /ActualText (ISO 19005-2 6.2.11.7.3).
#include <fmt/format.h>

#include <algorithm>
#include <string>
#include <unordered_set>

#include "pdf-compliance/core/bytes.hpp"
#include "pdf-compliance/core/run_context.hpp"
#include "pdf-compliance/core/text.hpp"
#include "pdf-compliance/font/actual_text.hpp"
#include "pdf-compliance/font/checks.hpp"
#include "pdf-compliance/font/page_text.hpp"
#include "pdf-compliance/font/tokens.hpp"
#include "pdf-compliance/font/tounicode.hpp"
#include "pdf-compliance/font/walker.hpp"
#include "pdf-syntax/filter/dispatch.hpp"

namespace pdf_compliance::check {

using pdf_syntax::Dict;
using pdf_syntax::Stream;

namespace {

// ISO 19005-1 sets no rule on the Private Use Area.
bool pua_allowed(PdfALevel l) { return l != PdfALevel::A2a && l != PdfALevel::A3a; }

// A destination written as one UTF-16BE surrogate pair (ISO 32000-1 9.10.3:
// ToUnicode values are UTF-16BE) as its code point; none for any other value.
std::optional<uint32_t> surrogate_pair(uint32_t v) {
  const uint32_t high = v >> 16, low = v & 0xFFFF;
  if (high < 0xD800 || high > 0xDBFF || low < 0xDC00 || low > 0xDFFF) return std::nullopt;
  return 0x10000 + ((high - 0xD800) << 10) + (low - 0xDC00);
}

bool is_pua(uint32_t cp) { return (cp >= 0xE000 && cp <= 0xF8FF) || cp >= 0xF0000; }

bool unicode_required(PdfALevel l) {
  return l == PdfALevel::A2u || l == PdfALevel::A3u || part_of(l) == 4;
}

// start + (high - low), held to 32 bits; start alone when high < low.
uint32_t range_end(uint32_t low, uint32_t high, uint32_t start) {
  if (high < low) return start;
  return static_cast<uint32_t>(std::min<uint64_t>(uint64_t{start} + (high - low), 0xFFFFFFFFu));
}

// The value test: at most one finding for `v`; true when it made one. A
// Private Use Area value is not judged here.
bool test_value(Issues& issues, const FontVisit& f, uint32_t v) {
  auto report = [&](std::string_view rule, std::string message) {
    error_at(issues, rule, std::move(message), f.location());
    return true;
  };
  if (v > 0xFFFF && (v >> 16) >= 0xD800 && (v >> 16) <= 0xDFFF && !surrogate_pair(v))
    return report("6.2.11.7.3",
                  fmt::format("Font {} ToUnicode CMap contains surrogate pair encoding (U+{:08X}) "
                              "which is forbidden",
                              f.name, v));
  if (v >= 0xD800 && v <= 0xDFFF)
    return report("6.2.11.7.3",
                  fmt::format("Font {} ToUnicode CMap contains surrogate U+{:04X}", f.name, v));
  if (v == 0 || v == 0xFEFF || v == 0xFFFE || v == 0xFFFF)
    return report(v == 0xFFFF ? "6.2.11.7.3" : "6.2.11.7.2",
                  fmt::format("Font {} ToUnicode CMap contains forbidden U+{:04X}", f.name, v));
  return false;
}

// The source codes a font's CMap maps into the Private Use Area, and the
// first such value for the message.
struct PuaCodes {
  SourceCodes codes;
  uint32_t first_value = 0;
  void add(uint32_t low, uint32_t high, uint32_t value) {
    if (codes.empty()) first_value = value;
    codes.add(low, high);
  }
};

// Tokens the per-font walks over a page's text may read in one run: each
// font with a doubtful mapping walks its page once, and a page of many such
// fonts would otherwise be read over and over. Past it a page counts as
// unreadable.
constexpr size_t kShownWalkTokens = 50'000'000;
struct ShownWalkBudget {
  size_t left = kShownWalkTokens;
};

// The page whose tokens the run's token buffer holds, for one check's walk
// (nothing else tokenizes between its visits).
struct TokenizedPage {
  std::optional<size_t> page;
};

// The tokens of the visit's page, tokenized once for consecutive visits of
// one page; null when the content cannot be read or the budget is spent.
const Tokens* visit_tokens(RunContext& run, const FontVisit& f, TokenizedPage& last) {
  DecodedBytes content = run.page_content(f.page_index);
  if (!content || content->size() > kMaxTokenizedContent) return nullptr;
  const Tokens& tokens =
      last.page == f.page_index ? page_token_buffer(run) : page_tokens(run, f.page_index, *content);
  last.page = f.page_index;
  auto& budget = run.extension<ShownWalkBudget>();
  if (tokens.size() > budget.left) return nullptr;
  budget.left -= tokens.size();
  return &tokens;
}

// Whether the page shows one of `pua` with the font outside /ActualText; true
// as well when the page's content cannot be read.
bool pua_shown_bare(RunContext& run, const FontVisit& f, const SourceCodes& pua,
                    TokenizedPage& last) {
  const Tokens* read = visit_tokens(run, f, last);
  if (!read) return true;
  const Tokens& tokens = *read;
  const bool composite = name_is(f.font, "Subtype", "Type0");
  return for_each_code_without_actual_text(run, f.page_index, tokens, f.name, composite,
                                           [&](uint32_t code) { return pua.contains(code); });
}

bool forbidden(uint32_t v, bool pua_ok) {
  return v == 0 || v == 0xFEFF || v == 0xFFFE || v == 0xFFFF || (v >= 0xD800 && v <= 0xDFFF) ||
         (v > 0xFFFF && (v >> 16) >= 0xD800 && (v >> 16) <= 0xDFFF && !surrogate_pair(v)) ||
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
  TokenizedPage tokenized;
  for_each_font(run, [&](const FontVisit& f) {
    DecodedBytes data = tounicode_bytes(run, f.font);
    if (!data) return;
    if (examined.insert(text::view(*data)).second) kept.push_back(data);
    if (!unicode && name_is(f.font, "Subtype", "Type0")) return;
    PuaCodes pua;
    read_tounicode_values(text::lossy(*data), [&](const BfLine& l) {
      const auto& v = l.values;
      if (l.kind == BfKind::Char) {
        for (size_t i = 1; i < v.size(); i += 2) {
          if (test_value(issues, f, v[i])) return false;
          const auto pair = surrogate_pair(v[i]);
          if (!pua_ok && is_pua(pair.value_or(v[i]))) pua.add(v[i - 1], v[i - 1], v[i]);
        }
        return true;
      }
      if (v.size() < 3) return true;
      const uint32_t start = v[2], end = range_end(v[0], v[1], start);
      auto within = [&](uint32_t x) { return start <= x && x <= end; };
      std::vector<uint32_t> probes;
      if (start == 0) probes.push_back(0);
      if (within(0xFEFF)) probes.push_back(0xFEFF);
      if (within(0xFFFE)) probes.push_back(0xFFFE);
      if (start <= 0xDFFF && end >= 0xD800 && !surrogate_pair(start))
        probes.push_back(std::max<uint32_t>(start, 0xD800));
      if (within(0xFFFF)) probes.push_back(0xFFFF);
      probes.push_back(start);
      probes.push_back(end);
      if (std::ranges::any_of(probes, [&](uint32_t p) { return test_value(issues, f, p); }))
        return false;
      if (pua_ok || v[1] < v[0]) return true;
      if (const auto pair = surrogate_pair(start); pair && is_pua(*pair)) {
        pua.add(v[0], v[0], start);  // the pair's low half steps through the range
      } else if (start <= 0xF8FF && end >= 0xE000) {
        const uint32_t from = std::max<uint32_t>(start, 0xE000);
        const uint32_t to = std::min<uint32_t>(end, 0xF8FF);
        pua.add(v[0] + (from - start), v[0] + (to - start), from);
      }
      return true;
    });
    if (pua.codes.empty()) return;
    pua.codes.finish();
    if (pua_shown_bare(run, f, pua.codes, tokenized))
      error_at(issues, "6.2.11.7.3",
               fmt::format("Font {} ToUnicode CMap maps to PUA U+{:04X}", f.name, pua.first_value),
               f.location());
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
      found = orphan_finding(l, /*pua_ok=*/true);  // no text shows an orphan's values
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

namespace {

bool is_c0(uint32_t v) {
  return (v >= 0x01 && v <= 0x08) || v == 0x0B || v == 0x0C || (v >= 0x0E && v <= 0x1F);
}

// Stops at the first code shown with the font named `font` that `codes`
// holds.
struct ShownCodeWalk final : TextOperandVisitor {
  const Tokens& tokens;
  std::string_view font_name;
  bool composite;
  const SourceCodes& codes;
  bool current = false;
  std::optional<uint32_t> found;

  ShownCodeWalk(const Tokens& t, std::string_view name, bool comp, const SourceCodes& c)
      : tokens(t), font_name(name), composite(comp), codes(c) {}
  void font(size_t, Token name) override {
    current = name.size() > 1 && name.front() == '/' && name.substr(1) == font_name;
  }
  bool wants_operands() const override { return current; }
  bool test(Token t) {
    if (!is_literal_string(t) && !is_hex_string(t)) return true;
    for (uint32_t code : extract_cids_from_token(t, !composite))
      if (codes.contains(code)) {
        found = code;
        return false;
      }
    return true;
  }
  bool show(size_t, Token operand) override { return test(operand); }
  bool show_array(size_t i, size_t first) override {
    for (size_t k = first; k < i; ++k)
      if (!test(tokens[k])) return false;
    return true;
  }
};

}  // namespace

// A code mapped to a C0 control matters where text shows it: a CMap may map
// codes the font never draws.
void check_tounicode_c0_forbidden(RunContext& run) {
  auto& issues = run.issues();
  TokenizedPage tokenized;
  for_each_font(run, [&](const FontVisit& f) {
    DecodedBytes data = tounicode_bytes(run, f.font);
    if (!data) return;
    SourceCodes c0;
    std::optional<uint32_t> first_value;
    read_tounicode_values(text::lossy(*data), [&](const BfLine& l) {
      const auto& v = l.values;
      if (l.kind == BfKind::Char) {
        for (size_t i = 1; i < v.size(); i += 2)
          if (is_c0(v[i])) c0.add(v[i - 1], v[i - 1]), first_value = first_value.value_or(v[i]);
      } else if (v.size() >= 3 && v[1] >= v[0]) {
        // The destinations start, start + 1, ...: at most 31 of them are C0.
        for (uint32_t k = 0; k <= std::min<uint32_t>(v[1] - v[0], 0x20); ++k)
          if (v[2] + k >= v[2] && is_c0(v[2] + k))
            c0.add(v[0] + k, v[0] + k), first_value = first_value.value_or(v[2] + k);
      }
      return true;
    });
    if (c0.empty()) return;
    c0.finish();
    std::optional<uint32_t> shown = first_value;  // when the page cannot be read
    if (const Tokens* tokens = visit_tokens(run, f, tokenized)) {
      ShownCodeWalk walk(*tokens, f.name, name_is(f.font, "Subtype", "Type0"), c0);
      walk_text_operands(*tokens, walk);
      shown = walk.found ? first_value : std::nullopt;
    }
    if (!shown) return;
    error_at(
        issues, "6.2.10.9",
        fmt::format("Font {} ToUnicode maps to forbidden C0 codepoint U+{:04X}", f.name, *shown),
        f.location());
  });
}

}  // namespace pdf_compliance::check
