/*
 * Reads the linked outline items into a tree of BookmarkItem. bookmarks goes from the root object
 * through Outlines to its First item; Walk then follows Next along a level and First down into
 * children. A link that is absent or does not resolve ends that branch, so the caller gets a
 * shorter tree and no error.
 */
#include "pdf-engine/outline.hpp"

#include <unordered_set>

#include "pdf-engine/info.hpp"
#include "pdf-syntax/object/dict.hpp"
#include "pdf-syntax/object/string.hpp"
#include "pdf-syntax/pdf.hpp"

namespace pdf_engine {

namespace {

using pdf_syntax::Dict;
using pdf_syntax::ObjectIdentifier;

// `id` stays empty for a dictionary written in place, which has no object number to recognise it
// by.
struct Linked {
  Dict dict;
  std::optional<ObjectIdentifier> id;
};

// The dictionary at `key`, directly or through a reference, with its object.
std::optional<Linked> linked_dict(const Dict& d, std::string_view key) {
  auto raw = d.get_raw<Dict>(key);
  if (!raw) return std::nullopt;
  if (Dict* direct = raw->as_direct()) return Linked{std::move(*direct), std::nullopt};
  ObjectIdentifier id = raw->as_ref()->id();
  // A fresh context per item: resolving through the previous item's context
  // would stack every item of a long chain.
  auto resolved = d.ctx().xref().get<Dict>(id);
  if (!resolved) return std::nullopt;
  return Linked{std::move(*resolved), id};
}

// One Walk serves one parse: visited_ and count_ span all levels, so the item bound holds for the
// whole tree.
class Walk {
 public:
  std::vector<BookmarkItem> level(Linked item, size_t depth) {
    std::vector<BookmarkItem> out;
    // Depth starts at 0, so levels 0 to 63 are listed and an item at depth 63 gets no children.
    if (depth >= kMaxOutlineDepth) return out;
    for (;;) {
      if (count_ >= kMaxOutlineItems) break;
      // With A's Next at B and B's Next at A, the list is A, B. Direct items skip this test and
      // are bounded by count and depth alone.
      if (item.id && !visited_.insert(*item.id).second) break;
      ++count_;
      BookmarkItem b;
      if (auto title = item.dict.get<pdf_syntax::String>("Title"))
        b.title = bytes_to_string(title->as_bytes());
      if (auto first = linked_dict(item.dict, "First"))
        b.children = level(std::move(*first), depth + 1);
      out.push_back(std::move(b));
      auto next = linked_dict(item.dict, "Next");
      if (!next) break;
      // Overwrites the dictionary, so First and Next must both have been read from it by now.
      item = std::move(*next);
    }
    return out;
  }

 private:
  std::unordered_set<ObjectIdentifier, pdf_syntax::ObjectIdentifierHash> visited_;
  size_t count_ = 0;
};

}  // namespace

std::vector<BookmarkItem> parse_outline_items(const Dict& first,
                                              std::optional<ObjectIdentifier> first_id) {
  return Walk().level(Linked{first, first_id}, 0);
}

std::vector<BookmarkItem> bookmarks(const pdf_syntax::Pdf& pdf) {
  const pdf_syntax::XRef& xref = pdf.xref();
  auto root = xref.root_id();
  if (!root) return {};
  auto catalog = xref.get<Dict>(*root);
  if (!catalog) return {};
  auto outlines = catalog->get<Dict>("Outlines");
  if (!outlines) return {};
  auto first = linked_dict(*outlines, "First");
  if (!first) return {};
  return parse_outline_items(first->dict, first->id);
}

}  // namespace pdf_engine
