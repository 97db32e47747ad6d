#include "pdf-redact/redact.hpp"

#include <fmt/core.h>

#include <algorithm>
#include <map>
#include <set>

#include "mardo/content.hpp"
#include "pdf-redact/box_paint.hpp"
#include "pdf-redact/image_clear.hpp"
#include "pdf-redact/objects.hpp"
#include "pdf-redact/page_scan.hpp"
#include "pdf-redact/quad_set.hpp"
#include "pdf-redact/tounicode_strip.hpp"

namespace pdf_redact::redact {

namespace {

using error::RedactError;
using pdf_manip::content_editor::ContentUsers;
using tarnwick_mardo::Array;
using tarnwick_mardo::Content;
using tarnwick_mardo::Operation;
using tarnwick_mardo::Stream;

using Status = std::expected<void, RedactError>;

Object real(double v) { return Object(static_cast<float>(v)); }

// Writes the form's content with its edits into stream `id`, when it is one.
Status write_form(Document& doc, ObjectId id, const ParsedContent& c) {
  auto bytes = encode_content(c);
  if (!bytes) return std::unexpected(std::move(bytes.error()));
  if (auto object = doc.get_object_mut(id); object && (*object)->stream())
    pdf_manip::content_editor::store_content(*(*object)->stream(), std::move(*bytes));
  return {};
}

ObjectId add_plain_stream(Document& doc, std::string_view text) {
  return doc.add_object(
      Object(Stream::make(tarnwick_mardo::Dictionary{}, Bytes(text.begin(), text.end()))));
}

void set_contents(Document& doc, ObjectId page, Object value) {
  if (auto d = doc.get_dictionary_mut(page)) (*d)->set("Contents", std::move(value));
}

Array references(const std::vector<ObjectId>& ids) {
  Array a;
  a.reserve(ids.size());
  for (const ObjectId id : ids) a.emplace_back(id);
  return a;
}

std::expected<Bytes, RedactError> overlay_bytes(std::span<const RedactionArea* const> areas,
                                                const box_paint::Paint& paint) {
  Content c;
  const auto add = [&](std::string_view op, std::vector<Object> operands = {}) {
    c.operations.push_back(Operation::make(op, std::move(operands)));
  };
  const auto fill = [&](const std::array<double, 3>& rgb) {
    for (Operation& op : box_paint::fill_operations(paint, rgb))
      c.operations.push_back(std::move(op));
  };
  for (const RedactionArea* a : areas) {
    const auto& [x0, y0, x1, y1] = a->rect;
    add("q");
    fill(a->fill_color);
    add("re", {real(x0), real(y0), real(x1 - x0), real(y1 - y0)});
    add("f");
    if (a->label) {
      const double size = std::clamp(std::abs(y1 - y0) * 0.7, 4.0, 12.0);
      add("BT");
      fill({1, 1, 1});
      add("Tf", {Object("Helvetica"), real(size)});
      add("Td", {real(x0 + 2), real(y0 + 2)});
      add("Tj", {Object::string(*a->label)});
      add("ET");
    }
    add("Q");
  }
  auto bytes = c.encode();
  if (!bytes)
    return std::unexpected(RedactError::other(
        fmt::format("failed to encode overlay: {}", tarnwick_mardo::to_string(bytes.error()))));
  return std::move(*bytes);
}

// An annotation over an area loses the text it carries beside its
// appearance. A Widget keeps /T: it names the form field. A free-text
// note's text is what its appearance shows, redacted as content: like every
// text string, its /Contents and /RC lose only the term.
void scrub_annotation(const Document& doc, tarnwick_mardo::Dictionary& annot,
                      std::span<const RedactionArea* const> areas) {
  if (objects::name_is(annot.find("Subtype"), "FreeText")) return;
  const auto box = positioned_text::rectangle(doc, annot.find("Rect"));
  if (!box || std::none_of(areas.begin(), areas.end(),
                           [&](const RedactionArea* a) { return box_meets_area(*a, *box); }))
    return;
  const bool widget = objects::name_is(annot.find("Subtype"), "Widget");
  annot.remove("Contents");
  if (widget) return;
  annot.remove("T");
  annot.remove("RC");
}

// Annotations written into /Annots directly are scrubbed too: their text is
// as readable as that of referenced ones.
void scrub_annotations(Document& doc, ObjectId page, std::span<const RedactionArea* const> areas) {
  objects::edit_page_annotations(
      doc, page, [&](tarnwick_mardo::Dictionary& annot) { scrub_annotation(doc, annot, areas); });
}

// A Helvetica font resource for the labels, on private resources of the page.
void add_label_font(Document& doc, ObjectId page) {
  box_paint::add_page_resource(doc, page, "Font", "Helvetica", [&] {
    tarnwick_mardo::Dictionary font;
    font.set("Type", Object("Font"));
    font.set("Subtype", Object("Type1"));
    font.set("BaseFont", Object("Helvetica"));
    font.set("Encoding", Object("WinAnsiEncoding"));
    return Object(doc.add_object(Object(std::move(font))));
  });
}

// The drawn forms that changed: written into the page's private copy where
// there is one, else in place.
Status rewrite_forms(Document& doc, const PageScan& scan, const FormMap& copies) {
  for (const auto& [id, content] : scan.forms) {
    const auto copy = copies.find(id);
    if (!content.changed()) continue;
    if (auto r = write_form(doc, copy != copies.end() ? copy->second : id, content); !r) return r;
  }
  for (const auto& [original, copy] : copies)
    if (auto m = doc.get_object_mut(copy); m && (*m)->stream()) {
      (*m)->stream()->dict.remove("PieceInfo");
      (*m)->stream()->dict.remove("Metadata");
    }
  return {};
}

// Which objects more than one page reaches (through its resources, forms,
// annotations, but not other pages' dictionaries or /Parent). Built on the
// first question, each object walked at most twice.
class Owners {
 public:
  bool shared(const Document& doc, ObjectId id, ObjectId page) {
    if (!built_) build(doc);
    const auto it = owner_.find(id);
    return it != owner_.end() && !(it->second == page);
  }

