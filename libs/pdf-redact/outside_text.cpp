// Text the term can hide in beside drawn text: annotation and field texts,
// marked-content property lists, metadata and XFA packets.
#include <algorithm>
#include <functional>
#include <set>

#include "mardo/signature_value.hpp"
#include "pdf-manip/text_string.hpp"
#include "pdf-redact/content_units.hpp"
#include "pdf-redact/objects.hpp"
#include "pdf-redact/residue.hpp"
#include "pdf-redact/tounicode_strip.hpp"
#include "support/utf8.hpp"

namespace pdf_redact::search_redact {

namespace {

using tarnwick_mardo::Stream;

// Field dictionaries above a widget that are looked at; nesting followed in
// application data.
constexpr int kMaxFieldDepth = 32;
// Values of one container's application data looked at, and containers
// (a page and the forms below it) looked at.
constexpr std::size_t kMaxPieceValues = 100000;
constexpr std::size_t kMaxContainers = 100000;

using objects::resolve;

// The text of an XML packet (XMP, XFA): its markup is not the document's.
std::string packet_text(const Stream& s) {
  const Bytes bytes = s.decoded_or_stored();
  return xml_text(support::utf8_lossy(
      std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size())));
}

// Rich text (/RC) is read as its character data, as a reader shows it.
std::size_t text_matches(const Object* v, const TextMatcher& matcher, bool rich = false) {
  if (!v) return 0;
  if (v->str()) {
    const std::string text = pdf_manip::text_string::text_string_to_utf8(v->str()->bytes);
    return matcher.find_nonempty(rich ? xml_text(text) : text).size();
  }
  if (v->name()) return matcher.find_nonempty(support::utf8_lossy(v->name()->bytes)).size();
  return 0;
}

// The keys of `dict` among `keys` showing the term: counted, and when asked
// the term is replaced in them, the rest of the text kept. A value the
// replacement cannot clear goes.
std::size_t strip_keys(Dictionary& dict, std::initializer_list<const char*> keys,
                       const TextMatcher& matcher, bool remove) {
  std::size_t n = 0;
  for (const char* key : keys) {
    const Object* value = dict.find(key);
    const bool rich = std::string_view(key) == "RC";
    const std::size_t found = text_matches(value, matcher, rich);
    n += found;
    if (found == 0 || !remove) continue;
    std::optional<std::string> kept;
    if (value->str())
      kept = rich ? replace_term_in_markup(value->str()->bytes, matcher)
                  : replace_term(value->str()->bytes, matcher);
    if (kept) {
      dict.set(key, Object::string(std::move(*kept)));
    } else {
      dict.remove(key);
    }
  }
  return n;
}

bool is_widget(const Dictionary& d) { return objects::name_is(d.find("Subtype"), "Widget"); }

// One annotation: its own texts, then its field's value up the /Parent chain.
// A dictionary held in `key` (directly or by reference) with its keys among
// `keys` showing the term stripped; a referenced one is changed where it is.
std::size_t strip_nested(Document& doc, Dictionary& holder, const char* key,
                         std::initializer_list<const char*> keys, const TextMatcher& matcher,
                         bool remove) {
  Object* value = holder.find(key);
  if (!value) return 0;
  if (Dictionary* d = value->dict()) return strip_keys(*d, keys, matcher, remove);
  const ObjectId* r = value->reference();
  if (!r) return 0;
  auto target = doc.get_dictionary(*r);
  if (!target) return 0;
  Dictionary copy = **target;
  const std::size_t n = strip_keys(copy, keys, matcher, remove);
  if (n > 0 && remove)
    if (auto m = doc.get_dictionary_mut(*r)) **m = std::move(copy);
  return n;
}

// A link or action whose URI shows the term loses the action.
std::size_t strip_uri_action(Document& doc, Dictionary& annot, const TextMatcher& matcher,
                             bool remove) {
  const Object* action = resolve(doc, annot.find("A"));
  if (!action || !action->dict()) return 0;
  const std::size_t n = text_matches(resolve(doc, action->dict()->find("URI")), matcher);
  if (n > 0 && remove) annot.remove("A");
  return n;
}

std::size_t annotation_texts(Document& doc, Dictionary& annot, const TextMatcher& matcher,
                             bool remove, std::set<ObjectId>& fields_seen) {
  std::size_t n = strip_keys(annot, {"Contents", "RC", "T", "Subj"}, matcher, remove);
  n += strip_uri_action(doc, annot, matcher, remove);
  // Copies an application keeps inside the annotation (a viewer's own
  // annotation dictionary, say) carry the same texts; a signature value
  // held there (a signature field's /V) is no copy: its bytes are the
  // residue's.
  for (auto& [key, value] : annot) {
    Dictionary* inner = value.dict();
    if (!inner || key == "AP" || key == "MK") continue;
    namespace sig = tarnwick_mardo::signature;
    if (sig::is_signature_value(sig::road_of(sig::Road::None, key, annot, &doc.objects), *inner,
                                &doc.objects))
      continue;
    n += strip_keys(*inner, {"Contents", "RC", "T", "Subj"}, matcher, remove);
  }
  if (!is_widget(annot)) return n;
  n += strip_keys(annot, {"V", "DV", "TU", "TM"}, matcher, remove);
  n += strip_nested(doc, annot, "MK", {"CA", "RC", "AC"}, matcher, remove);
  const Object* parent = annot.find("Parent");
  for (int depth = 0; parent && parent->reference() && depth < kMaxFieldDepth; ++depth) {
    const ObjectId id = *parent->reference();
    if (!fields_seen.insert(id).second) break;
    auto field = doc.get_dictionary(id);
    if (!field) break;
    Dictionary copy = **field;
    const std::size_t found = strip_keys(copy, {"V", "DV", "TU", "TM"}, matcher, remove);
    n += found;
    if (found > 0 && remove)
      if (auto m = doc.get_dictionary_mut(id)) **m = copy;
    auto again = doc.get_dictionary(id);
    parent = again ? (*again)->find("Parent") : nullptr;
  }
  return n;
}

std::size_t annotations_texts(Document& doc, ObjectId page, const TextMatcher& matcher,
                              bool remove) {
  auto page_dict = doc.get_dictionary(page);
  if (!page_dict) return 0;
  const Object* annots = (*page_dict)->find("Annots");
  if (!annots) return 0;
  std::optional<ObjectId> array_id;
  if (const ObjectId* r = annots->reference()) array_id = *r;
  const Object* list = resolve(doc, annots);
  if (!list || !list->array()) return 0;
  Object updated = *list;
  std::size_t n = 0;
  bool direct_changed = false;
  std::set<ObjectId> fields_seen;
  for (Object& e : *updated.array()) {
    if (const ObjectId* r = e.reference()) {
      auto d = doc.get_dictionary(*r);
      if (!d) continue;
      Dictionary annot = **d;
      const std::size_t found = annotation_texts(doc, annot, matcher, remove, fields_seen);
      n += found;
      if (found > 0 && remove)
        if (auto m = doc.get_dictionary_mut(*r)) **m = std::move(annot);
    } else if (Dictionary* d = e.dict()) {
      const std::size_t found = annotation_texts(doc, *d, matcher, remove, fields_seen);
      n += found;
      direct_changed = direct_changed || found > 0;
    }
  }
  if (direct_changed && remove) {
    if (array_id) {
      if (auto o = doc.get_object_mut(*array_id)) **o = std::move(updated);
    } else if (auto d = doc.get_dictionary_mut(page)) {
      (*d)->set("Annots", std::move(updated));
    }
  }
  return n;
}

// Named property lists of one resources dictionary, changed where they are
// held: in a referenced list or /Properties, or else in `resources` itself,
// which is then marked for writing back.
std::size_t named_properties(Document& doc, Dictionary& resources, const TextMatcher& matcher,
                             bool remove, bool& resources_changed) {
  Object* props_value = resources.find("Properties");
  const Object* props = resolve(doc, props_value);
  if (!props || !props->dict()) return 0;
  std::size_t n = 0;
  const Dictionary table = *props->dict();
  for (const auto& [key, value] : table) {
    const Object* list = resolve(doc, &value);
    if (!list || !list->dict()) continue;
    Dictionary copy = *list->dict();
    const std::size_t found = property_matches(copy, matcher, remove);
    n += found;
    if (found == 0 || !remove) continue;
    if (const ObjectId* r = value.reference()) {
      if (auto m = doc.get_dictionary_mut(*r)) **m = std::move(copy);
    } else if (props_value->reference()) {
      if (auto m = doc.get_dictionary_mut(*props_value->reference()))
        (*m)->set(key, Object(std::move(copy)));
    } else if (Dictionary* direct = props_value->dict()) {
      direct->set(key, Object(std::move(copy)));
      resources_changed = true;
    }
  }
  return n;
}

// The texts of the private application data of a page or a form (a
// watermark's settings, say); the data of its streams is the residue
// search's. With `remove` the container loses /PieceInfo whole, as a page
// under an area does.
std::size_t piece_info(Document& doc, ObjectId container, bool is_form, const TextMatcher& matcher,
                       bool remove) {
  auto object = doc.get_object(container);
  const Dictionary* dict = object ? container_dict(**object, is_form) : nullptr;
  const Object* root = dict ? dict->find("PieceInfo") : nullptr;
  if (!root) return 0;
  std::size_t n = 0;
  walk_piece_info(
      doc, *root, [&](const Object& text) { n += text_matches(&text, matcher); }, [](ObjectId) {});
  if (n > 0 && remove)
    if (auto o = doc.get_object_mut(container))
      if (Dictionary* d = container_dict(**o, is_form)) d->remove("PieceInfo");
  return n;
}

}  // namespace

