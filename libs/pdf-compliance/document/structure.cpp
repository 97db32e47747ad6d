// Tagged-structure checks: marking, table nesting, figures' alternate text,
// role mapping to standard types and its cycles, and private-use code points
// in /ActualText. Every walk is bounded in depth, skips a node already on its
// path and stops after kMaxWalkNodes nodes.
#include "pdf-compliance/document/structure.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <unordered_map>
#include <unordered_set>

#include "pdf-compliance/core/run_context.hpp"
#include "pdf-compliance/core/text.hpp"
#include "pdf-compliance/document/checks.hpp"
#include "pdf-compliance/document/content.hpp"
#include "pdf-compliance/document/walk.hpp"

namespace pdf_compliance {

namespace {

using check::Node;
using check::WalkGuard;
using pdf_syntax::Dict;
using pdf_syntax::Name;

// Sorted at compile time because is_standard_struct_type does a binary search; the names can
// therefore be listed in any order. The size must match the list: a larger one would leave empty
// names that pass as standard.
constexpr auto kStandardTypes = [] {
  std::array<std::string_view, 49> t = {
      "Document", "Part",  "Art",   "Sect",      "Div",     "BlockQuote", "Caption",
      "TOC",      "TOCI",  "Index", "NonStruct", "Private", "H",          "H1",
      "H2",       "H3",    "H4",    "H5",        "H6",      "P",          "L",
      "LI",       "Lbl",   "LBody", "Table",     "TR",      "TH",         "TD",
      "THead",    "TBody", "TFoot", "Span",      "Quote",   "Note",       "Reference",
      "BibEntry", "Code",  "Link",  "Annot",     "Ruby",    "Warichu",    "RB",
      "RT",       "RP",    "WT",    "WP",        "Figure",  "Formula",    "Form"};
  std::sort(t.begin(), t.end());
  return t;
}();

// Shared by walk_elements and collect_struct_types; the private-use check has a deeper limit of
// its own.
constexpr int kMaxElementDepth = 100;

// Gives a Node, not a bare dictionary, because callers pass it to WalkGuard::enter before they
// walk.
std::optional<Node> root_node(RunContext& run) {
  auto catalog = run.catalog();
  return catalog ? check::dict_node(*catalog, "StructTreeRoot") : std::nullopt;
}

// Calls `visit(element, parent_type, depth)` for the elements below the root,
// the root's children at depth 0, down to depth 100.
template <class Visit>
void walk_elements(RunContext& run, Visit&& visit) {
  auto root = root_node(run);
  if (!root) return;
  WalkGuard guard;
  check::FindingCap cap(run.issues());
  // The root is entered first, so that a kid pointing back to it counts as already on the path.
  if (!guard.enter(*root)) return;
  auto walk = [&](auto& self, const Node& node, const std::optional<Name>& parent, int depth) {
    if (depth > kMaxElementDepth) return;
    visit(node.dict, parent);
    // Tested after the visit, so the finding that fills the cap is still reported; stopping the
    // guard then ends the whole walk, not just this branch.
    if (cap.full()) return guard.stop();
    // Kids get the /S name as written, without role mapping. An element without /S hands its kids
    // an empty parent, as the root does.
    auto type = node.dict.get<Name>("S");
    check::for_each_struct_kid(node.dict, guard,
                               [&](const Node& kid, size_t) { self(self, kid, type, depth + 1); });
  };
  check::for_each_struct_kid(root->dict, guard,
                             [&](const Node& kid, size_t) { walk(walk, kid, std::nullopt, 0); });
}

// The table check's finding for a UTF-16BE /ActualText (after FE FF, more
// than three bytes) with a private-use code point.
std::optional<std::string> actualtext_pua(const Dict& element) {
  auto s = element.get<pdf_syntax::String>("ActualText");
  if (!s) return std::nullopt;
  auto b = s->as_bytes();
  // Four bytes are the least that hold the mark FE FF and one UTF-16 unit. The search starts at
  // offset 2 to step over the mark: FE FF E0 01 holds U+E001, a private-use code point.
  if (b.size() <= 3 || b[0] != 0xFE || b[1] != 0xFF) return std::nullopt;
  auto pua = check::first_private_use(b, 2);
  if (!pua) return std::nullopt;
  return pua->supplementary
             ? fmt::format("ActualText contains supplementary PUA codepoint U+{:X}", pua->code)
             : fmt::format("ActualText in structure element contains PUA codepoint U+{:X}",
                           pua->code);
}

// Where a role-map chain from a name ends.
enum class ChainEnd : uint8_t { Standard, Unmapped, Cycle };

// One step of the role map. It only refers to the dictionary, which must outlive it. The result is
// a copy, so it stays valid after the Name is gone; a missing entry or one that is not a name
// gives nullopt.
struct RoleMap {
  const Dict& map;
  std::optional<std::string> mapped(std::string_view name) const {
    auto n = map.get<Name>(name);
    if (!n) return std::nullopt;
    return std::string(n->bytes_text());
  }
};

// Names are raw bytes and need not be UTF-8; those that are not appear as "?" in a message.
std::string shown(std::string_view name) { return text::is_utf8(name) ? std::string(name) : "?"; }

}  // namespace

namespace check {

// Needs only the Pdf, not a RunContext, so it finds the catalog through the cross-reference
// table's root id. A failure at any step gives nullopt.
std::optional<Dict> struct_tree_root(const pdf_syntax::Pdf& pdf) {
  auto id = pdf.xref().root_id();
  auto catalog = id ? pdf.xref().get<Dict>(*id) : std::nullopt;
  return catalog ? catalog->get<Dict>("StructTreeRoot") : std::nullopt;
}

bool is_marked(const pdf_syntax::Pdf& pdf) {
  auto id = pdf.xref().root_id();
  auto catalog = id ? pdf.xref().get<Dict>(*id) : std::nullopt;
  auto info = catalog ? catalog->get<Dict>("MarkInfo") : std::nullopt;
  auto marked = info ? info->get<bool>("Marked") : std::nullopt;
  // A missing catalog, /MarkInfo or /Marked, or a /Marked that is not a boolean, counts as not
  // marked.
  return marked && *marked;
}

bool is_standard_struct_type(std::string_view type) {
  return std::binary_search(kStandardTypes.begin(), kStandardTypes.end(), type);
}

// Each /S name once, in the order first met, so findings built from it keep a stable order. The
// start node's own /S is included, and names are not role-mapped.
std::vector<std::string> collect_struct_types(const Dict& node) {
  std::vector<std::string> types;
  std::unordered_set<std::string> seen;
  WalkGuard guard;
  auto walk = [&](auto& self, const Dict& d, int depth) -> void {
    if (depth > kMaxElementDepth) return;
    if (auto s = d.get<Name>("S"); s && seen.emplace(s->bytes_text()).second)
      types.emplace_back(s->bytes_text());
    for_each_struct_kid(d, guard,
                        [&](const Node& kid, size_t) { self(self, kid.dict, depth + 1); });
  };
  walk(walk, node, 0);
  return types;
}

void check_mark_info(RunContext& run) {
  auto catalog = run.catalog();
  if (!catalog) return;
  // A /MarkInfo that is present must say true even in a document without a structure tree; its
  // absence matters only when there is a tree.
  if (auto info = catalog->get<Dict>("MarkInfo")) {
    auto marked = info->get<bool>("Marked");
    if (!marked || !*marked) error(run.issues(), "6.8.2.2", "MarkInfo /Marked is not set to true");
  } else if (catalog->get<Dict>("StructTreeRoot")) {
    error(run.issues(), "6.8.2.2", "MarkInfo dictionary is absent from Document Catalog");
  }
}

void check_table_structure(RunContext& run) {
  walk_elements(run, [&](const Dict& e, const std::optional<Name>& parent) {
    auto type = e.get<Name>("S");
    // Without a known parent type there is nothing to compare, so the root's direct kids pass. A
    // TD under Table is reported, a TD under TR is not.
    if (type && parent) {
      if ((*type == "TD" || *type == "TH") && !(*parent == "TR"))
        error(run.issues(), "6.8.2.2",
              fmt::format("{} must be child of TR, found under {}", name_text(*type),
                          name_text(*parent)));
      if (*type == "TR" &&
          !(*parent == "Table" || *parent == "THead" || *parent == "TBody" || *parent == "TFoot"))
        error(run.issues(), "6.8.2.2",
              fmt::format("TR must be child of Table/THead/TBody/TFoot, found under {}",
                          name_text(*parent)));
    }
    // Outside the type test above, so it applies to elements of any type, or of none.
    if (auto pua = actualtext_pua(e)) error(run.issues(), "6.2.10.8", std::move(*pua));
  });
}

// ISO 19005 asks level A for tagged structure and language, not for
// alternate descriptions: a Figure without /Alt is worth a warning only.
void check_figure_alt_text(RunContext& run) {
  walk_elements(run, [&](const Dict& e, const std::optional<Name>&) {
    auto type = e.get<Name>("S");
    if (type && *type == "Figure" && !resolves(e, "Alt"))
      warning(run.issues(), "6.8.4", "Figure structure element missing /Alt text");
  });
}

void check_role_mapping(RunContext& run) {
  auto root = struct_tree_root(run.pdf());
  if (!root) return;
  auto map = root->get<Dict>("RoleMap");
  // Where the chain from each name ends, and the unmapped name it ends at:
  // every name of one chain shares its end.
  std::unordered_map<std::string, std::pair<ChainEnd, std::string>> ends;
  // Follows the map from `first` to its end and stores that end for each name passed, so later
  // chains stop at the first known name. With X to Y and Y unmapped, the call for Y gives Unmapped
  // and "Y". It dereferences `map`, so it may be called only after a lookup in the map has
  // succeeded.
  auto end_of = [&](const std::string& first) -> std::pair<ChainEnd, std::string> {
    RoleMap rm{*map};
    std::vector<std::string> chain;
    std::unordered_set<std::string> on_chain;
    std::pair<ChainEnd, std::string> end;
    std::string m = first;
    while (true) {
      if (is_standard_struct_type(m)) {
        end = {ChainEnd::Standard, ""};
        break;
      }
      if (auto it = ends.find(m); it != ends.end()) {
        end = it->second;
        break;
      }
      // A name met twice in this chain closes a loop; without this test the walk would not end.
      // With A to B and B to A, starting at B, the chain is B, A and the second B stops it.
      if (!on_chain.insert(m).second) {
        end = {ChainEnd::Cycle, ""};
        break;
      }
      chain.push_back(m);
      auto next = rm.mapped(m);
      if (!next) {
        end = {ChainEnd::Unmapped, m};
        break;
      }
      m = std::move(*next);
    }
    for (const auto& c : chain) ends.emplace(c, end);
    return end;
  };
  for (const std::string& t : collect_struct_types(*root)) {
    // Standard types are skipped even when the map has an entry for them.
    if (is_standard_struct_type(t)) continue;
    auto first = map ? RoleMap{*map}.mapped(t) : std::nullopt;
    if (!first) {
      error(run.issues(), "6.12",
            fmt::format("Structure element type '{}' has no role mapping to a standard type",
                        shown(t)));
      continue;
    }
    auto [end, unmapped] = end_of(*first);
    // A cycle gives no finding here; check_rolemap_circular reports it.
    if (end == ChainEnd::Unmapped)
      error(run.issues(), "6.12",
            fmt::format("Structure element type '{}' maps to '{}' which is not a standard "
                        "structure type and has no further mapping",
                        shown(t), shown(unmapped)));
  }
}

void check_rolemap_circular(RunContext& run) {
  auto root = struct_tree_root(run.pdf());
  auto map = root ? root->get<Dict>("RoleMap") : std::nullopt;
  if (!map) return;
  RoleMap rm{*map};
  // Names whose chain is known to end without a cycle.
  std::unordered_set<std::string> acyclic;
  // Chains start only from types used in the tree, so a loop that no used type leads to is not
  // reported.
  for (const std::string& t : collect_struct_types(*root)) {
    if (is_standard_struct_type(t)) continue;
    std::vector<std::string> chain = {t};
    std::unordered_set<std::string> on_chain = {t};
    std::string current = t;
    while (true) {
      auto next = rm.mapped(current);
      if (!next || is_standard_struct_type(*next) || acyclic.contains(*next)) break;
      // The start name is already in the set, so a type mapped to itself fails at the first step.
      // The return leaves the whole check after one finding.
      if (!on_chain.insert(*next).second)
        return error(run.issues(), "6.7.3.4", "RoleMap contains a circular mapping");
      chain.push_back(*next);
      current = std::move(*next);
    }
    // Reached only by the break above, so every name in this chain is known to end, and later
    // chains can stop at it.
    acyclic.insert(chain.begin(), chain.end());
  }
}

void check_struct_elem_actualtext_pua(RunContext& run) {
  constexpr int kMaxDepth = 200;
  auto root = root_node(run);
  if (!root) return;
  WalkGuard guard;
  auto walk = [&](auto& self, const Node& node, int depth) -> void {
    if (depth > kMaxDepth) return;
    auto s = node.dict.get<pdf_syntax::String>("ActualText");
    auto b = s ? s->as_bytes() : pdf_syntax::Bytes();
    // An absent string leaves `b` empty, and the size test then guards the reads of the first two
    // bytes.
    if (b.size() >= 2 && b[0] == 0xFE && b[1] == 0xFF && first_private_use(b, 2))
      return error(run.issues(), "6.2.10.8",
                   "StructElem /ActualText contains Private Use Area (PUA) codepoint");
    for_each_struct_kid(node.dict, guard,
                        [&](const Node& kid, size_t) { self(self, kid, depth + 1); });
  };
  // Unlike walk_elements, this walk tests the root's own dictionary as well.
  if (guard.enter(*root)) walk(walk, *root, 0);
}

}  // namespace check

void pdfa::check_tagged_requirements(RunContext& run, PdfALevel level) {
  const uint8_t part = part_of(level);
  if (part != 2 && part != 3) return;
  // A document without a structure tree passes, since only a tree calls for the mark here.
  if (check::struct_tree_root(run.pdf()) && !check::is_marked(run.pdf()))
    check::error(run.issues(), "6.8", "Document is not marked (MarkInfo/Marked missing or false)");
}

}  // namespace pdf_compliance
