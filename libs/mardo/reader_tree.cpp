// The page tree as a load leaves it: each /Kids lists only the kids the page
// walk takes, and each /Count the pages under its node. A saved file then
// holds no null or stray kid, nor a loop, that another reader would count
// as a page.
#include <algorithm>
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
      auto dict = doc_.get_dictionary(*id);
      if (!dict) continue;
      kept.push_back(kid);
      auto type = (*dict)->get_type();
      const bool page = type && *type == "Page";
      if ((type && *type == "Pages") || (!page && PageTreeIter::kids(doc_, *id))) {
        if (path_.size() <= kMaxPageTreeDepth) pages += pages_under(*id);
      } else {
        ++pages;
      }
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
