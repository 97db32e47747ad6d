// Subset Type 1 fonts must define every glyph the page shows with them: the
// glyphs of the embedded CFF program when it names any, else the CharSet.
// The page's own fonts and content only; at most one finding a page.
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "pdf-compliance/core/run_context.hpp"
#include "pdf-compliance/core/text.hpp"
#include "pdf-compliance/font/checks.hpp"
#include "pdf-compliance/font/encodings.hpp"
#include "pdf-compliance/font/page_text.hpp"
#include "pdf-compliance/font/program.hpp"
#include "pdf-compliance/font/simple_fonts.hpp"
#include "pdf-compliance/font/tokens.hpp"
#include "pdf-compliance/font/type1_names.hpp"
#include "pdf-compliance/font/walker.hpp"

namespace pdf_compliance::check {

using pdf_syntax::Dict;
using pdf_syntax::Name;

namespace {

// Kept for every font of the walk: only the codes whose name is missing and
// those names, not the glyph list and 256 names a font.
struct Coverage {
  CodeSet undefined;               // the code has a glyph name that is not among the glyphs
  std::string names;               // those names end to end, by code
  std::array<uint32_t, 257> at{};  // code k's name is [at[k], at[k + 1]) of names
  std::string_view missing(uint8_t code) const {
    return std::string_view(names).substr(at[code], at[code + 1] - at[code]);
  }
};
using CoveragePtr = std::shared_ptr<const Coverage>;

// The record of a font that takes part; null when it does not.
CoveragePtr build_coverage(RunContext& run, const Dict& font) {
  const auto& xref = run.pdf().xref();
  if (!name_is(font, "Subtype", "Type1") && !name_is(font, "Subtype", "MMType1")) return nullptr;
  auto base = font.get<Name>("BaseFont");
  if (!base) return nullptr;
  if (!text::is_utf8(base->as_bytes()) || !is_subset_name(base->bytes_text())) return nullptr;
  auto descriptor = run_resolved<Dict>(run, font, "FontDescriptor", xref);
  if (!descriptor) return nullptr;
  // The names view the program's or the CharSet's bytes, held to the end:
  // a font has hundreds of glyphs, each a string of its own otherwise. A
  // sorted list answers the 256 codes' lookups with one allocation a font.
  std::vector<std::string_view> glyphs;
  const auto program = cff_program(run, *descriptor);
  if (program) {
    const auto& table = program->table;
    glyphs.reserve(table.number_of_glyphs());
    for (uint32_t gid = 1; gid < table.number_of_glyphs(); ++gid)
      if (auto name = table.glyph_name(static_cast<uint16_t>(gid)); name && *name != ".notdef")
        glyphs.push_back(*name);
  }
  std::optional<pdf_syntax::String> charset;
  if (glyphs.empty()) {
    charset = get_resolved<pdf_syntax::String>(*descriptor, "CharSet", xref);
    if (!charset || charset->as_bytes().empty()) return nullptr;
    const auto names = charset_names(charset->as_bytes());
    glyphs.assign(names.begin(), names.end());
  }
  std::sort(glyphs.begin(), glyphs.end());
  // Empty where the code has no glyph name, or the name cannot be told.
  const CodeNames names = type1_code_names(run, font).names;
  CodeSet undefined;
  for (int code = 0; code < 256; ++code)
    undefined[code] = !names[code].empty() && !std::binary_search(glyphs.begin(), glyphs.end(),
                                                                  std::string_view(names[code]));
  // Most fonts define every code they name: they share one record.
  static const CoveragePtr kComplete = std::make_shared<const Coverage>();
  if (undefined.none()) return kComplete;
  auto c = std::make_shared<Coverage>();
  c->undefined = undefined;
  for (int code = 0; code < 256; ++code) {
    c->at[code] = static_cast<uint32_t>(c->names.size());
    if (undefined[code]) c->names += names[code];
  }
  c->at[256] = static_cast<uint32_t>(c->names.size());
  return c;
}

using PageFonts = std::unordered_map<std::string, CoveragePtr>;

// The walk over one page's tokens; stops at the first glyph not defined.
class Scan final : public TextOperandVisitor {
 public:
  Scan(const Tokens& tokens, const PageFonts& fonts) : tokens_(tokens), fonts_(fonts) {}
  std::optional<std::string> finding;

  void font(size_t, Token f) override {
    // The same few fonts are selected over and over: the last lookup is kept.
    if (f == last_font_) {
      current_ = last_current_;
      return;
    }
    current_ = nullptr;
    if (!f.empty() && f.front() == '/')
      if (auto it = fonts_.find(std::string(f.substr(1))); it != fonts_.end())
        current_ = it->second.get();
    last_font_ = f;
    last_current_ = current_;
  }
  bool wants_operands() const override { return current_ != nullptr; }
  bool show(size_t, Token operand) override { return !examine(operand); }
  bool show_array(size_t i, size_t first) override {
    // Tokens an earlier "TJ" of the same array start examined gave nothing.
    auto& [start, done] = progress_[current_];
    const size_t from = start == first ? std::max(first, done) : first;
    start = first;
    done = i;
    for (size_t k = i; k > from; --k)
      if (examine(tokens_[k - 1])) return false;
    return true;
  }

 private:
  bool examine(Token t) {
    return any_simple_code(t, [&](uint8_t code) {
      if (code == 0 || !current_->undefined[code]) return false;
      finding = std::string(current_->missing(code));
      return true;
    });
  }

  const Tokens& tokens_;
  const PageFonts& fonts_;
  const Coverage* current_ = nullptr;
  std::optional<Token> last_font_;  // the last "Tf" operand looked up
  const Coverage* last_current_ = nullptr;
  std::unordered_map<const Coverage*, std::pair<size_t, size_t>> progress_;
};

}  // namespace

void check_type1_charset_coverage(RunContext& run) {
  const auto& xref = run.pdf().xref();
  const auto& pages = run.pdf().pages();
  std::unordered_map<pdf_syntax::ObjectIdentifier, CoveragePtr, pdf_syntax::ObjectIdentifierHash>
      by_object;
  WalkBudget budget;
  const size_t n = std::min(pages.len(), kFontWalkPages);
  for (size_t p = 0; p < n && !budget.spent(); ++p) {
    PageFonts fonts;
    auto entries = pages.get(p).resources().fonts().entries();
    while (auto entry = entries.next()) {
      if (!budget.spend()) break;
      const auto& [key, value] = *entry;
      CoveragePtr record;
      if (const auto* ref = value.as_ref()) {
        auto it = by_object.find(ref->id());
        if (it == by_object.end()) {
          auto font = xref.get<Dict>(ref->id());
          it = by_object.emplace(ref->id(), font ? build_coverage(run, *font) : nullptr).first;
        }
        record = it->second;
      } else if (const auto* font = value.as_direct()->as_dict()) {
        record = build_coverage(run, *font);
      }
      if (record) fonts[std::string(key.bytes_text())] = record;
    }
    if (fonts.empty()) continue;
    DecodedBytes content = run.page_content(p);
    if (!content || content->size() > kMaxTokenizedContent) continue;
    // One walk over the tokens for the scan and the codes page_tokens keeps.
    Scan scan(page_token_buffer(run), fonts);
    page_tokens(run, p, *content, &scan);
    if (scan.finding)
      error_at(run.issues(), "6.2.11.4.1",
               fmt::format("Content renders '/{}' which is not defined in the embedded Type1 "
                           "subset font (not in /CharSet)",
                           *scan.finding),
               fmt::format("page {}", p + 1));
  }
}

}  // namespace pdf_compliance::check
