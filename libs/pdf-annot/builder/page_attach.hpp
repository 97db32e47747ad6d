// Putting a built annotation on a page: a reference appended to its /Annots.
#pragma once

#include <cstdint>

#include "mardo/document.hpp"
#include "pdf-annot/error.hpp"
#include "pdf-manip/names.hpp"

namespace pdf_annot::builder::page_attach {

// The page add_annotation_to_page would attach to, with the errors it would
// give: a caller that checks first and builds after changes nothing when the
// page fails.
error::AnnotResult<tarnwick_mardo::ObjectId> page_for_annotation(
    const tarnwick_mardo::Document& doc, std::uint64_t page_number,
    const pdf_manip::names::Index* index = nullptr);

// Appends a reference to `annotation` to the /Annots of page `page_number`
// (counted from 1). An /Annots array object that nothing but this page's
// /Annots names gains the entry in place; a direct array, or an array object
// anything else names too (another page, the form's /Fields, any other
// value), is copied into a new direct array with the entry; anything else is
// replaced by a one-element array. PageOutOfRange(number, page count) when there is no
// such page, PageMutationFailed when the page is not a dictionary. With an
// `index` of `doc`, its pages and reference counts answer in place of walks,
// and it is kept up to date with the change (the annotation's new objects
// counted too).
error::AnnotResult<void> add_annotation_to_page(tarnwick_mardo::Document& doc,
                                                std::uint64_t page_number,
                                                tarnwick_mardo::ObjectId annotation,
                                                pdf_manip::names::Index* index = nullptr);

}  // namespace pdf_annot::builder::page_attach
