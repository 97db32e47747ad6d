// Area redaction: given rectangles on pages of the editable document, the
// text and images under them leave the page, opaque boxes cover them,
// touched annotations lose their text, the page's fonts get stub ToUnicode
// maps and the document metadata is scrubbed. Changes are made in place.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "mardo/document.hpp"
#include "pdf-manip/content_editor.hpp"
#include "pdf-redact/error.hpp"

namespace pdf_redact {
class DecodeCache;
}

namespace pdf_redact::redact {

using tarnwick_mardo::Bytes;
using tarnwick_mardo::Document;
using tarnwick_mardo::Object;
using tarnwick_mardo::ObjectId;

struct RedactionArea {
  std::optional<std::string> label;    // UTF-8, written in white inside the box
  std::array<double, 4> rect{};        // x0 y0 x1 y1, two opposite corners in default user space
  std::array<double, 3> fill_color{};  // RGB, 0 to 1 (a PDF/A file's box takes its own space)
  std::uint32_t page = 0;              // 1-based
};

// By page, the quads of the characters a search matched (corners as
// glyph_layout::Quad gives them).
using MatchedGlyphs = std::map<std::uint32_t, std::vector<std::array<double, 8>>>;

struct RedactionSummary {
  std::size_t areas_redacted = 0;
  std::size_t text_ops_removed = 0;
  std::size_t pages_affected = 0;
  bool metadata_scrubbed = false;
  // Images and masks under an area that did not decode, replaced whole.
  std::size_t images_blanked = 0;
  // What was made to paint the boxes: the overlay streams and a colour profile.
  std::vector<ObjectId> box_objects;
};

// Forms nested inside one another below a page, and content operations one
// page's walk may visit (forms drawn many times count each time).
inline constexpr int kMaxFormDepth = 64;
inline constexpr std::size_t kMaxWalkOperations = std::size_t{1} << 24;
// Bytes of zero samples one blanked image may need, and all images of one
// call together (their compressed form is about a thousandth of that).
inline constexpr std::uint64_t kMaxBlankBytes = std::uint64_t{1} << 32;
inline constexpr std::uint64_t kMaxBlankTotal = std::uint64_t{1} << 36;

struct Redactor {
  std::vector<RedactionArea> areas;

  // A failure leaves the document as it was before the call.
  std::expected<RedactionSummary, error::RedactError> apply(Document& doc) const;
  // The same, but on the pages `matched` lists the glyphs that go are those
  // whose centre lies in one of the page's quads, not in an area.
  std::expected<RedactionSummary, error::RedactError> apply(Document& doc,
                                                            const MatchedGlyphs& matched) const;
  // The same for a caller that restores the document itself: a failure
  // leaves the changes made so far. With `cache`, content read before by
  // the same call is not decoded again.
  std::expected<RedactionSummary, error::RedactError> apply_in_place(
      Document& doc, const MatchedGlyphs& matched, DecodeCache* cache = nullptr) const;
};

// The point lies in the area (edges included); the box [xmin ymin xmax ymax]
// meets it (touching counts).
bool point_in_area(const RedactionArea& area, double x, double y);
bool box_meets_area(const RedactionArea& area, const std::array<double, 4>& box);

// Replaces the image stream `s` by one zero sample, drawn over the same
// placement, and drops its masks and alternates; the zero bytes are taken
// from `budget`.
std::expected<void, error::RedactError> blank_stream(const Document& doc, tarnwick_mardo::Stream& s,
                                                     std::uint64_t& budget);
// The decoded bytes clearing image `id` under an area needs, or the refusal
// it would meet (a filter it cannot replace, a size beyond the bound);
// changes nothing. 0 when `id` is no stream.
std::expected<std::uint64_t, error::RedactError> clear_size_checked(const Document& doc,
                                                                    ObjectId id);
// The zero bytes blanking `image` whole needs, by its declared size, or
// "image too large to blank".
std::expected<std::uint64_t, error::RedactError> whole_blank_size_checked(
    const Document& doc, const tarnwick_mardo::Stream& image);

// The XMP packet written in place of `original` (empty when there was
// none): fixed text and the original's PDF/A and PDF/UA identification,
// which holds no text of the document.
std::string scrubbed_xmp(std::string_view original);
// Unlinks /Info, replaces the catalog's XMP packet and removes every page's
// /Thumb. Never fails.
void scrub_metadata(Document& doc);

}  // namespace pdf_redact::redact
