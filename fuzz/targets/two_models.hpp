// The read side's view of a file held against the editable model's, for the
// targets that edit and save: an edit lands on a page the user saw, and a
// saved file shows the pages the editable document held.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "mardo/document.hpp"
#include "mardo/read_side.hpp"
#include "pdf-engine/text_extract.hpp"
#include "pdf-syntax/pdf.hpp"

namespace fuzz {

using tarnwick_mardo::read_side;

// Whether `id` holds what the read side reads, but for what a load sets on
// purpose: a page's /Parent and /Type, and the attributes it took from the
// nodes of a tree it no longer hangs under, where the page the read side
// reads lacks them or has ones the reader does not take; the catalog's
// /Pages, where it rebuilds the tree, and the catalog and tree root it makes.
// A page-tree node's /Kids and /Count the walk itself leaves uncompared.
inline bool same_but_the_tree(const tarnwick_mardo::Document& doc, const pdf_syntax::Pdf& pdf,
                              tarnwick_mardo::ObjectId id) {
  using namespace tarnwick_mardo;
  const ObjectId own = held_as(doc, id);
  const auto* root = doc.trailer.find("Root");
  const bool catalog = root && root->reference() && *root->reference() == own;
  const bool page = PageTreeKid::of(doc, own).kind == PageTreeKid::Kind::Page;
  auto theirs = reader_reading(pdf, id);
  // The catalog and the tree root a load makes to hang the pages the read
  // side shows under: new objects, under numbers the read side lists none at.
  if (!theirs && (catalog || doc.page_tree_root() == own)) return true;
  if (!catalog && !page) return false;
  auto ours = doc.get_dictionary(own);
  if (!theirs || !theirs->dict() || !ours) return false;
  rewrite_references(*theirs, [&](ObjectId r) { return Object(held_as(doc, r)); });
  const Dictionary& read = *theirs->dict();
  Dictionary held = **ours;
  // The keys set on purpose take the read side's values, or go where it has none.
  const auto as_read = [&](const char* key) {
    if (const Object* v = read.find(key))
      held.set(key, *v);
    else
      held.remove(key);
  };
  if (catalog) as_read("Pages");
  if (page) {
    as_read("Parent");
    as_read("Type");
    for (const char* key : {"MediaBox", "CropBox", "Rotate", "Resources"})
      if (!reader_takes(doc, read, key)) as_read(key);
  }
  return reads_as(doc, pdf, id, Object(std::move(held)));
}

// Traps unless the editable load `doc` holds, for every object the trailer
// reaches, what the read side reads of `bytes` (the tree aside, above).
inline void check_same_objects(const char* what, std::span<const std::uint8_t> bytes,
                               std::string_view password, const tarnwick_mardo::Document& doc) {
  const auto pdf = read_side(bytes, password);
  if (!pdf) return;
  const auto differing = tarnwick_mardo::objects_read_otherwise(doc, *pdf);
  if (!differing) return;  // a walk past its bounds refuses the load
  for (const auto& id : *differing) {
    if (same_but_the_tree(doc, *pdf, id)) continue;
    std::fprintf(stderr, "%s: object %u %u is read otherwise by the read side\n", what, id.number,
                 id.generation);
    __builtin_trap();
  }
}

// Where the read side opens `bytes` with `password`, an editable load that
// succeeded (`doc`) must hold the read side's pages: as many, and the same
// objects in the same order. A refused load is what a writing call reports,
// which is allowed; so is an editable load of a file the read side refuses.
inline void check_same_pages(const char* what, std::span<const std::uint8_t> bytes,
                             std::string_view password, const tarnwick_mardo::Document& doc) {
  const auto pdf = read_side(bytes, password);
  if (!pdf) return;
  const auto shown = tarnwick_mardo::shown_page_objects(*pdf, doc);
  const auto held = doc.get_pages();
  if (held.size() != shown.size()) {
    std::fprintf(stderr, "%s: the read side shows %zu pages, the editable load holds %zu\n", what,
                 shown.size(), held.size());
    __builtin_trap();
  }
  std::size_t i = 0;
  for (const auto& [number, id] : held) {
    const auto& want = shown[i++];
    if (want && *want != id) {
      std::fprintf(stderr, "%s: page %u is object %u %u on the read side, %u %u when editable\n",
                   what, number, want->number, want->generation, id.number, id.generation);
      __builtin_trap();
    }
  }
}

// Pages of a file whose text is compared, at the front of each file.
inline constexpr std::size_t kTextPages = 8;

// A page's own text as the read side extracts it: annotation appearances,
// which an edit adds, are left out.
inline std::string own_text(const pdf_syntax::Page& page) {
  pdf_engine::InterpreterSettings settings;
  settings.operator_limit = 50000;
  settings.render_annotations = false;
  settings.keep_page_content = false;
  return pdf_engine::extract_text_with_settings(page, std::move(settings)).first;
}

// What the read side shows of a file, page by page in order: each page's own
// text for the first kTextPages, nothing for the rest (counted only).
using ShownText = std::vector<std::optional<std::string>>;

inline std::optional<ShownText> shown_text(std::span<const std::uint8_t> bytes,
                                           std::string_view password) {
  const auto pdf = read_side(bytes, password);
  if (!pdf) return std::nullopt;
  ShownText out(pdf->pages().len());
  for (std::size_t i = 0; i < out.size() && i < kTextPages; ++i)
    out[i] = own_text(pdf->pages().get(i));
  return out;
}

// Traps unless the saved file shows the read side the pages `want` holds:
// as many, in that order, each with its text. Writing calls keep the pages
// the user saw, whatever else they change.
inline void check_saved_text(const char* what, std::span<const std::uint8_t> saved,
                             std::string_view password, const ShownText& want) {
  const auto pdf = read_side(saved, password);
  const std::size_t shown = pdf ? pdf->pages().len() : 0;
  if (shown != want.size()) {
    std::fprintf(stderr, "%s: the read side showed %zu pages, the saved file shows %zu\n", what,
                 want.size(), shown);
    __builtin_trap();
  }
  for (std::size_t i = 0; i < want.size(); ++i) {
    if (!want[i]) continue;
    const std::string got = own_text(pdf->pages().get(i));
    if (got != *want[i]) {
      std::fprintf(stderr, "%s: page %zu showed \"%.80s\", the saved file shows \"%.80s\"\n", what,
                   i + 1, want[i]->c_str(), got.c_str());
      __builtin_trap();
    }
  }
}

// A saved file must open on the read side with its password and show the
// pages the editable document held when it was saved. The read side refuses
// a file without pages, so that one may stay closed.
inline void check_saved_pages(const char* what, std::span<const std::uint8_t> saved,
                              std::string_view password, const tarnwick_mardo::Document& doc) {
  const std::size_t held = doc.get_pages().size();
  const auto pdf = read_side(saved, password);
  if (!pdf) {
    if (held == 0) return;
    std::fprintf(stderr, "%s: the read side does not open the saved file of %zu pages\n", what,
                 held);
    __builtin_trap();
  }
  if (pdf->pages().len() != held) {
    std::fprintf(stderr, "%s: %zu pages saved, the read side shows %zu\n", what, held,
                 pdf->pages().len());
    __builtin_trap();
  }
}

}  // namespace fuzz