 private:
  static constexpr ObjectId kMany{0xFFFFFFFFu, 0xFFFF};

  void build(const Document& doc) {
    built_ = true;
    for (const auto& [number, page] : doc.get_pages()) {
      std::vector<ObjectId> pending{page};
      while (!pending.empty()) {
        const ObjectId id = pending.back();
        pending.pop_back();
        auto [it, fresh] = owner_.try_emplace(id, page);
        if (!fresh) {
          if (it->second == page || it->second == kMany) continue;
          it->second = kMany;
        }
        auto object = doc.get_object(id);
        if (!object) continue;
        const Object& o = **object;
        if (id != page && o.dict() && objects::name_is(o.dict()->find("Type"), "Page")) continue;
        children(o, pending, 0);
        // Resources a page looks names up in up the tree are reached through
        // /Parent, which is not followed.
        if (id == page && o.dict())
          for (const Dictionary* scope : positioned_text::page_resource_chain(doc, page).dicts)
            for (const auto& [key, v] : *scope) children(v, pending, 1);
      }
    }
  }

  static void children(const Object& o, std::vector<ObjectId>& out, int depth) {
    if (depth > 32) return;
    if (const ObjectId* r = o.reference()) {
      out.push_back(*r);
    } else if (const auto* a = o.array()) {
      for (const Object& e : *a) children(e, out, depth + 1);
    } else if (const auto* d = o.dict()) {
      for (const auto& [key, v] : *d)
        if (key != "Parent") children(v, out, depth + 1);
    } else if (const auto* st = o.stream()) {
      for (const auto& [key, v] : st->dict) children(v, out, depth + 1);
    }
  }

