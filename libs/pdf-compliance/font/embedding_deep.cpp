// Embedded programs looked at closely: present, non-empty and of the kind
// their key announces; a /FontFile3 with its /Subtype; a Type 1 subset's
// /CharSet against its CFF glyph names; a CIDFont subset's /CIDSet against
// the CIDs its /W lists one by one that its program has a glyph for.
#include <fmt/format.h>

#include <functional>
#include <map>
#include <string>
#include <tuple>
#include <unordered_set>

#include "pdf-compliance/core/run_context.hpp"
#include "pdf-compliance/core/text.hpp"
#include "pdf-compliance/font/checks.hpp"
#include "pdf-compliance/font/cid_widths.hpp"
#include "pdf-compliance/font/cidset.hpp"
#include "pdf-compliance/font/page_text.hpp"
#include "pdf-compliance/font/program.hpp"
#include "pdf-compliance/font/simple_fonts.hpp"
#include "pdf-compliance/font/truetype_program.hpp"
#include "pdf-compliance/font/type1_names.hpp"
#include "pdf-compliance/font/walker.hpp"

namespace pdf_compliance::check {

using pdf_syntax::Array;
using pdf_syntax::Dict;
using pdf_syntax::Stream;

namespace {

// Results of the glyph-list comparisons, which depend only on the objects
// compared: a font met on many pages is compared once.
struct SubsetMemo {
  // (program object, CharSet bytes) -> first glyph the CharSet lacks.
  std::map<std::tuple<int32_t, int32_t, std::string>, std::optional<std::string>> charset;
  // (descendant body, CIDSet stream body) -> first CID its /W lists that the
  // CIDSet lacks.
  std::map<std::tuple<const uint8_t*, size_t, const uint8_t*, size_t>, std::optional<uint32_t>>
      cidset;
};

// The first glyph (from id 1, .notdef and unnamed glyphs passed over) whose
// name is not a piece of the CharSet between slashes.
std::optional<std::string> first_glyph_missing(const cff_parser::cff::Table& table,
                                               std::span<const uint8_t> charset) {
  const std::unordered_set<std::string_view> names = charset_names(charset);
  for (uint32_t gid = 1; gid < table.number_of_glyphs(); ++gid) {
    auto name = table.glyph_name(static_cast<uint16_t>(gid));
    if (!name || *name == ".notdef") continue;
    if (!names.contains(*name)) return std::string(*name);
  }
  return std::nullopt;
}

class Deep {
 public:
  Deep(RunContext& run, uint8_t part)
      : run_(run),
        issues_(run.issues()),
        xref_(run.pdf().xref()),
        part_(part),
        corrupt_rule_(part == 1 ? "6.3.3" : "6.3.4") {}

  void visit(const FontVisit& v) {
    if (name_is(v.font, "Subtype", "Type3")) return;
    const std::string display = display_name(v.font, v.name);
    if (auto descriptor = run_resolved<Dict>(run_, v.font, "FontDescriptor", xref_)) {
      if (!font_has_embedding(run_, *descriptor)) {
        if (!invisible_only(v))
          error_at(issues_, "6.3.4",
                   fmt::format("Font {} is not embedded (missing FontFile/FontFile2/FontFile3)",
                               display),
                   v.location());
      } else if (!font_program_ok(run_, *descriptor)) {
        error_at(
            issues_, corrupt_rule_,
            fmt::format("Font {} has corrupt/null font program (invalid or empty stream)", display),
            v.location());
      }
      check_fontfile_subtype_match(run_, *descriptor, display, v.page_index, issues_);
      charset(v, *descriptor, display);
    }
    for (const Dict& d : v.descendants()) {
      auto descriptor = run_resolved<Dict>(run_, d, "FontDescriptor", xref_);
      if (!descriptor) continue;
      if (!font_has_embedding(run_, *descriptor) && !invisible_only(v))
        error_at(issues_, "6.3.4", fmt::format("CIDFont {} is not embedded", v.name), v.location());
      const std::string cid_name = display_name(d, v.name);
      if (!font_program_ok(run_, *descriptor)) {
        error_at(issues_, corrupt_rule_,
                 fmt::format("CIDFont {} has corrupt/null font program (invalid or empty stream)",
                             cid_name),
                 v.location());
        error_at(
            issues_, "6.3.5",
            fmt::format("CIDFont {}: glyph metrics unverifiable (corrupt font program)", cid_name),
            v.location());
      }
      check_fontfile_subtype_match(run_, *descriptor, cid_name, v.page_index, issues_);
      cidset(v, d, *descriptor, cid_name);
    }
  }

 private:
  void charset(const FontVisit& v, const Dict& descriptor, const std::string& display) {
    if (!name_is(v.font, "Subtype", "Type1") || !is_subset_name(display)) return;
    auto cs = descriptor.get<pdf_syntax::String>("CharSet");
    // Only PDF/A-1 requires a subset to carry its glyph list; later parts
    // test the list when there is one.
    if (part_ == 1 && (!cs || cs->as_bytes().empty())) {
      error_at(issues_, "6.3.5",
               fmt::format("Type1 font subset {} missing or empty /CharSet", display),
               v.location());
      return;
    }
    if (!cs) return;
    auto program = cff_program(run_, descriptor);
    if (!program) return;
    if (part_ == 1) {
      // ISO 19005-1 6.3.5 asks the CharSet to list the glyphs of the subset
      // the file uses: a glyph the program keeps but no text shows may be
      // left out. Part 2 wants every glyph of the program.
      if (auto missing = first_shown_glyph_missing(v, program->table, cs->as_bytes()))
        error_at(issues_, "6.3.5",
                 fmt::format("CFF font {}: /CharSet missing '/{}' (glyph present in font program)",
                             display, *missing),
                 v.location());
      return;
    }
    auto ref = descriptor.get_ref("FontFile3");
    auto key =
        std::tuple(ref->obj_number, ref->gen_number, std::string(text::view(cs->as_bytes())));
    auto& memo = run_.extension<SubsetMemo>().charset;
    auto it = memo.find(key);
    if (it == memo.end())
      it = memo.emplace(key, first_glyph_missing(program->table, cs->as_bytes())).first;
    if (!it->second) return;
    error_at(issues_, part_ == 1 ? "6.3.5" : "6.2.11.4.2",
             fmt::format("CFF font {}: /CharSet missing '/{}' (glyph present in font program)",
                         display, *it->second),  // glyph names read as UTF-8 only
             v.location());
  }

