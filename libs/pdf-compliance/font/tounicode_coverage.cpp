// PDF/A-4 (6.2.10.7) wants every glyph the text references mapped to Unicode:
// the codes a page shows with a simple TrueType font that have a glyph, and
// the CIDs a page shows with a composite font. A code the font could draw but
// no text shows needs no mapping.
#include <fmt/format.h>

#include <array>

#include "pdf-compliance/core/run_context.hpp"
#include "pdf-compliance/core/text.hpp"
#include "pdf-compliance/font/checks.hpp"
#include "pdf-compliance/font/encodings.hpp"
#include "pdf-compliance/font/page_text.hpp"
#include "pdf-compliance/font/tokens.hpp"
#include "pdf-compliance/font/tounicode.hpp"
#include "pdf-compliance/font/truetype_program.hpp"
#include "pdf-compliance/font/walker.hpp"

namespace pdf_compliance::check {

using pdf_syntax::Dict;
using pdf_syntax::Name;
using pdf_syntax::Stream;

namespace {

// A page's content from this size on is not read.
constexpr size_t kCoverageContentLimit = 1'000'001;

std::optional<SourceCodes> source_codes(RunContext& run, const Dict& font) {
  auto s = run_resolved<Stream>(run, font, "ToUnicode", run.pdf().xref());
  DecodedBytes data = s ? run.decode(*s) : nullptr;
  if (!data || !text::is_utf8(*data)) return std::nullopt;
  return parse_tounicode_source_codes(text::view(*data));
}

}  // namespace

std::optional<uint32_t> SourceCodes::first_absent(uint32_t from) const {
  auto it = std::upper_bound(ranges_.begin(), ranges_.end(), from,
                             [](uint32_t c, const auto& r) { return c < r.first; });
  if (it == ranges_.begin() || std::prev(it)->second < from) return from;
  const uint32_t high = std::prev(it)->second;
  if (high == UINT32_MAX) return std::nullopt;
  return high + 1;  // ranges are merged: the next one starts later still
}

void check_tounicode_glyph_coverage(RunContext& run, uint8_t part) {
  if (part != 4) return;
  auto& issues = run.issues();
  const auto& xref = run.pdf().xref();
  for_each_font(run, [&](const FontVisit& f) {
    if (!name_is(f.font, "Subtype", "TrueType")) return;
    auto first = f.font.get<int32_t>("FirstChar");
    auto last = f.font.get<int32_t>("LastChar");
    if (!first || !last) return;
    auto codes = source_codes(run, f.font);
    if (!codes) return;
    auto descriptor = get_resolved<Dict>(f.font, "FontDescriptor", xref);
    auto program = descriptor ? truetype_program(run, *descriptor) : nullptr;
    if (!program || program->units_per_em() == 0) return;
    auto encoding = get_resolved<Name>(f.font, "Encoding", xref);
    std::optional<char32_t> (*to_char)(uint8_t) = nullptr;
    if (encoding && encoding->bytes_text() == "WinAnsiEncoding") to_char = winansi_code_to_char;
    if (encoding && encoding->bytes_text() == "MacRomanEncoding") to_char = macroman_code_to_char;
    if (!to_char) return;
    if (*first > *last || ((*first < 0) != (*last < 0))) return;
    // The codes the page's own content shows; every code when it cannot be
    // read (no content, or too long to tokenize).
    std::optional<CodeSet> shown_codes;
    if (const auto& by_font = page_codes_by_font(run, f.page_index)) {
      auto it = by_font->find(std::string(f.name));
      shown_codes = it == by_font->end() ? CodeSet{} : it->second;
      if (shown_codes->none()) return;
    }

    // Which low bytes draw a glyph with an advance, and their characters.
    std::array<std::optional<char32_t>, 256> drawn;
    for (unsigned b = 0; b < 256; ++b) {
      if (shown_codes && !(*shown_codes)[b]) continue;
      auto c = to_char(static_cast<uint8_t>(b));
      auto gid = c ? program->glyph_index(*c) : std::nullopt;
      if (!gid || *gid == 0) continue;
      auto adv = program->advance(*gid);
      if (adv && *adv != 0) drawn[b] = c;
    }
    // Both bounds have one sign, so their 32-bit forms keep the order. The
    // walk alternates between skipping a covered interval and skipping to
    // the next drawn low byte, so it ends after a few steps per interval.
    const uint32_t hi = static_cast<uint32_t>(*last);
    uint64_t code = static_cast<uint32_t>(*first);
    while (code <= hi) {
      auto absent = codes->first_absent(static_cast<uint32_t>(code));
      if (!absent || *absent > hi) return;
      code = *absent;
      const unsigned low = code & 0xFF;
      if (drawn[low]) {
        const auto shown = static_cast<uint64_t>(int64_t{static_cast<int32_t>(code)});
        const auto ch = static_cast<uint32_t>(*drawn[low]);
        error_at(issues, "6.2.10.7",
                 fmt::format("Font {} code {} (U+{:04X}) has valid glyph but no ToUnicode CMap "
                             "mapping",
                             f.name, shown, ch),
                 f.location());
        error_at(issues, "6.2.10.9",
                 fmt::format("Font {} code {} (U+{:04X}) not covered by ToUnicode CMap", f.name,
                             shown, ch),
                 f.location());
        return;
      }
      unsigned next = low + 1;
      while (next < 256 && !drawn[next]) ++next;
      code = (code & ~uint64_t{0xFF}) + next;  // past this block when next is 256
      if (next == 256) {
        unsigned b = 0;
        while (b < 256 && !drawn[b]) ++b;
        if (b == 256) return;
        code += b;
      }
    }
  });
}

std::optional<uint32_t> first_cid_not_in_tounicode(Token t, const SourceCodes& codes) {
  std::vector<uint32_t> cids;
  if (t.size() >= 3 && t.front() == '(' && t.back() == ')') {
    // Escapes undone first: read raw, "\000\003" would pair backslashes.
    std::vector<uint8_t> bytes = extract_simple_codes(t);
    for (size_t k = 0; k < bytes.size(); k += 2)
      cids.push_back(k + 1 < bytes.size() ? uint32_t{bytes[k]} << 8 | bytes[k + 1] : bytes[k]);
  } else if (t.size() >= 3 && t.front() == '<' && t.back() == '>') {
    cids = extract_cids_from_token(t, false);
  }
  if (cids.empty()) return std::nullopt;
  if (codes.empty()) return cids.front();
  for (uint32_t c : cids)
    if (!codes.contains(c)) return c;
  return std::nullopt;
}

namespace {

struct CoverageWalk : TextOperandVisitor {
  const std::map<std::string, SourceCodes, std::less<>>& fonts;
  const Tokens& tokens;
  const SourceCodes* current = nullptr;
  std::optional<uint32_t> found;

