/*
 * Finds a page by its number and adds a reference to an annotation to that page's /Annots, in
 * place or through a new direct array. The page is checked first, so a bad number fails before the
 * document or the index is touched. When an index is given, the object that changed is refreshed
 * in it after the edit, so later calls can rely on its counts.
 */
#include "pdf-annot/builder/page_attach.hpp"

#include <optional>

#include "pdf-manip/prune.hpp"

namespace pdf_annot::builder::page_attach {

namespace {

using error::AnnotBuildError;
using error::AnnotBuildErrorKind;
using tarnwick_mardo::Array;
using tarnwick_mardo::Document;
using tarnwick_mardo::Object;
using tarnwick_mardo::ObjectId;

}  // namespace

error::AnnotResult<ObjectId> page_for_annotation(const Document& doc, std::uint64_t page_number,
                                                 const pdf_manip::names::Index* index) {
  // Filled only when there is no index; it keeps the map alive for the reference below.
  std::optional<std::map<std::uint32_t, ObjectId>> walked;
  const auto& pages = index ? index->pages() : walked.emplace(doc.get_pages());
  // The range test comes before the narrowing, as 4294967297 would otherwise become 1 and find the
  // first page.
  const auto page =
      page_number <= UINT32_MAX ? pages.find(static_cast<std::uint32_t>(page_number)) : pages.end();
  if (page == pages.end())
    return std::unexpected(AnnotBuildError::page_out_of_range(page_number, pages.size()));
  if (!doc.get_dictionary(page->second))
    return std::unexpected(AnnotBuildError::simple(AnnotBuildErrorKind::PageMutationFailed));
  return page->second;
}

error::AnnotResult<void> add_annotation_to_page(Document& doc, std::uint64_t page_number,
                                                ObjectId annotation,
                                                pdf_manip::names::Index* index) {
  auto checked = page_for_annotation(doc, page_number, index);
  if (!checked) return std::unexpected(std::move(checked.error()));
  const ObjectId page_id = *checked;
  if (index) index->note_new(doc, annotation);

  Array annots;
  // Points into the page's dictionary, so it is used only before the entry is replaced further
  // down.
  const Object* stored = nullptr;
  if (auto d = doc.get_dictionary(page_id)) stored = (*d)->find("Annots");
  if (stored && stored->array()) {
    annots = *stored->array();
  } else if (stored && stored->reference()) {
    const ObjectId target = *stored->reference();
    // An array another page, the form's /Fields or anything else names would
    // take the annotation along: only the page's own one is changed in place.
    const bool shared = index ? index->named_elsewhere(target, stored)
                              : pdf_manip::prune::named_elsewhere(doc, target, stored);
    if (!shared) {
      if (auto o = doc.get_object_mut(target); o && (*o)->array()) {
        (*o)->array()->push_back(annotation);
        if (index) index->refresh(doc, target);
        return {};
      }
    }
    // The old array stays as it was for its other users. If the target is not an array, annots
    // stays empty and the page gets a single entry.
    if (auto o = doc.get_object(target); o && (*o)->array()) annots = *(*o)->array();
  }
  annots.push_back(annotation);

  auto d = doc.get_dictionary_mut(page_id);  // a dictionary: checked above
  if (!d) return std::unexpected(AnnotBuildError::simple(AnnotBuildErrorKind::PageMutationFailed));
  (*d)->set("Annots", std::move(annots));
  if (index) index->refresh(doc, page_id);
  return {};
}

}  // namespace pdf_annot::builder::page_attach