  void cidset(const FontVisit& v, const Dict& descendant, const Dict& descriptor,
              const std::string& cid_name) {
    if (!is_subset_name(cid_name)) return;
    auto stream = run_resolved<Stream>(run_, descriptor, "CIDSet", xref_);
    if (!stream) {
      if (auto ref = descriptor.get_ref("XIDSet")) stream = xref_.get<Stream>(ref->id());
    }
    if (!stream) {
      if (part_ == 1)
        error_at(issues_, "6.3.5",
                 fmt::format("Subset CIDFont {} missing required /CIDSet", cid_name), v.location());
      return;
    }
    pdf_syntax::RawData stored = stream->raw_data();
    if (all_zero(stored.bytes()))
      error_at(issues_, "6.3.5",
               fmt::format("Subset CIDFont {} has empty /CIDSet stream", cid_name), v.location());
    // Keyed by the descendant's body: its /W is read once, however many
    // pages and checks meet the font.
    auto key = std::tuple(descendant.data().data(), descendant.data().size(),
                          stream->raw_view().data(), stream->raw_view().size());
    auto& memo = run_.extension<SubsetMemo>().cidset;
    auto it = memo.find(key);
    if (it == memo.end()) {
      std::optional<uint32_t> missing;
      if (auto w = descendant.get<Array>("W")) {
        DecodedBytes decoded = run_.decode(*stream);
        std::span<const uint8_t> bits =
            decoded ? std::span<const uint8_t>(*decoded) : stored.bytes();
        missing = first_listed_cid_missing(*w, bits, program_has_cid(descendant, descriptor));
      }
      it = memo.emplace(key, missing).first;
    }
    if (it->second)
      error_at(issues_, "6.2.11.4.2",
               fmt::format("CIDFont {}: CIDSet missing CID {} (individually declared in /W array)",
                           cid_name, *it->second),
               v.location());
  }

  // The first glyph the page shows with the font that the program defines and
  // the CharSet lacks; every glyph of the program counts when the page's text
  // cannot be read or does not show the font.
  std::optional<std::string> first_shown_glyph_missing(const FontVisit& v,
                                                       const cff_parser::cff::Table& table,
                                                       std::span<const uint8_t> charset) {
    const auto& by_font = page_codes_by_font(run_, v.page_index);
    auto it = by_font ? by_font->find(std::string(v.name)) : CodesByFont::const_iterator{};
    if (!by_font || it == by_font->end() || it->second.none())
      return first_glyph_missing(table, charset);
    const Type1CodeNames names = type1_code_names(run_, v.font);
    const std::unordered_set<std::string_view> listed = charset_names(charset);
    for (int code = 0; code < 256; ++code) {
      const std::string& name = names.names[code];
      if (!it->second[code] || name.empty() || name == ".notdef" || listed.contains(name)) continue;
      if (table.glyph_index_by_name(name)) return name;
    }
    return std::nullopt;
  }

  // Fonts the page shows only in text rendering mode 3 are not used for
  // rendering: at no part do they need a program.
  bool invisible_only(const FontVisit& v) {
    return font_shown_only_invisible(run_, v.page_index, v.name);
  }

  // Whether the descendant's program has a glyph for a CID: the CIDSet
  // describes the CIDs present in the program (ISO 19005-1 6.3.5, -2
  // 6.2.11.4.2), which /W may list beyond. A program that cannot be read
  // counts as having every CID.
  std::function<bool(uint32_t)> program_has_cid(const Dict& descendant, const Dict& descriptor) {
    if (auto tt = truetype_program(run_, descriptor)) {
      std::optional<DecodedBytes> map;
      if (auto s = run_resolved<Stream>(run_, descendant, "CIDToGIDMap", xref_))
        map = run_.decode(*s);
      return [tt, map](uint32_t cid) {
        uint32_t gid = cid;
        if (map) {
          if (!*map || size_t{cid} * 2 + 1 >= (*map)->size()) return true;
          gid = uint32_t{(**map)[cid * 2]} << 8 | (**map)[cid * 2 + 1];
        }
        return gid > 0xFFFF || tt->has_outline(static_cast<uint16_t>(gid)).value_or(true);
      };
    }
    if (auto cff = cff_program(run_, descriptor); cff && cff->table.is_cid_keyed())
      return [cff](uint32_t cid) {
        return cid <= 0xFFFF &&
               cff->table.charset().sid_to_gid(static_cast<uint16_t>(cid)).has_value();
      };
    return [](uint32_t) { return true; };
  }

  RunContext& run_;
  Issues& issues_;
  const pdf_syntax::XRef& xref_;
  uint8_t part_;
  std::string_view corrupt_rule_;
};

}  // namespace

void check_font_embedding_deep(RunContext& run, uint8_t part) {
  Deep deep(run, part);
  for_each_font(run, [&](const FontVisit& v) { deep.visit(v); });
}

}  // namespace pdf_compliance::check
