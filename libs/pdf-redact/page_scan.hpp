// One walk over a redacted page's content, before anything of the page
// changes: which glyphs go (placed through the full text state, the font's
// widths and the CTM, carried across the page's content streams and into
// the forms it draws), which inline images and image XObjects are drawn over
// an area and where.
#pragma once

#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string_view>
#include <vector>

#include "mardo/content.hpp"
#include "pdf-redact/decode_cache.hpp"
#include "pdf-redact/glyph_cut.hpp"
#include "pdf-redact/image_clear.hpp"
#include "pdf-redact/quad_set.hpp"
#include "pdf-redact/redact.hpp"
#include "pdf-redact/resource_chain.hpp"
#include "pdf-redact/tounicode_strip.hpp"

namespace pdf_redact::redact {

// One glyph shown by an operation: which string bytes, in which font.
struct ShownGlyph {
  glyph_cut::Cut where;
  std::uint32_t font = 0;  // index into ParsedContent::fonts
};

// A content stream's operations, its inline images cut out as they stand,
// and what of both goes.
struct ParsedContent {
  SharedOps ops;
  std::vector<bool> drop;                                   // the whole operation goes
  std::map<std::size_t, std::vector<glyph_cut::Cut>> cuts;  // glyphs taken out of an operation
  // What each operation with cuts becomes, worked out once the walk is done.
  std::map<std::size_t, std::vector<tarnwick_mardo::Operation>> rewritten;
  std::map<std::size_t, std::vector<ShownGlyph>> glyphs;  // what each text operation shows
  std::vector<std::string> fonts;                         // font_key of the fonts shown
  std::vector<Bytes> images;                              // inline images, "BI" through "EI"
  std::vector<std::size_t> image_at;  // images[k] stands before ops[image_at[k]]
  std::map<std::size_t, std::vector<image_clear::UnitRect>> image_regions;  // drawn over an area
  std::map<std::size_t, std::optional<Bytes>> image_edits;  // new bytes, or none: removed
  std::map<std::size_t, std::string> renamed;               // Do operands that name a copy
  // Text objects (their BT) that clipped with glyphs all of which go: an
  // empty clipping path is set before them, as the text would have set.
  std::set<std::size_t> emptied_clips;
  // Marked-content sequences (their BDC) whose /ActualText goes: it stood
  // for glyphs of which some go, and would tell readers what they were.
  std::set<std::size_t> lost_actual_text;
  const Dictionary* resources = nullptr;  // where names are looked up; valid until the page changes

  std::size_t dropped() const;  // text operations dropped or cut
  bool changed() const;
};

// One image XObject drawn by a Do operation.
struct ImagePlacement {
  ObjectId image;
  ParsedContent* content = nullptr;
  std::size_t op = 0;
  std::optional<ObjectId> form;                // the form whose content draws it; none: the page
  std::vector<image_clear::UnitRect> regions;  // under areas; empty: drawn outside them
};

struct PageScan {
  std::unique_ptr<const Dictionary> page_resources;        // held apart: contents point into it
  std::unique_ptr<resource_chain::Scopes> form_resources;  // the same, for forms
  std::vector<ObjectId> streams;                           // /Contents flattened, as listed
  std::map<ObjectId, ParsedContent> contents;              // each listed stream once
  std::map<ObjectId, ParsedContent> forms;                 // form XObjects drawn, by the id drawn
  std::vector<ImagePlacement> placements;
  std::vector<ObjectId> images;  // drawn over an area, in order of first hit
  CodeUse codes;                 // after the walk: by font, codes removed and still shown
};

// What a scan works out: everything an edit of the page needs, or only the
// images drawn over an area and the walk's refusals (a check before
// anything changes), without laying out glyphs or clearing inline images.
enum class ScanFor { Edit, Check };

// Glyphs go whose centre lies in an area, or with `matched` in one of its
// quads instead. Fails with Other "cannot parse content of page {}: {}" for
// content (the page's or a drawn form's) that does not decode even with its
// inline images cut out, and with Other for a page beyond the walk's bounds.
// With `cache`, streams without inline images share operations read before.
std::expected<PageScan, error::RedactError> scan_page(const Document& doc,
                                                      std::uint32_t page_number, ObjectId page,
                                                      std::span<const RedactionArea* const> areas,
                                                      const quads::QuadSet* matched = nullptr,
                                                      ScanFor purpose = ScanFor::Edit,
                                                      DecodeCache* cache = nullptr);

// Content bytes as operations with every inline image cut out and kept as
// it stands; the editor's error text on failure. `trailing` rules operands
// no operator follows at the end of the bytes.
std::expected<ParsedContent, std::string> parse_content(
    std::span<const std::uint8_t> bytes,
    tarnwick_mardo::TrailingOperands trailing = tarnwick_mardo::TrailingOperands::Refuse);

// The error of content that does not parse, `what` saying where and why.
error::RedactError cannot_parse(std::uint32_t page, std::string_view what);

// The content with its edits: kept and rewritten operations, inline images
// in their places.
std::expected<Bytes, error::RedactError> encode_content(const ParsedContent& c);

}  // namespace pdf_redact::redact
