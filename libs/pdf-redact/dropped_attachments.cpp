// Attachments whose data held the term, taken out of a PDF/A file whole: an
// emptied embedded file is no longer the conforming document the format
// asks an attachment to be, so its file specification goes with it.
#include <algorithm>

#include "pdf-redact/objects.hpp"
#include "pdf-redact/residue.hpp"

namespace pdf_redact::search_redact {

namespace {

using objects::as_dict;
using objects::name_is;
using tarnwick_mardo::Array;
using tarnwick_mardo::Stream;

// Nesting of direct objects followed.
constexpr int kMaxDepth = 64;

struct Dropper {
  const Document& doc;
  const std::set<ObjectId>& files;  // the embedded file streams
  std::set<ObjectId> doomed;        // file specifications and annotations naming them

  bool names_file(const Object* ef) const {
    const Dictionary* d = as_dict(doc, ef);
    if (!d) return false;
    return std::any_of(d->begin(), d->end(), [&](const auto& e) {
      const ObjectId* r = e.second.reference();
      return r && files.contains(*r);
    });
  }

  // A file specification of a dropped file, or an attachment annotation of one.
  bool goes(const Object& o) const {
    if (const ObjectId* r = o.reference()) return doomed.contains(*r);
    const Dictionary* d = o.dict();
    if (!d) return false;
    if (names_file(d->find("EF"))) return true;
    const Object* fs = d->find("FS");
    return name_is(d->find("Subtype"), "FileAttachment") && fs && goes(*fs);
  }

  void value(Object& o, std::string_view key, int depth) {
    if (depth > kMaxDepth) return;
    if (Array* a = o.array()) {
      if (key == "Names") {
        names(*a);
      } else {
        std::erase_if(*a, [&](const Object& e) { return goes(e); });
      }
      for (Object& e : *a) value(e, "", depth + 1);
    } else if (Dictionary* d = o.dict()) {
      dict(*d, depth);
    }
  }

  // A name tree's leaf: key and value go together.
  void names(Array& a) const {
    Array kept;
    for (std::size_t i = 0; i < a.size(); i += 2) {
      if (i + 1 < a.size() && goes(a[i + 1])) continue;
      for (std::size_t j = i; j < std::min(i + 2, a.size()); ++j) kept.push_back(std::move(a[j]));
    }
    a = std::move(kept);
  }

  void dict(Dictionary& d, int depth) {
    std::vector<std::string> gone;
    for (auto& [k, v] : d)
      if (goes(v)) gone.push_back(k);
    for (const auto& k : gone) d.remove(k);
    for (auto& [k, v] : d) value(v, k, depth + 1);
    if (const Object* af = d.find("AF"); af && af->array() && af->array()->empty()) d.remove("AF");
  }
};

// The object `o` holds, or names through one reference, for changing.
Object* held(Document& doc, Object* o) {
  if (!o || !o->reference()) return o;
  auto target = doc.get_object_mut(*o->reference());
  return target ? *target : nullptr;
}

// The embedded files' name tree losing the dropped entries: a node left
// without any leaves its parent's /Kids, and each node below the root gets
// /Limits naming its first and last keys again. No other tree is touched.
struct TreeTidy {
  Document& doc;
  const Dropper& drop;
  std::set<ObjectId> seen;

  using Range = std::pair<Object, Object>;

  // The node's first and last keys once tidied; none when it holds none.
  std::optional<Range> node(Dictionary& d, bool root, int depth) {
    std::optional<Range> range;
    const auto widen = [&](const Range& r) {
      if (!range) {
        range = r;
      } else {
        range->second = r.second;
      }
    };
    if (Object* held_kids = held(doc, d.find("Kids")); held_kids && held_kids->array()) {
      Array* kids = held_kids->array();
      Array kept;
      for (Object& kid : *kids) {
        Object* target = &kid;
        if (const ObjectId* r = kid.reference()) {
          // A node met before, or too deep to follow, stays as it is.
          target = depth < kMaxDepth && seen.insert(*r).second ? held(doc, &kid) : nullptr;
        }
        Dictionary* child = target && depth < kMaxDepth ? target->dict() : nullptr;
        if (!child) {
          kept.push_back(std::move(kid));
          continue;
        }
        const auto r = node(*child, false, depth + 1);
        if (!r) continue;
        widen(*r);
        kept.push_back(std::move(kid));
      }
      *kids = std::move(kept);
    }
    if (Object* names = held(doc, d.find("Names")); names && names->array()) {
      Array& a = *names->array();
      drop.names(a);
      if (a.size() >= 2) widen({a.front(), a[(a.size() - 1) & ~std::size_t{1}]});
    }
    if (!root && range) {
      Object limits(Array{range->first, range->second});
      if (const Object* old = d.find("Limits"); !old || *old != limits)
        d.set("Limits", std::move(limits));
    }
    return range;
  }
};

void tidy_embedded_files(Document& doc, const Dropper& drop) {
  const Object* root = doc.trailer.find("Root");
  if (!root || !root->reference()) return;
  auto catalog = doc.get_dictionary_mut(*root->reference());
  if (!catalog) return;
  Object* names = held(doc, (*catalog)->find("Names"));
  Dictionary* tree_names = names ? names->dict() : nullptr;
  Object* tree = tree_names ? held(doc, tree_names->find("EmbeddedFiles")) : nullptr;
  if (!tree || !tree->dict()) return;
  TreeTidy tidy{doc, drop, {}};
  tidy.node(*tree->dict(), true, 0);
}

}  // namespace

void drop_attachments(Document& doc, const std::set<ObjectId>& files) {
  if (files.empty()) return;
  Dropper drop{doc, files, {}};
  // File specifications first: the annotations are known by theirs.
  for (int pass = 0; pass < 2; ++pass)
    for (const auto& [id, o] : doc.objects)
      if (o.dict() && !drop.doomed.contains(id) && drop.goes(o)) drop.doomed.insert(id);
  // The tree first: its leaves, held directly or not, lose key and value
  // together.
  tidy_embedded_files(doc, drop);
  for (auto& [id, o] : doc.objects) {
    if (drop.doomed.contains(id)) continue;
    if (Stream* s = o.stream())
      drop.dict(s->dict, 0);
    else
      drop.value(o, "", 0);
  }
  for (auto& [key, v] : doc.trailer) drop.value(v, key, 0);
}

}  // namespace pdf_redact::search_redact
