// Walking the document's trees for the document checks: nodes reached
// through references with the guards every such walk shares, annotation
// lists, locations and the bound on findings.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "pdf-compliance/color/walk.hpp"
#include "pdf-compliance/core/report.hpp"
#include "pdf-syntax/object/object.hpp"
#include "pdf-syntax/page/page.hpp"
#include "pdf-syntax/reader.hpp"

namespace pdf_compliance::check {

// Nodes one walk enters before it stops. Shared children make depth-bounded
// trees exponentially large in paths, so depth alone bounds no walk.
inline constexpr size_t kMaxWalkNodes = 1000000;

// A check stops once it has appended this many findings: a few bytes of
// compressed data can repeat one fault millions of times.
inline constexpr size_t kMaxFindingsPerCheck = 100000;

// A dictionary with the object it was read from when it was written as a
// reference (a node written in place has none: only references make cycles).
struct Node {
  pdf_syntax::Dict dict;
  std::optional<pdf_syntax::ObjectIdentifier> id;
};

// The path and the node count of one walk. A node already on the current
// path is skipped (its siblings are not); after kMaxWalkNodes nodes nothing
// more is entered.
class WalkGuard {
 public:
  explicit WalkGuard(size_t max_nodes = kMaxWalkNodes) : max_(max_nodes) {}
  bool on_path(const pdf_syntax::ObjectIdentifier& id) const;
  // Counts the node and puts it on the path; false (nothing changed) when it
  // is on the path already or the budget is spent.
  bool enter(const Node& n);
  void leave(const Node& n);
  bool spent() const { return nodes_ >= max_; }
  size_t nodes() const { return nodes_; }
  // Ends the walk: nothing more is entered.
  void stop() { nodes_ = max_; }

 private:
  std::vector<pdf_syntax::ObjectIdentifier> path_;
  size_t nodes_ = 0;
  size_t max_;
};

// The value under `key` as a dictionary, a reference resolved.
std::optional<Node> dict_node(const pdf_syntax::Dict& d, std::string_view key);
// `value`, as Dict::entries gives it, as a dictionary.
std::optional<Node> entry_node(const pdf_syntax::Dict& owner,
                               const pdf_syntax::MaybeRef<pdf_syntax::Object>& value);

// The dictionaries of `array` in order, each written in place or as a
// reference, up to the first element that is neither. A reference to a node
// on the guard's path is passed over (it keeps its place in the count);
// `visit(node, k)`, k the 1-based position among the array's dictionaries,
// is called between the guard's enter and leave, and the walk ends when the
// guard's budget is spent.
template <class Visit>
void for_each_dict_node(const pdf_syntax::Array& array, WalkGuard& guard, Visit&& visit) {
  auto it = array.raw_iter();
  size_t k = 0;
  while (auto e = it.next()) {
    Node n{pdf_syntax::Dict(), std::nullopt};
    if (const pdf_syntax::ObjRef* ref = e->as_ref()) {
      if (guard.on_path(ref->id())) {
        ++k;
        continue;
      }
      auto d = pdf_syntax::resolve_ref<pdf_syntax::Dict>(*ref, array.ctx());
      if (!d) return;
      n = Node{std::move(*d), ref->id()};
    } else if (const pdf_syntax::Dict* d = e->as_direct()->as_dict()) {
      n.dict = *d;
    } else {
      return;
    }
    if (!guard.enter(n)) return;
    visit(n, ++k);
    guard.leave(n);
    if (guard.spent()) return;
  }
}

// Runs `visit(child, 1)` for a node under `key` that is not on the path.
template <class Visit>
void with_dict_node(const pdf_syntax::Dict& d, std::string_view key, WalkGuard& guard,
                    Visit&& visit) {
  auto n = dict_node(d, key);
  if (!n || !guard.enter(*n)) return;
  visit(*n, 1);
  guard.leave(*n);
}

// The children of a structure node: the dictionaries of /K when it is an
// array (as above), or /K itself when it is one dictionary.
template <class Visit>
void for_each_struct_kid(const pdf_syntax::Dict& node, WalkGuard& guard, Visit&& visit) {
  if (auto kids = node.get<pdf_syntax::Array>("K")) {
    for_each_dict_node(*kids, guard, visit);
    return;
  }
  with_dict_node(node, "K", guard, visit);
}

// A page's /Annots dictionaries with their 1-based position in the array
// (other elements passed over); `visit` returns false to stop.
template <class Visit>
void for_each_annot(const pdf_syntax::Page& page, Visit&& visit) {
  pdf_syntax::AnnotIter it = page.annot_iter();
  while (auto a = it.next())
    if (!visit(*a, it.position())) return;
}

// Findings a check appended since it started, against kMaxFindingsPerCheck.
class FindingCap {
 public:
  explicit FindingCap(const Issues& issues) : issues_(issues), start_(issues.size()) {}
  bool full() const { return issues_.size() - start_ >= kMaxFindingsPerCheck; }

 private:
  const Issues& issues_;
  size_t start_;
};

// page_location ("page {n}") and name_text (a name's bytes as UTF-8, or
// "?") come from the colour checks' walk helpers.
// The /Subtype name of an annotation as messages show it ("unknown" when absent).
std::string subtype_text(const pdf_syntax::Dict& annot);
// The /Subtype of `d` is the name `s`.
bool has_subtype(const pdf_syntax::Dict& d, std::string_view s);
// The value under `key` exists: written in place, or a reference that resolves.
bool resolves(const pdf_syntax::Dict& d, std::string_view key);

}  // namespace pdf_compliance::check
