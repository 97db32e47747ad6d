// Type 3 glyph procedures may use only the resources their font declares:
// every name selected by cs, CS, Tf, Do, gs or sh must be a key of the
// font's own /Resources (any of its six categories).
#include <fmt/format.h>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "pdf-compliance/core/run_context.hpp"
#include "pdf-compliance/core/text.hpp"
#include "pdf-compliance/font/checks.hpp"
#include "pdf-compliance/font/tokens.hpp"
#include "pdf-compliance/font/walker.hpp"

namespace pdf_compliance::check {

using pdf_syntax::Dict;
using pdf_syntax::Stream;

namespace {

std::optional<Dict> dict_or_ref(const Dict& d, std::string_view key, const pdf_syntax::XRef& xref) {
  return get_resolved<Dict>(d, key, xref);
}

// Pools the names of all categories into one set, so a name declared under Font also satisfies Do.
// A font without /Resources gives an empty set, and then each name its procedures select counts as
// undeclared. The transparent std::less lets a string_view be looked up without building a string.
std::set<std::string, std::less<>> declared_names(const Dict& font, const pdf_syntax::XRef& xref) {
  std::set<std::string, std::less<>> names;
  auto resources = dict_or_ref(font, "Resources", xref);
  if (!resources) return names;
  for (std::string_view category :
       {"ColorSpace", "Font", "XObject", "ExtGState", "Shading", "Pattern"}) {
    auto sub = resources->get<Dict>(category);
    if (!sub) continue;
    auto entries = sub->entries();
    while (auto e = entries.next()) names.emplace(e->first.bytes_text());
  }
  return names;
}

bool resource_operator(std::string_view w) {
  return w == "cs" || w == "CS" || w == "Tf" || w == "Do" || w == "gs" || w == "sh";
}

// The first undeclared name a procedure selects: "{name}|{operator}".
std::optional<std::pair<std::string, std::string>> first_undeclared(
    std::string_view content, const std::set<std::string, std::less<>>& declared) {
  // The words are views into `content` and are split at white space only, without reading strings
  // or other PDF syntax.
  std::vector<std::string_view> words;
  for (size_t i = 0; i < content.size();) {
    while (i < content.size() && is_pdf_white(static_cast<uint8_t>(content[i]))) ++i;
    size_t end = i;
    while (end < content.size() && !is_pdf_white(static_cast<uint8_t>(content[end]))) ++end;
    if (end > i) words.push_back(content.substr(i, end - i));
    i = end;
  }
  // Starts at the second word, because an operator needs an operand before it.
  for (size_t j = 1; j < words.size(); ++j) {
    if (!resource_operator(words[j])) continue;
    // Tf takes a size after the font name, so in "/F1 12 Tf" the name is two words back; for the
    // other operators it is the word just before.
    const size_t back = words[j] == "Tf" ? 2 : 1;
    if (j < back) continue;
    std::string_view operand = words[j - back];
    if (operand.empty() || operand.front() != '/') continue;
    std::string_view name = operand.substr(1);
    // Copied into strings, so the result does not depend on the content buffer.
    if (!declared.contains(name)) return std::pair(std::string(name), std::string(words[j]));
  }
  return std::nullopt;
}

// The findings of one Type 3 font, the same on every page that lists it.
using FontFindings = std::vector<std::string>;

// Adds at most one finding for each glyph procedure, the first undeclared name in it. Procedures
// that do not resolve to a stream or do not decode are passed over.
FontFindings examine_font(RunContext& run, const Dict& font, std::string_view font_name) {
  const auto& xref = run.pdf().xref();
  FontFindings out;
  auto procs = dict_or_ref(font, "CharProcs", xref);
  if (!procs) return out;
  const auto declared = declared_names(font, xref);
  auto entries = procs->entries();
  while (auto e = entries.next()) {
    auto proc = get_resolved<Stream>(*procs, e->first.bytes_text(), xref);
    DecodedBytes data = proc ? run.decode(*proc) : nullptr;
    if (!data) continue;
    // Kept in a local because first_undeclared works on views into it.
    const std::string content = text::lossy(*data);
    auto found = first_undeclared(content, declared);
    if (!found) continue;
    out.push_back(fmt::format(
        "Type3 font {} CharProc {}: resource /{} used via '{}' not declared in font /Resources "
        "(inherited from page \xe2\x80\x94 \xc2\xa7"
        "6.2.2 T2)",
        font_name, text::utf8_or(e->first.as_bytes()), found->first, found->second));
  }
  return out;
}

}  // namespace

// Visits the font resources of each page within a budget and reports a font's findings on every
// page that lists it, each time with that page's location.
void check_type3_charproc_resources(RunContext& run) {
  const auto& xref = run.pdf().xref();
  const auto& pages = run.pdf().pages();
  // Fonts met by reference are read once under each resource name (the
  // messages name it); a direct font on every page.
  std::map<std::tuple<int32_t, int32_t, std::string>, std::shared_ptr<const FontFindings>> known;
  WalkBudget budget;
  for (size_t p = 0; p < pages.len() && !budget.spent(); ++p) {
    const std::string location = fmt::format("page {}", p + 1);
    const Dict& fonts = pages.get(p).resources().fonts();
    auto entries = fonts.entries();
    while (auto e = entries.next()) {
      // Each font entry costs budget, including one whose findings are already kept.
      if (!budget.spend()) break;
      const std::string name = text::utf8_or(e->first.as_bytes());
      auto emit = [&](const FontFindings& f) {
        for (const std::string& m : f) error_at(run.issues(), "6.2.2", m, location);
      };
      auto ref = fonts.get_ref(e->first.bytes_text());
      if (ref) {
        // The resource name is part of the key because the message text contains it: one font
        // object listed as F1 and as F2 is examined twice.
        auto key = std::tuple(ref->id().obj_number, ref->id().gen_number, name);
        auto it = known.find(key);
        if (it == known.end()) {
          auto font = get_resolved<Dict>(fonts, e->first.bytes_text(), xref);
          // A font that is not Type 3 is kept with an empty list, so later pages do not resolve it
          // again.
          auto findings = std::make_shared<const FontFindings>(
              font && name_is(*font, "Subtype", "Type3") ? examine_font(run, *font, name)
                                                         : FontFindings{});
          it = known.emplace(std::move(key), std::move(findings)).first;
        }
        emit(*it->second);
        continue;
      }
      // A direct dictionary has no object number to serve as a key, so it is examined anew each
      // time.
      auto font = fonts.get<Dict>(e->first.bytes_text());
      if (font && name_is(*font, "Subtype", "Type3")) emit(examine_font(run, *font, name));
    }
  }
}

}  // namespace pdf_compliance::check
