// Every CID a page's content shows with a subset composite font must be
// marked in that font's /CIDSet. The page's own fonts and content only.
#include <fmt/format.h>

#include <map>
#include <set>
#include <string>

#include "pdf-compliance/core/run_context.hpp"
#include "pdf-compliance/core/text.hpp"
#include "pdf-compliance/font/checks.hpp"
#include "pdf-compliance/font/cidset.hpp"
#include "pdf-compliance/font/page_text.hpp"
#include "pdf-compliance/font/tokens.hpp"
#include "pdf-compliance/font/walker.hpp"

namespace pdf_compliance::check {

using pdf_syntax::Dict;
using pdf_syntax::Name;
using pdf_syntax::Stream;

namespace {

struct PageFonts {
  std::set<std::string, std::less<>> one_byte;
  std::map<std::string, DecodedBytes, std::less<>> cidsets;
};

// Whether the font's codes are one byte long: a one-byte identity CMap by
// name, or an embedded CMap whose name says so.
bool one_byte_codes(const Dict& font, const pdf_syntax::XRef& xref) {
  if (auto name = font.get<Name>("Encoding"))
    return *name == "OneByteIdentityH" || *name == "OneByteIdentityV";
  auto ref = font.get_ref("Encoding");
  auto cmap = ref ? xref.get<Stream>(ref->id()) : std::nullopt;
  auto name = cmap ? cmap->dict().get<Name>("CMapName") : std::nullopt;
  return name && (name->bytes_text().starts_with("OneByte") || *name == "1-byte");
}

// The non-empty CIDSet of the first subset descendant that has one.
DecodedBytes subset_cidset(RunContext& run, const std::vector<Dict>& descendants) {
  const auto& xref = run.pdf().xref();
  for (const Dict& d : descendants) {
    auto base = d.get<Name>("BaseFont");
    if (!base) return nullptr;
    if (!text::is_utf8(base->as_bytes()) || !is_subset_name(base->bytes_text())) continue;
    auto descriptor = get_resolved<Dict>(d, "FontDescriptor", xref);
    auto cidset = descriptor ? get_resolved<Stream>(*descriptor, "CIDSet", xref) : std::nullopt;
    DecodedBytes bits = cidset ? run.decode(*cidset) : nullptr;
    if (!bits) return nullptr;
    if (!all_zero(*bits)) return bits;
  }
  return nullptr;
}

// The walk over one page's tokens; stops at the first absent CID.
class Coverage final : public TextOperandVisitor {
 public:
  Coverage(const Tokens& tokens, const PageFonts& fonts) : tokens_(tokens), fonts_(fonts) {}

  std::optional<uint32_t> absent;

  void font(size_t, Token f) override {
    if (f.starts_with('/')) f.remove_prefix(1);
    auto it = fonts_.cidsets.find(f);
    current_ = it == fonts_.cidsets.end() ? nullptr : it->second.get();
    one_byte_ = fonts_.one_byte.contains(f);
  }
  bool wants_operands() const override { return current_ != nullptr; }
  bool show(size_t, Token operand) override {
    absent = first_absent(operand);
    return !absent;
  }
  // The array's strings are tested last to first: the finding is the first
  // absent CID of the last string that has one. Strings an earlier "TJ" of
  // the same array start tested against the same CIDSet are not tested again.
  bool show_array(size_t i, size_t first) override {
    Progress& p = progress_[{current_, one_byte_}];
    if (p.start != first || p.tested < first) p = Progress{first, first, std::nullopt};
    for (size_t k = p.tested; k < i; ++k) {
      Token t = tokens_[k];
      if (t.empty() || (t.front() != '(' && t.front() != '<')) continue;
      if (auto cid = first_absent(t)) p.last_absent = cid;
    }
    p.tested = i;
    absent = p.last_absent;
    return !absent;
  }

 private:
  struct Progress {
    size_t start = 0, tested = 0;
    std::optional<uint32_t> last_absent;
  };

  std::optional<uint32_t> first_absent(Token t) const {
    for (uint32_t cid : extract_cids_from_token(t, one_byte_))
      if (cid != 0 && !cidset_has(*current_, cid)) return cid;
    return std::nullopt;
  }

  const Tokens& tokens_;
  const PageFonts& fonts_;
  const DecodedData* current_ = nullptr;
  bool one_byte_ = false;
  std::map<std::pair<const DecodedData*, bool>, Progress> progress_;
};

}  // namespace

void check_cidset_content_coverage(RunContext& run, uint8_t part) {
  auto& issues = run.issues();
  const auto& xref = run.pdf().xref();
  const std::string_view rule = part == 1 ? "6.3.5" : "6.2.11.4.1";
  const bool twice = part == 2 || part == 3;
  const auto& pages = run.pdf().pages();
  WalkState walk;
  WalkBudget& budget = walk.budget;
  const size_t n = std::min(pages.len(), kFontWalkPages);
  for (size_t p = 0; p < n && !budget.spent(); ++p) {
    PageFonts fonts;
    const Dict& font_dict = pages.get(p).resources().fonts();
    for (const FontEntry& e : font_entries(font_dict, xref, walk)) {
      if (!name_is(e.font, "Subtype", "Type0")) continue;
      const std::string key(e.key.bytes_text());
      if (one_byte_codes(e.font, xref)) fonts.one_byte.insert(key);
      FontVisit visit{key, e.key, e.font, p, walk};
      if (DecodedBytes bits = subset_cidset(run, visit.descendants())) fonts.cidsets[key] = bits;
    }
    if (fonts.cidsets.empty()) continue;
    DecodedBytes content = run.page_content(p);
    if (!content || content->size() > kMaxTokenizedContent) continue;
    const Tokens& tokens = page_tokens(run, p, *content);
    Coverage coverage(tokens, fonts);
    walk_text_operands(tokens, coverage);
    if (!coverage.absent) continue;
    const std::string message =
        fmt::format("CID 0x{:04X} used in content stream but absent from CIDSet", *coverage.absent);
    const std::string location = fmt::format("page {}", p + 1);
    error_at(issues, rule, message, location);
    if (twice) error_at(issues, "6.2.11.8", message, location);
  }
}

}  // namespace pdf_compliance::check