  bool built_ = false;
  std::map<ObjectId, ObjectId> owner_;  // the one page reaching it, or kMany
};

// A name not yet in `taken`, from `base`.
std::string fresh_name(const std::string& base, const std::set<std::string>& taken) {
  for (int k = 1;; ++k) {
    std::string name = fmt::format("{}_r{}", base, k);
    if (!taken.contains(name)) return name;
  }
}

// A name an image copy is drawn by, to enter in a container's /XObject.
struct NewImageName {
  std::optional<ObjectId> form;  // none: the page
  std::string name;
  ObjectId image;
};

// Images drawn over an area lose the samples there. An image drawn only
// there changes in place; one also drawn elsewhere (on this page outside the
// areas, or reachable from another page) stays, and each placement over an
// area draws a cleared copy under a new name.
std::expected<std::vector<NewImageName>, RedactError> clear_images(Document& doc, ObjectId page,
                                                                   PageScan& scan, Owners& owners,
                                                                   std::uint64_t& budget,
                                                                   std::size_t& blanked) {
  std::vector<NewImageName> names;
  std::map<const Dictionary*, std::set<std::string>> taken;
  for (const ObjectId id : scan.images) {
    auto object = doc.get_object(id);
    if (!object || !(*object)->stream()) continue;
    const Stream original = *(*object)->stream();
    auto size = image_clear::clear_checked(doc, original);
    if (!size) return std::unexpected(std::move(size.error()));
    std::vector<ImagePlacement*> hit;
    bool elsewhere = false;
    for (ImagePlacement& p : scan.placements) {
      if (p.image != id) continue;
      if (p.regions.empty()) {
        elsewhere = true;
      } else {
        hit.push_back(&p);
      }
    }
    elsewhere = elsewhere || owners.shared(doc, id, page);
    if (!elsewhere) {
      if (*size > budget)
        return std::unexpected(RedactError::other("image budget of the redaction exhausted"));
      budget -= *size;
      std::vector<image_clear::UnitRect> all;
      for (const ImagePlacement* p : hit)
        all.insert(all.end(), p->regions.begin(), p->regions.end());
      auto cleared = image_clear::cleared_image(doc, original, all, blanked);
      if (!cleared) return std::unexpected(std::move(cleared.error()));
      if (auto m = doc.get_object_mut(id); m && (*m)->stream())
        *(*m)->stream() = std::move(*cleared);
      continue;
    }
    // One copy for each operation over an area (a form drawn twice: both).
    std::map<std::pair<ParsedContent*, std::size_t>, std::vector<image_clear::UnitRect>> by_op;
    std::map<std::pair<ParsedContent*, std::size_t>, std::optional<ObjectId>> form_of;
    for (const ImagePlacement* p : hit) {
      auto& r = by_op[{p->content, p->op}];
      r.insert(r.end(), p->regions.begin(), p->regions.end());
      form_of[{p->content, p->op}] = p->form;
    }
    for (auto& [where, regions] : by_op) {
      if (*size > budget)
        return std::unexpected(RedactError::other("image budget of the redaction exhausted"));
      budget -= *size;
      auto cleared = image_clear::cleared_image(doc, original, regions, blanked);
      if (!cleared) return std::unexpected(std::move(cleared.error()));
      const ObjectId copy = doc.add_object(Object(std::move(*cleared)));
      ParsedContent& content = *where.first;
      const Operation& op = content.ops[where.second];
      const std::string base = op.operands[0].name()->bytes;
      auto& used = taken[content.resources];
      if (used.empty() && content.resources)
        if (const Dictionary* x = objects::as_dict(doc, content.resources->find("XObject")))
          for (const auto& [key, v] : *x) used.insert(key);
      const std::string name = fresh_name(base, used);
      used.insert(name);
      content.renamed[where.second] = name;
      names.push_back({form_of[where], name, copy});
    }
  }
  return names;
}

// Enters the copies' names in private /XObject dictionaries of the page, or
// of the forms (their page copies where made).
void add_image_names(Document& doc, ObjectId page, const std::vector<NewImageName>& names,
                     const FormMap& copies) {
  std::map<std::pair<bool, ObjectId>, std::vector<const NewImageName*>> by_container;
  for (const NewImageName& n : names) {
    if (n.form) {
      const auto c = copies.find(*n.form);
      by_container[{true, c != copies.end() ? c->second : *n.form}].push_back(&n);
    } else {
      by_container[{false, page}].push_back(&n);
    }
  }
  for (const auto& [container, list] : by_container) {
    const auto resources = container_resources(doc, container.second, container.first);
    const ResourcesSnapshot snapshot =
        snapshot_from_resources_dict(doc, resources.value_or(Dictionary{}));
    const PrivatePath path =
        materialize_private_path(doc, container.second, container.first, snapshot, false, true);
    if (!path.xobjects) continue;
    if (auto d = doc.get_dictionary_mut(*path.xobjects))
      for (const NewImageName* n : list) (*d)->set(n->name, Object(n->image));
  }
}

// Steps of one page; returns the text operations dropped or cut.
std::expected<std::size_t, RedactError> redact_page(
    Document& doc, std::uint32_t number, ObjectId page, std::span<const RedactionArea* const> areas,
    std::uint64_t& blank_budget, Owners& owners, ContentUsers& users, RedactionSummary& summary,
    const quads::QuadSet* matched, DecodeCache* cache, box_paint::Painter& painter) {
  const box_paint::Paint paint = painter.plan(doc, page);
  auto scan = scan_page(doc, number, page, areas, matched, ScanFor::Edit, cache);
  if (!scan) return std::unexpected(std::move(scan.error()));
  auto names = clear_images(doc, page, *scan, owners, blank_budget, summary.images_blanked);
  if (!names) return std::unexpected(std::move(names.error()));
  std::size_t dropped = 0;
  // A stream with nothing over an area stays as it was; one that another
  // page shows too stays so for that page.
  for (const auto& [id, content] : scan->contents) {
    if (!content.changed()) continue;
    auto bytes = encode_content(content);
    if (!bytes) return std::unexpected(std::move(bytes.error()));
    pdf_manip::content_editor::write_page_stream(doc, page, id, std::move(*bytes), users);
    dropped += content.dropped();
  }
  for (const auto& [id, content] : scan->forms) dropped += content.dropped();

  const auto streams = doc.get_page_contents(page);
  if (!streams.empty()) {
    const ObjectId open = add_plain_stream(doc, "q\n");
    const ObjectId close = add_plain_stream(doc, "\nQ\n");
    std::vector<ObjectId> wrapped{open};
    wrapped.insert(wrapped.end(), streams.begin(), streams.end());
    wrapped.push_back(close);
    set_contents(doc, page, Object(references(wrapped)));
  }
  auto overlay = overlay_bytes(areas, paint);
  if (!overlay) return std::unexpected(std::move(overlay.error()));
  const ObjectId overlay_id = doc.add_object(Object(Stream::make({}, std::move(*overlay))));
  summary.box_objects.push_back(overlay_id);
  if (auto now = doc.get_page_contents(page); !now.empty()) {
    now.push_back(overlay_id);
    set_contents(doc, page, Object(references(now)));
  } else {
    set_contents(doc, page, Object(overlay_id));
  }

  scrub_annotations(doc, page, areas);

  // Fonts whose codes the redaction removed, and that nothing left on the
  // page shows, lose those codes' text.
  FormMap copies;
  if (auto r = strip_tounicode_for_container(doc, page, false, copies, &scan->codes); !r)
    return std::unexpected(std::move(r.error()));
  if (auto r = rewrite_forms(doc, *scan, copies); !r) return std::unexpected(std::move(r.error()));
  add_image_names(doc, page, *names, copies);
  if (std::any_of(areas.begin(), areas.end(), [](const RedactionArea* a) { return a->label; }))
    add_label_font(doc, page);
  painter.install(doc, page, paint);
  // Application data and XMP of the page keep the original text.
  if (auto d = doc.get_dictionary_mut(page)) {
    (*d)->remove("PieceInfo");
    (*d)->remove("Metadata");
  }
  return dropped;
}

}  // namespace

bool point_in_area(const RedactionArea& a, double x, double y) {
  const auto& [x0, y0, x1, y1] = a.rect;
  return std::min(x0, x1) <= x && x <= std::max(x0, x1) && std::min(y0, y1) <= y &&
         y <= std::max(y0, y1);
}

bool box_meets_area(const RedactionArea& a, const std::array<double, 4>& box) {
  const auto& [x0, y0, x1, y1] = a.rect;
  return !(std::max(x0, x1) < box[0] || box[2] < std::min(x0, x1) || std::max(y0, y1) < box[1] ||
           box[3] < std::min(y0, y1));
}

std::expected<RedactionSummary, RedactError> Redactor::apply(Document& doc) const {
  return apply(doc, {});
}

std::expected<RedactionSummary, RedactError> Redactor::apply(Document& doc,
                                                             const MatchedGlyphs& matched) const {
  // A failure part-way would leave a page that looks redacted and is not.
  Document before = doc;
  auto summary = apply_in_place(doc, matched);
  if (!summary) doc = std::move(before);
  return summary;
}

std::expected<RedactionSummary, RedactError> Redactor::apply_in_place(Document& doc,
                                                                      const MatchedGlyphs& matched,
                                                                      DecodeCache* cache) const {
  if (areas.empty()) return std::unexpected(RedactError{RedactError::NoAreas{}});
  const auto pages = doc.get_pages();
  const auto count = static_cast<std::uint32_t>(pages.size());
  for (const RedactionArea& a : areas)
    if (a.page - 1u >= count)
      return std::unexpected(RedactError{RedactError::PageOutOfRange{a.page, count}});
  std::map<std::uint32_t, std::vector<const RedactionArea*>> by_page;
  for (const RedactionArea& a : areas) by_page[a.page].push_back(&a);

  RedactionSummary summary;
  summary.areas_redacted = areas.size();
  std::uint64_t blank_budget = kMaxBlankTotal;
  Owners owners;
  ContentUsers users = ContentUsers::build(doc);
  box_paint::Painter painter(doc);
  for (const auto& [number, page_areas] : by_page) {
    const auto page = pages.find(number);
    if (page == pages.end()) continue;
    const auto glyphs = matched.find(number);
    const quads::QuadSet set =
        glyphs != matched.end() ? quads::QuadSet(glyphs->second) : quads::QuadSet();
    auto dropped = redact_page(doc, number, page->second, page_areas, blank_budget, owners, users,
                               summary, glyphs != matched.end() ? &set : nullptr, cache, painter);
    if (!dropped) return std::unexpected(std::move(dropped.error()));
    summary.text_ops_removed += *dropped;
    ++summary.pages_affected;
  }
  if (const auto profile = painter.profile()) summary.box_objects.push_back(*profile);
  scrub_metadata(doc);
  summary.metadata_scrubbed = true;
  return summary;
}

}  // namespace pdf_redact::redact