void write_resources(Document& doc, ObjectId container, bool is_form, Dictionary resources) {
  auto object = doc.get_object_mut(container);
  if (!object) return;
  Dictionary* holder = container_dict(**object, is_form);
  if (!holder) return;
  if (const Object* own = holder->find("Resources"); own && own->dict()) {
    holder->set("Resources", Object(std::move(resources)));
    return;
  }
  const ObjectId id = doc.add_object(Object(std::move(resources)));
  if (auto again = doc.get_object_mut(container))
    if (Dictionary* d = container_dict(**again, is_form)) d->set("Resources", Object(id));
}

void for_each_container(
    const Document& doc, ObjectId page,
    const std::function<void(ObjectId, bool, std::optional<Dictionary>&)>& visit) {
  std::vector<std::pair<ObjectId, bool>> pending{{page, false}};
  std::set<ObjectId> seen{page};
  while (!pending.empty() && seen.size() < kMaxContainers) {
    const auto [container, is_form] = pending.back();
    pending.pop_back();
    auto resources = redact::container_resources(doc, container, is_form);
    visit(container, is_form, resources);
    if (!resources) continue;
    const Object* xobjects = resolve(doc, resources->find("XObject"));
    if (!xobjects || !xobjects->dict()) continue;
    for (const auto& [key, value] : *xobjects->dict())
      if (const ObjectId* r = value.reference(); r && !seen.contains(*r)) {
        auto o = doc.get_object(*r);
        if (!o || !(*o)->stream()) continue;
        seen.insert(*r);
        pending.emplace_back(*r, true);
      }
  }
}

