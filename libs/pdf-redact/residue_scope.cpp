// What a search-and-redact call answers for: the objects the searched pages
// reach, the content streams their passes read, and the places (XMP, XFA)
// whose data is read as text.
#include "pdf-manip/appearance.hpp"
#include "pdf-manip/prune.hpp"
#include "pdf-redact/box_paint.hpp"
#include "pdf-redact/content_units.hpp"
#include "pdf-redact/objects.hpp"
#include "pdf-redact/positioned_text/text.hpp"
#include "pdf-redact/residue.hpp"
#include "support/utf8.hpp"

namespace pdf_redact::search_redact {

namespace {

using objects::name_is;
using tarnwick_mardo::Stream;

}  // namespace

std::set<ObjectId> reach(const Document& doc, std::vector<const Object*> pending,
                         const std::set<ObjectId>& barrier) {
  return pdf_manip::prune::reached(doc, std::move(pending), barrier);
}

namespace {

// A page's own entries and the resources it inherits, as starts of a walk.
std::vector<const Object*> page_starts(const Document& doc, ObjectId page) {
  std::vector<const Object*> out;
  auto d = doc.get_dictionary(page);
  if (!d) return out;
  // /Parent leads up into the page tree and from there to the other pages, so it is no start. The
  // pointers returned point into `doc`, so they hold only while `doc` is not modified.
  for (const auto& [k, v] : **d)
    if (k != "Parent") out.push_back(&v);
  // Every ancestor's resources: a name the page's own lack is looked up there.
  const auto chain = positioned_text::page_resource_chain(doc, page);
  out.insert(out.end(), chain.entries.begin(), chain.entries.end());
  return out;
}

// Adds the id `v` refers to when that object is a stream. A null `v`, a direct value and a
// reference to anything else are passed over, so callers can hand in the result of find()
// unchecked.
void add_stream_ref(const Document& doc, const Object* v, std::set<ObjectId>& into) {
  const ObjectId* r = v ? v->reference() : nullptr;
  if (!r) return;
  auto o = doc.get_object(*r);
  if (o && (*o)->stream()) into.insert(*r);
}

}  // namespace

std::vector<std::uint32_t> changed_pages(const Document& doc, const Document& opened,
                                         const std::map<std::uint32_t, ObjectId>& pages,
                                         const std::vector<std::uint32_t>& list) {
  std::set<ObjectId> changed;
  // An object is changed when `opened` lacks its id or holds another value under it. Only the
  // object itself is compared here; a change behind one of its references is found by the walks
  // below.
  for (const auto& [id, o] : doc.objects)
    if (const auto it = opened.objects.find(id); it == opened.objects.end() || !(it->second == o))
      changed.insert(id);
  // Links, destinations and /Parent entries lead from one page to others. Stopping at pages and
  // page tree nodes keeps a change on one page from marking all the pages that can reach it.
  std::set<ObjectId> barrier;
  for (const auto& [n, id] : pages) barrier.insert(id);
  for (const auto& [id, o] : doc.objects)
    if (const Dictionary* d = o.dict(); d && name_is(d->find("Type"), "Pages")) barrier.insert(id);
  const auto touches = [&](const std::vector<const Object*>& starts) {
    for (const ObjectId id : reach(doc, starts, barrier))
      if (changed.contains(id)) return true;
    return false;
  };
  const auto optional_content = [](const Document& d) -> const Object* {
    auto catalog = d.catalog();
    return catalog ? (*catalog)->find("OCProperties") : nullptr;
  };
  const Object* oc = optional_content(doc);
  const Object* was = optional_content(opened);
  // True when one document has /OCProperties and the other does not, when the two values differ,
  // or when they are equal but something below has changed. With /OCProperties 12 0 R in both, for
  // example, the references compare equal, and only the walk shows that object 12 is different.
  const bool all = (oc == nullptr) != (was == nullptr) || (oc && (!(*oc == *was) || touches({oc})));
  std::vector<std::uint32_t> out;
  std::set<std::uint32_t> seen;
  for (const std::uint32_t p : list) {
    const auto page = pages.find(p);
    // Numbers that name no page and repeats are dropped: a list of 3, 1, 3 gives at most 3, 1.
    if (page == pages.end() || !seen.insert(p).second) continue;
    // The walk starts from the page's entries, not from the page, so the page object needs its own
    // test.
    if (all || changed.contains(page->second) || touches(page_starts(doc, page->second)))
      out.push_back(p);
  }
  return out;
}

// Sorts streams by the role their own dictionary or a key pointing at them gives them, whatever
// page uses them, then divides what is reached between searched and other pages. A stream can land
// in several sets. `undrawn`, `counted`, `own` and `names` are not filled here.
ResidueScope residue_scope(const Document& doc, const std::map<std::uint32_t, ObjectId>& pages,
                           const std::vector<std::uint32_t>& list, bool every_page) {
  ResidueScope scope;
  scope.pdfa = box_paint::declared_pdfa_part(doc).has_value();
  std::set<ObjectId> barrier;
  for (const auto& [n, id] : pages) {
    barrier.insert(id);
    // Nothing in a page's content stream tells what it is, so it is found through its page. This
    // takes in pages outside the filter too.
    for (const ObjectId c : doc.get_page_contents(id)) scope.content.insert(c);
  }
  for (const auto& [id, o] : doc.objects) {
    const Dictionary* d = o.stream() ? &o.stream()->dict : o.dict();
    if (!d) continue;
    const Object* type = d->find("Type");
    if (name_is(type, "Pages")) barrier.insert(id);
    if (const Stream* s = o.stream()) {
      const Object* subtype = s->dict.find("Subtype");
      // Among patterns only tiling ones are streams, with content of their own; a shading pattern
      // is a plain dictionary and does not get here.
      if (name_is(subtype, "Form") || s->dict.has("PatternType")) scope.content.insert(id);
      if (name_is(subtype, "Image") || name_is(type, "CMap") || s->dict.has("FunctionType") ||
          s->dict.has("ShadingType") || s->dict.has("HalftoneType"))
        scope.no_text.insert(id);
      if (name_is(type, "Metadata")) scope.xmp.insert(id);
      if (name_is(type, "EmbeddedFile")) scope.embedded.insert(id);
    }
    // Glyph procedures carry no type either and are known by the Type 3 font that lists them.
    if (const Dictionary* procs = objects::as_dict(doc, d->find("CharProcs")))
      for (const auto& [glyph, p] : *procs) add_stream_ref(doc, &p, scope.content);
    for (const ObjectId id : pdf_manip::appearance::stream_ids(doc, *d)) scope.content.insert(id);
    for (const char* key : {"FontFile", "FontFile2", "FontFile3"})
      add_stream_ref(doc, d->find(key), scope.font_programs);
    add_stream_ref(doc, d->find("Metadata"), scope.xmp);
    add_stream_ref(doc, d->find("ToUnicode"), scope.no_text);
    // A composite font's /Encoding is a predefined name or a CMap stream; the stream is recognised
    // here even when it has no /Type.
    if (name_is(d->find("Subtype"), "Type0"))
      add_stream_ref(doc, d->find("Encoding"), scope.no_text);
    if (const Dictionary* ef = objects::as_dict(doc, d->find("EF")))
      for (const auto& [k, f] : *ef) add_stream_ref(doc, &f, scope.embedded);
    if (name_is(d->find("S"), "JavaScript")) add_stream_ref(doc, d->find("JS"), scope.scripts);
  }
  // The application data of the pages searched and of their forms.
  for (const std::uint32_t p : list) {
    const auto page = pages.find(p);
    if (page == pages.end()) continue;
    for_each_container(
        doc, page->second, [&](ObjectId container, bool is_form, std::optional<Dictionary>&) {
          auto o = doc.get_object(container);
          const Dictionary* d = o ? container_dict(**o, is_form) : nullptr;
          const Object* root = d ? d->find("PieceInfo") : nullptr;
          if (!root) return;
          walk_piece_info(
              doc, *root, [](const Object&) {},
              [&](ObjectId data) { scope.piece_data.try_emplace(data, container, is_form); });
        });
  }
  std::vector<const Object*> roots;
  for (const auto& [k, v] : doc.trailer) roots.push_back(&v);
  // With no barrier the walk from the trailer runs through the catalog into the page tree, so this
  // covers the whole live document.
  scope.reachable = reach(doc, roots, {});
  if (auto catalog = doc.catalog()) {
    // Only a /Dests held by reference has an id to record; a direct one leaves `dests` empty.
    if (const Object* dests = (*catalog)->find("Dests"); dests && dests->reference())
      scope.dests = *dests->reference();
    const Object* form = objects::resolve(doc, (*catalog)->find("AcroForm"));
    const Object* xfa = form && form->dict() ? form->dict()->find("XFA") : nullptr;
    // /XFA is either one stream or an array of packet names and streams in turn. This call takes
    // the first form and ignores a reference to an array; the loop takes the second, passing over
    // the names.
    add_stream_ref(doc, xfa, scope.xfa);
    if (const Object* packets = objects::resolve(doc, xfa); packets && packets->array())
      for (const Object& p : *packets->array()) add_stream_ref(doc, &p, scope.xfa);
  }
  // Without a filter no page is outside, so `foreign` and `shared` stay empty.
  if (every_page) return scope;
  std::set<ObjectId> in_scope_pages;
  for (const std::uint32_t p : list)
    if (const auto it = pages.find(p); it != pages.end()) in_scope_pages.insert(it->second);
  // The trailer's values count as ours, so what the catalog reaches without passing through a page
  // is not foreign. A font used by searched page 1 and unsearched page 2 becomes shared; an
  // annotation only page 2 refers to becomes foreign; a field of page 2 that /AcroForm lists as
  // well becomes shared.
  std::vector<const Object*> ours = roots, theirs;
  for (const auto& [n, id] : pages) {
    auto starts = page_starts(doc, id);
    auto& into = in_scope_pages.contains(id) ? ours : theirs;
    into.insert(into.end(), starts.begin(), starts.end());
  }
  const std::set<ObjectId> our_ids = reach(doc, ours, barrier);
  for (const ObjectId id : reach(doc, theirs, barrier))
    (our_ids.contains(id) ? scope.shared : scope.foreign).insert(id);
  // The walks do not enter page objects, so the pages outside the filter are added by id.
  for (const auto& [n, id] : pages)
    if (!in_scope_pages.contains(id)) scope.foreign.insert(id);
  return scope;
}

bool is_icc_profile(const Document& doc, ObjectId id) {
  auto o = doc.get_object(id);
  const Stream* s = o ? (*o)->stream() : nullptr;
  if (!s) return false;
  // Every profile's header carries the file signature "acsp" at byte 36.
  const Bytes data = s->decoded_or_stored();
  // An ICC header is 128 bytes long; requiring all of it also keeps the read of bytes 36 to 39
  // within the data.
  return data.size() >= 128 &&
         std::string_view(reinterpret_cast<const char*>(data.data()) + 36, 4) == "acsp";
}

// Looks for a descriptor holding the program first. If that one has no usable name, a second pass
// looks for a font pointing at it: descriptor 8 without /FontName is named by the /BaseFont of a
// font with /FontDescriptor 8 0 R.
std::optional<std::string> font_program_of(const Document& doc, ObjectId id) {
  const auto holds = [&](const Dictionary& d) {
    for (const char* key : {"FontFile", "FontFile2", "FontFile3"})
      if (const Object* v = d.find(key); v && v->reference() && *v->reference() == id) return true;
    return false;
  };
  const auto name = [](const Object* v) -> std::optional<std::string> {
    // An empty name counts as none, so the search goes on. Name bytes need not be UTF-8, hence the
    // lossy conversion.
    if (!v || !v->name() || v->name()->bytes.empty()) return std::nullopt;
    return support::utf8_lossy(v->name()->bytes);
  };
  std::optional<ObjectId> descriptor;
  for (const auto& [key, o] : doc.objects)
    if (const Dictionary* d = o.dict(); d && holds(*d)) {
      if (auto n = name(d->find("FontName"))) return n;
      descriptor = key;
      break;
    }
  if (!descriptor) return std::nullopt;
  for (const auto& [key, o] : doc.objects)
    if (const Dictionary* d = o.dict()) {
      const Object* fd = d->find("FontDescriptor");
      if (fd && fd->reference() && *fd->reference() == *descriptor)
        if (auto n = name(d->find("BaseFont"))) return n;
    }
  return std::nullopt;
}

std::set<ObjectId> undrawn_content(const Document& doc, const ResidueScope& scope,
                                   const std::set<ObjectId>& drawn) {
  std::set<ObjectId> pages_content;
  for (const auto& [n, id] : doc.get_pages())
    for (const ObjectId c : doc.get_page_contents(id)) pages_content.insert(c);
  std::set<ObjectId> out;
  // What is left are forms, patterns, glyph procedures and appearances that `drawn` lacks. Page
  // contents are taken out for all pages, whether or not `drawn` lists them.
  for (const ObjectId id : scope.content)
    if (!drawn.contains(id) && !pages_content.contains(id)) out.insert(id);
  return out;
}

// Works in two steps, because reading a page costs far more than testing a stream: first the
// shared undrawn streams that show the term, then, if there are such streams, the pages outside
// the filter that might draw them.
std::set<ObjectId> drawn_outside_filter(const Document& doc,
                                        const std::map<std::uint32_t, ObjectId>& pages,
                                        const std::vector<std::uint32_t>& list,
                                        const ResidueScope& scope, const ResidueFinder& finder) {
  std::set<ObjectId> showing;
  for (const ObjectId id : scope.undrawn) {
    if (!scope.shared.contains(id)) continue;
    auto o = doc.get_object(id);
    const Stream* s = o ? (*o)->stream() : nullptr;
    if (!s) continue;
    const Bytes data = s->decoded_or_stored();
    const auto bytes = undrawn_bytes(data, finder, false);
    // Content that does not parse gives no `bytes` and is kept as a candidate, since the term
    // cannot be ruled out in it.
    if (undrawn_text(doc, id, data, finder).matches > 0 || !bytes || bytes->matches > 0)
      showing.insert(id);
  }
  std::set<ObjectId> out;
  if (showing.empty()) return out;
  const std::set<std::uint32_t> searched(list.begin(), list.end());
  for (const auto& [n, id] : pages) {
    if (searched.contains(n)) continue;
    // A page that cannot be read may draw any of them.
    const auto units = gather_page_units(doc, n, pages);
    for (const ObjectId s : showing)
      if (!units) {
        out.insert(s);
      } else if (const auto u = units->streams.find(s);
                 u != units->streams.end() && u->second.drawn()) {
        out.insert(s);
      }
    // Once every candidate is known to be drawn, further pages can add nothing.
    if (out.size() == showing.size()) break;
  }
  return out;
}

// Marks whole objects by id. A value held directly has no id and is covered by the object that
// holds it.
void mark_counted(const Document& doc, const std::map<std::uint32_t, ObjectId>& pages,
                  const std::vector<std::uint32_t>& list, ResidueScope& scope) {
  for (const std::uint32_t p : list) {
    const auto it = pages.find(p);
    if (it == pages.end()) continue;
    scope.counted.insert(it->second);
    auto page = doc.get_dictionary(it->second);
    const Object* annots = page ? (*page)->find("Annots") : nullptr;
    // The /Annots array may be an object of its own, apart from the page.
    if (annots && annots->reference()) scope.counted.insert(*annots->reference());
    const Object* list_value = objects::resolve(doc, annots);
    if (!list_value || !list_value->array()) continue;
    for (const Object& a : *list_value->array()) {
      const ObjectId* r = a.reference();
      if (!r) continue;
      scope.counted.insert(*r);
      // The field a widget belongs to, up its /Parent chain.
      const Dictionary* field = objects::as_dict(doc, &a);
      // Stops at a parent already marked, as its own ancestors were walked when it was: the second
      // widget of a field ends at the shared parent. This also ends a /Parent chain that loops,
      // and the depth limit bounds a very long one.
      for (int depth = 0; field && depth < 32; ++depth) {
        const Object* parent = field->find("Parent");
        if (!parent || !parent->reference() || !scope.counted.insert(*parent->reference()).second)
          break;
        field = objects::as_dict(doc, parent);
      }
    }
  }
  const Object* info = doc.trailer.find("Info");
  if (info && info->reference()) scope.counted.insert(*info->reference());
  if (auto catalog = doc.catalog()) {
    const Object* xmp = (*catalog)->find("Metadata");
    if (xmp && xmp->reference()) scope.counted.insert(*xmp->reference());
    const Object* form = objects::resolve(doc, (*catalog)->find("AcroForm"));
    const Object* xfa = form && form->dict() ? form->dict()->find("XFA") : nullptr;
    // The same two forms of /XFA as in residue_scope, so that the packets recorded there are the
    // ones marked here.
    add_stream_ref(doc, xfa, scope.counted);
    if (const Object* packets = objects::resolve(doc, xfa); packets && packets->array())
      for (const Object& p : *packets->array()) add_stream_ref(doc, &p, scope.counted);
  }
}

}  // namespace pdf_redact::search_redact
