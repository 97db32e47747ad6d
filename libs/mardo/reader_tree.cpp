// The page tree as a load leaves it: each /Kids lists only the kids the page
// walk takes, and each /Count the pages under its node. A saved file then
// holds no null or stray kid, nor a loop, that another reader would count
// as a page. A node deeper than the walk goes keeps its subtree and /Count as
// written: other readers, which walk deeper, still find its pages, and the
// nodes above count them by a walk of that subtree, never by the /Count it
// states, which may lie.
#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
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
        pages += deep_pages(*id);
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
  // The pages under a node deeper than the filtering walk goes, counted by a
  // walk that goes as deep as the tree does and changes nothing. Each node
  // is counted once (a node reached again adds what it held the first time)
  // and a kid back up the path is no kid, as in the filtering walk; a sum
  // saturates at the number of objects, more pages than the file can hold.
  std::int64_t deep_pages(ObjectId top) {
    struct Frame {
      ObjectId node;
      const Array* kids;
      std::size_t next = 0;
      std::int64_t pages = 0;
    };
    const auto most = static_cast<std::int64_t>(doc_.objects.size());
    const auto add = [most](std::int64_t& sum, std::int64_t n) { sum = std::min(most, sum + n); };
    std::vector<Frame> stack;
    std::set<ObjectId> on_path(path_.begin(), path_.end());
    const auto enter = [&](ObjectId node) -> std::optional<std::int64_t> {
      if (auto done = deep_counted_.find(node); done != deep_counted_.end()) return done->second;
      const PageTreeKid kid = PageTreeKid::of(doc_, node);
      if (kid.kind == PageTreeKid::Kind::None) return 0;
      if (kid.kind == PageTreeKid::Kind::Page) return 1;
      if (!kid.kids) return deep_counted_[node] = 0;
      stack.push_back(Frame{node, kid.kids});
      on_path.insert(node);
      return std::nullopt;
    };
    if (auto n = enter(top)) return *n;
    while (true) {
      Frame& frame = stack.back();
      if (frame.next == frame.kids->size()) {
        const Frame done = frame;
        stack.pop_back();
        on_path.erase(done.node);
        deep_counted_[done.node] = done.pages;
        if (stack.empty()) return done.pages;
        add(stack.back().pages, done.pages);
        continue;
      }
      const ObjectId* id = (*frame.kids)[frame.next++].reference();
      if (!id || *id == catalog_ || on_path.contains(*id)) continue;
      if (auto n = enter(*id)) add(frame.pages, *n);
    }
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
  std::map<ObjectId, std::int64_t> deep_counted_;
  std::vector<ObjectId> path_;
};

}  // namespace

void Reader::keep_walked_kids(Document& doc) {
  const auto root = doc.page_tree_root();
  if (!root) return;
  KidsFilter(doc, *doc.trailer.find("Root")->reference()).pages_under(*root);
}

}  // namespace tarnwick_mardo