void walk_piece_info(const Document& doc, const Object& root,
                     const std::function<void(const Object&)>& text,
                     const std::function<void(ObjectId)>& stream) {
  std::vector<std::pair<const Object*, int>> pending{{&root, 0}};
  std::set<ObjectId> seen;
  for (std::size_t visited = 0; !pending.empty() && visited < kMaxPieceValues; ++visited) {
    const auto [v, depth] = pending.back();
    pending.pop_back();
    if (const ObjectId* r = v->reference()) {
      if (!seen.insert(*r).second) continue;
      auto target = doc.get_object(*r);
      if (!target) continue;
      const Object* held = *target;
      if (const Stream* s = held->stream()) {
        stream(*r);
        for (const auto& [key, value] : s->dict) pending.emplace_back(&value, depth + 1);
      } else {
        pending.emplace_back(held, depth);
      }
    } else if (v->str() || v->name()) {
      text(*v);
    } else if (depth < kMaxFieldDepth) {
      if (const Dictionary* d = v->dict())
        for (const auto& [key, value] : *d) pending.emplace_back(&value, depth + 1);
      if (const auto* a = v->array())
        for (const Object& e : *a) pending.emplace_back(&e, depth + 1);
    }
  }
}

std::size_t page_outside_text(Document& doc, ObjectId page, const TextMatcher& matcher,
                              bool remove) {
  std::size_t n = annotations_texts(doc, page, matcher, remove);
  // The page's application data and resources, and those of every form below them.
  for_each_container(doc, page,
                     [&](ObjectId container, bool is_form, std::optional<Dictionary>& resources) {
                       n += piece_info(doc, container, is_form, matcher, remove);
                       if (!resources) return;
                       bool changed = false;
                       n += named_properties(doc, *resources, matcher, remove, changed);
                       if (changed) write_resources(doc, container, is_form, *resources);
                     });
  return n;
}

DocumentTexts document_texts(Document& doc, const TextMatcher& matcher, bool remove) {
  DocumentTexts out;
  if (const Object* info = resolve(doc, doc.trailer.find("Info")); info && info->dict())
    for (const auto& [key, value] : *info->dict())
      out.metadata += text_matches(resolve(doc, &value), matcher);
  auto catalog = doc.catalog();
  if (!catalog) return out;
  if (const Object* xmp = resolve(doc, (*catalog)->find("Metadata")); xmp && xmp->stream())
    out.metadata += matcher.find_nonempty(packet_text(*xmp->stream())).size();
  const Object* form_value = (*catalog)->find("AcroForm");
  const Object* form = resolve(doc, form_value);
  const Object* xfa = form && form->dict() ? resolve(doc, form->dict()->find("XFA")) : nullptr;
  if (!xfa) return out;
  std::vector<const Object*> packets;
  if (xfa->stream()) packets.push_back(xfa);
  if (xfa->array())
    for (const Object& e : *xfa->array())
      if (const Object* p = resolve(doc, &e); p && p->stream()) packets.push_back(p);
  for (const Object* p : packets)
    out.xfa += matcher.find_nonempty(packet_text(*p->stream())).size();
  if (out.xfa == 0 || !remove) return out;
  if (form_value && form_value->reference()) {
    if (auto m = doc.get_dictionary_mut(*form_value->reference())) (*m)->remove("XFA");
  } else if (const Object* root = doc.trailer.find("Root"); root && root->reference()) {
    if (auto c = doc.get_dictionary_mut(*root->reference()))
      if (Object* f = (*c)->find("AcroForm"); f && f->dict()) f->dict()->remove("XFA");
  }
  return out;
}

}  // namespace pdf_redact::search_redact
