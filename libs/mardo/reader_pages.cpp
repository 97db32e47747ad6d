// The editable document's pages held to what the read-only model shows: where
// its own tree gives other pages than the reader, which repairs lost and
// cut-off trees, the reader's page objects are put under a new tree, so that
// an edit lands on the page the user saw and a save keeps every page.
#include <algorithm>
#include <set>

#include "mardo/read_side.hpp"
#include "mardo/reader.hpp"
#include "pdf-syntax/pdf.hpp"
#include "support/log.hpp"

namespace tarnwick_mardo {

namespace {

constexpr const char* kTarget = "tarnwick_mardo::reader";
// /Parent links followed for an inherited attribute, as deep as the reader walks.
constexpr int kMaxParents = 256;

Array rect(const pdf_syntax::Rect& r) {
  return Array{Object(static_cast<float>(r.x0)), Object(static_cast<float>(r.y0)),
               Object(static_cast<float>(r.x1)), Object(static_cast<float>(r.y1))};
}

// `key` from the nearest node up the page's /Parent chain whose own the
// reader takes.
std::optional<Object> inherited(const Document& doc, const Dictionary& page, std::string_view key) {
  std::set<ObjectId> seen;
  const Dictionary* node = &page;
  for (int i = 0; i < kMaxParents; ++i) {
    const Object* parent = node->find("Parent");
    if (!parent || !parent->reference() || !seen.insert(*parent->reference()).second) break;
    auto d = doc.get_dictionary(*parent->reference());
    if (!d) break;
    node = *d;
    if (reader_takes(doc, *node, key)) return *node->find(key);
  }
  return std::nullopt;
}

}  // namespace

Result<void> Reader::take_reader_pages(Document& doc, ReadSide& side, std::string_view password) {
  const ReadSide::Opened& opened = side.open(password);
  const pdf_syntax::Pdf* pdf = opened ? &*opened : nullptr;
  // A file the reader does not open: what it shows of the file a save writes,
  // which it may open, so that the saved file loads again with the same pages.
  // The copy keeps the numbers this document holds, or the pages it shows
  // could not be found here.
  Bytes saved;
  std::optional<pdf_syntax::Pdf> of_saved;
  if (!pdf) {
    Document copy = doc;  // saving numbers the cross-reference stream
    auto written = copy.save_to_bytes_as_numbered();
    if (!written) return {};
    saved = std::move(*written);
    auto reopened = read_side(saved, password);
    if (!reopened) return {};
    pdf = &of_saved.emplace(std::move(*reopened));
    // The tree hangs under the catalog this reader reads, whatever the
    // trailer's /Root names; where the reader opened the file, load() has
    // named its catalog already.
    if (auto r = take_reader_catalog(doc, *pdf); !r) return r;
  }
  const pdf_syntax::CachedPages& shown = pdf->pages();
  std::vector<ObjectId> own;
  for (const auto& [number, id] : doc.get_pages()) own.push_back(id);

  // The reader's pages as objects of this document; none for a page given
  // inline, or the blank page it shows for a kid not in the file.
  const std::vector<std::optional<ObjectId>> found = shown_page_objects(*pdf, doc);
  if (std::equal(found.begin(), found.end(), own.begin(), own.end(),
                 [](const std::optional<ObjectId>& a, ObjectId b) { return a && *a == b; }))
    return {};

  const std::optional<ObjectId> catalog = [&]() -> std::optional<ObjectId> {
    const Object* root = doc.trailer.find("Root");
    if (root && root->reference()) return *root->reference();
    return std::nullopt;
  }();
  // An object this document cannot hang under a tree as a page: a tree node
  // (stamped /Type /Page it would hide the pages under it) or the catalog.
  const auto holds_page = [&](ObjectId id) {
    return id != catalog && PageTreeKid::of(doc, id).kind == PageTreeKid::Kind::Page;
  };
  std::vector<ObjectId> ids;
  ids.reserve(shown.len());
  std::size_t held = 0;
  for (std::size_t i = 0; i < shown.len(); ++i) {
    const pdf_syntax::Page& page = shown.get(i);
    std::optional<ObjectId> id = found[i];
    if (!id && page.page_dict().len() == 0) {
      // The blank page the reader shows for a kid that is not in the file.
      Dictionary blank;
      blank.set("Type", Object("Page"));
      blank.set("MediaBox", rect(page.media_box()));
      id = doc.add_object(Object(std::move(blank)));
    }
    if (id && holds_page(*id)) {
      ++held;
      ids.push_back(*id);
    }
  }
  if (held < shown.len()) return std::unexpected(Error::page_mismatch(shown.len(), held));
  TW_WARN(kTarget, "page tree gives {} pages where the file shows {}: tree rebuilt", own.size(),
          shown.len());

  const ObjectId root = doc.add_object(Object(Dictionary{}));
  std::set<ObjectId> done;
  for (std::size_t i = 0; i < ids.size(); ++i) {
    if (!done.insert(ids[i]).second) continue;
    Dictionary page = **doc.get_dictionary(ids[i]);
    const pdf_syntax::Page& seen = shown.get(i);
    // What the page took from nodes of the old tree it no longer hangs under,
    // or from the reader's defaults: an own entry the reader does not take
    // counts as missing, or the page would show the new root's defaults.
    if (!reader_takes(doc, page, "MediaBox")) page.set("MediaBox", rect(seen.media_box()));
    if (!reader_takes(doc, page, "CropBox")) {
      page.remove("CropBox");
      if (inherited(doc, page, "CropBox") || seen.crop_box() != seen.media_box())
        page.set("CropBox", rect(seen.crop_box()));
    }
    if (!reader_takes(doc, page, "Rotate")) {
      page.remove("Rotate");
      if (seen.rotation() != pdf_syntax::Rotation::Deg0)
        page.set("Rotate", Object(static_cast<int>(seen.rotation()) * 90));
    }
    if (!page.has("Resources")) {
      if (auto r = inherited(doc, page, "Resources")) page.set("Resources", std::move(*r));
    }
    page.set("Type", Object("Page"));
    page.set("Parent", Object(root));
    **doc.get_dictionary_mut(ids[i]) = std::move(page);
  }
  Array kids;
  kids.reserve(ids.size());
  for (const ObjectId& id : ids) kids.emplace_back(id);
  Dictionary tree;
  tree.set("Type", Object("Pages"));
  tree.set("Kids", Object(std::move(kids)));
  tree.set("Count", Object(static_cast<std::int64_t>(ids.size())));
  **doc.get_dictionary_mut(root) = std::move(tree);

  if (auto catalog = doc.catalog()) {
    const ObjectId* at = doc.trailer.find("Root")->reference();
    (**doc.get_dictionary_mut(*at)).set("Pages", Object(root));
  } else {
    // No catalog object to hang the tree under: one is made, from the
    // catalog given in the trailer itself when there is one, so that what it
    // holds (a form, the outline) stays. A catalog object this load could
    // not read never comes here where the read-only model reads it: that
    // load is refused.
    const Object* given = doc.trailer.find("Root");
    Dictionary fresh = given && given->dict() ? *given->dict() : Dictionary{};
    fresh.set("Type", Object("Catalog"));
    fresh.set("Pages", Object(root));
    doc.trailer.set("Root", Object(doc.add_object(Object(std::move(fresh)))));
  }
  own.clear();
  for (const auto& [number, id] : doc.get_pages()) own.push_back(id);
  if (own != ids)
    return std::unexpected(Error::page_mismatch(shown.len(), std::min(own.size(), ids.size())));
  return {};
}

}  // namespace tarnwick_mardo
