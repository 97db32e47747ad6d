// The page tree as a load leaves it: each /Kids lists only the kids the page
// walk takes, and each /Count the pages under its node. A saved file then
// holds no null or stray kid, nor a loop, that another reader would count
// as a page. A node deeper than the walk goes keeps its subtree as written,
// and the nodes above count its pages as its /Count does: other readers,
// which walk deeper, still find them.
#include <algorithm>
#include <cstdint>
#include <map>
#include <vector>

#include "mardo/reader.hpp"
#include "support/log.hpp"

namespace tarnwick_mardo {

namespace {

constexpr const char* kTarget = "tarnwick_mardo::reader";

class KidsFilter {
 public:
  KidsFilter(Document& doc, std::optional<ObjectId> catalog) : doc_(doc), catalog_(catalog) {}

  // The pages under `node`. Each node is filtered once, on the path it is
  // first reached by: a kid back up that path is what makes a loop.
  std::int64_t pages_under(ObjectId node) {
    if (auto done = counted_.find(node); done != counted_.end()) return done->second;
    counted_[node] = 0;
    Array* kids = kids_of(node);
    if (!kids) return 0;
    path_.push_back(node);
    const Array items = *kids;  // the walk below may reach this array again
    Array kept;
    kept.reserve(items.size());
    std::int64_t pages = 0;
    for (const Object& kid : items) {
      const ObjectId* id = kid.reference();
      if (!id || *id == catalog_ || std::find(path_.begin(), path_.end(), *id) != path_.end())
        continue;
      const PageTreeKid::Kind kind = PageTreeKid::of(doc_, *id).kind;
      if (kind == PageTreeKid::Kind::None) continue;
      kept.push_back(kid);
      if (kind == PageTreeKid::Kind::Page)
        ++pages;
      else if (path_.size() <= kMaxPageTreeDepth)
        pages += pages_under(*id);
      else
        pages += written_count(*id);
    }
    path_.pop_back();
    if (kept.size() != items.size()) {
      TW_WARN(kTarget, "page tree node {} {}: {} kids that are no page or node left out",
              node.number, node.generation, items.size() - kept.size());
      *kids_of(node) = std::move(kept);
    }
    Dictionary& dict = **doc_.get_dictionary_mut(node);
    const Object* count = dict.find("Count");
    if (!count || !count->integer() || *count->integer() != pages) dict.set("Count", Object(pages));
    counted_[node] = pages;
    return pages;
  }

 private:
  // The pages a node's /Count gives, none when it gives no count. Bounded,
  // so that the sum over every node of a file stays an integer.
  std::int64_t written_count(ObjectId node) const {
    auto dict = doc_.get_dictionary(node);
    if (!dict) return 0;
    auto count = get_deref(**dict, "Count", doc_);
    const std::int64_t* n = count ? (*count)->integer() : nullptr;
    return n && *n > 0 ? std::min<std::int64_t>(*n, INT32_MAX) : 0;
  }

  // The node's /Kids array, held in the node or in the object it names.
  Array* kids_of(ObjectId node) {
    auto dict = doc_.get_dictionary_mut(node);
    if (!dict) return nullptr;
    Object* kids = (*dict)->find("Kids");
    if (kids && kids->reference()) {
      auto target = doc_.get_object_mut(*kids->reference());
      kids = target ? *target : nullptr;
    }
    return kids ? kids->array() : nullptr;
  }

  Document& doc_;
  std::optional<ObjectId> catalog_;
  std::map<ObjectId, std::int64_t> counted_;
  std::vector<ObjectId> path_;
};

}  // namespace

void Reader::keep_walked_kids(Document& doc) {
  const auto root = doc.page_tree_root();
  if (!root) return;
  KidsFilter(doc, *doc.trailer.find("Root")->reference()).pages_under(*root);
}

}  // namespace tarnwick_mardo
