// The font-program width check's shared pieces: the context of one font met
// by the walk, the codes its page shows, and the TrueType and CFF
// comparisons it dispatches to.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>

#include "pdf-compliance/core/run_context.hpp"
#include "pdf-compliance/font/simple_fonts.hpp"
#include "pdf-compliance/font/tokens.hpp"
#include "pdf-syntax/object/object.hpp"

namespace pdf_compliance::check {

struct WidthsContext {
  RunContext& run;
  std::string_view name;  // resource name text
  const pdf_syntax::Dict& font;
  size_t page_index;
  // A composite font's CIDs its page paints; null when every CID is compared.
  const std::unordered_set<uint32_t>* painted_cids = nullptr;

  bool compares_cid(uint64_t cid) const {
    return !painted_cids || (cid <= UINT32_MAX && painted_cids->contains(uint32_t(cid)));
  }
  std::string location() const { return "page " + std::to_string(page_index + 1); }
  const pdf_syntax::XRef& xref() const;
  void error(std::string_view rule, std::string message) const;
};

// The one-byte codes the page's own content shows with the font; none when
// the page has no content or it is longer than 1,000,000 bytes (every code
// is then compared). Each page is tokenized once a run.
std::optional<CodeSet> rendered_codes_for_font(const WidthsContext& c);

// The simple font's /Widths against its /FontFile2 or /FontFile3 program.
void check_truetype_simple_widths(const WidthsContext& c, const pdf_syntax::Dict& descriptor);
void check_cff_simple_widths(const WidthsContext& c, const pdf_syntax::Dict& descriptor);
// A descendant's /W and /DW against its program; true when that gave an issue.
bool check_cidfont_type2_widths(const WidthsContext& c, const pdf_syntax::Dict& cidfont,
                                const pdf_syntax::Dict& descriptor, std::string_view label);
bool check_cidfont_type0_widths(const WidthsContext& c, const pdf_syntax::Dict& cidfont,
                                const pdf_syntax::Dict& descriptor, std::string_view label);

// The difference of two widths without overflow.
inline int64_t width_distance(int64_t a, int64_t b) { return a > b ? a - b : b - a; }

}  // namespace pdf_compliance::check
