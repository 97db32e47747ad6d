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
        // A name tree's leaf: key and value go together.
        Array kept;
        for (std::size_t i = 0; i < a->size(); i += 2) {
          if (i + 1 < a->size() && goes((*a)[i + 1])) continue;
          for (std::size_t j = i; j < std::min(i + 2, a->size()); ++j)
            kept.push_back(std::move((*a)[j]));
        }
        *a = std::move(kept);
      } else {
        std::erase_if(*a, [&](const Object& e) { return goes(e); });
      }
      for (Object& e : *a) value(e, "", depth + 1);
    } else if (Dictionary* d = o.dict()) {
      dict(*d, depth);
    }
  }

  void dict(Dictionary& d, int depth) {
    std::vector<std::string> gone;
    for (auto& [k, v] : d)
      if (goes(v)) gone.push_back(k);
    for (const auto& k : gone) d.remove(k);
    for (auto& [k, v] : d) value(v, k, depth + 1);
    if (const Object* af = d.find("AF"); af && af->array() && af->array()->empty()) d.remove("AF");
    limits(d);
  }

  // A leaf's /Limits name its first and last keys, which may have gone.
  static void limits(Dictionary& d) {
    const Object* names = d.find("Names");
    if (!names || !names->array() || !d.has("Limits")) return;
    const Array& a = *names->array();
    if (a.size() < 2) {
      d.remove("Limits");
      return;
    }
    d.set("Limits", Object(Array{a.front(), a[(a.size() - 1) & ~std::size_t{1}]}));
  }
};

}  // namespace

void drop_attachments(Document& doc, const std::set<ObjectId>& files) {
  if (files.empty()) return;
  Dropper drop{doc, files, {}};
  // File specifications first: the annotations are known by theirs.
  for (int pass = 0; pass < 2; ++pass)
    for (const auto& [id, o] : doc.objects)
      if (o.dict() && !drop.doomed.contains(id) && drop.goes(o)) drop.doomed.insert(id);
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