  CoverageWalk(const std::map<std::string, SourceCodes, std::less<>>& f, const Tokens& t)
      : fonts(f), tokens(t) {}

  void font(size_t, Token name) override {
    current = nullptr;
    if (name.empty() || name.front() != '/') return;
    if (auto it = fonts.find(name.substr(1)); it != fonts.end()) current = &it->second;
  }
  bool wants_operands() const override { return current != nullptr; }
  bool show(size_t, Token operand) override {
    found = first_cid_not_in_tounicode(operand, *current);
    return !found;
  }
  bool show_array(size_t i, size_t first) override {
    for (size_t k = i; k-- > first;)
      if ((found = first_cid_not_in_tounicode(tokens[k], *current))) return false;
    return true;
  }
};

}  // namespace

void check_type0_cid_tounicode_coverage(RunContext& run) {
  auto& issues = run.issues();
  const auto& xref = run.pdf().xref();
  const auto& pages = run.pdf().pages();
  for (size_t p = 0; p < pages.len(); ++p) {
    std::map<std::string, SourceCodes, std::less<>> fonts;
    const Dict& font_dict = pages.get(p).resources().fonts();
    auto entries = font_dict.entries();
    while (auto e = entries.next()) {
      auto font = get_resolved<Dict>(font_dict, e->first.bytes_text(), xref);
      if (!font || !name_is(*font, "Subtype", "Type0")) continue;
      if (auto codes = source_codes(run, *font))
        fonts.emplace(std::string(e->first.bytes_text()), std::move(*codes));
    }
    if (fonts.empty()) continue;
    DecodedBytes content = run.page_content(p);
    if (!content || content->size() >= kCoverageContentLimit) continue;
    const Tokens& tokens = page_tokens(run, p, *content);
    CoverageWalk walk(fonts, tokens);
    walk_text_operands(tokens, walk);
    if (walk.found)
      error_at(issues, "6.2.10.9",
               fmt::format("Type0 font CID 0x{:04X} not covered by ToUnicode", *walk.found),
               fmt::format("page {}", p + 1));
  }
}

}  // namespace pdf_compliance::check
