// A page's content units, shared by the search and the text removal: its
// content, the forms it names or draws and its annotations' appearance
// streams, each parsed once with where it lands on the page.
#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "pdf-manip/content_editor.hpp"
#include "pdf-manip/text_run.hpp"
#include "pdf-redact/decode_cache.hpp"
#include "pdf-redact/search_redact.hpp"

namespace pdf_redact::search_redact {

using pdf_manip::content_editor::Matrix;
using tarnwick_mardo::Bytes;
using tarnwick_mardo::Dictionary;
using tarnwick_mardo::Object;

// Placements of one form kept; further ones are not compared with areas.
inline constexpr std::size_t kMaxPlacements = 256;

// One content: the page's own, a form XObject or an appearance stream.
struct ContentUnit {
  SharedOps ops;
  // Inline images the content decoder cannot read are cut out; the ops
  // between two of them form one segment, and each image goes back where it
  // stood (images[k] follows segment k).
  std::vector<Bytes> images;
  std::vector<std::size_t> segment_ends;  // empty: no images were cut
  pdf_manip::text_run::FontMap fonts;
  std::vector<Matrix> placements;  // own space -> page space
  // A tiling pattern cell or a Type 3 glyph procedure: drawn by the page,
  // but not read by its positioned-text search, so matched by term alone.
  bool cell = false;
  // Drawn by the page at all: a form only named by resources on the way is not.
  bool drawn() const { return !placements.empty() || cell; }
};

struct PageUnits {
  ObjectId page;
  std::optional<ContentUnit> content;       // none when the page has no content
  std::map<ObjectId, ContentUnit> streams;  // forms and appearances
  std::vector<ObjectId> order;              // streams in the order found
};

// Reads the page's units. Content that does not parse even with its inline
// images cut out fails with Other "cannot parse content of page {}: {}".
// With `cache`, operations read before by the same call are shared.
std::expected<PageUnits, error::RedactError> gather_page_units(
    const Document& doc, std::uint32_t page_number, const std::map<std::uint32_t, ObjectId>& pages,
    DecodeCache* cache = nullptr);

// Object `id` when it is a form XObject stream, else null.
const tarnwick_mardo::Stream* form_stream(const Document& doc, ObjectId id);

// Content bytes as operations, cutting inline images out only when the
// decoder refuses them; the decoder's error text on failure.
std::expected<ContentUnit, std::string> parse_unit(std::span<const std::uint8_t> bytes);

// The bytes of a unit with the operations it still holds.
std::expected<Bytes, std::string> encode_unit(const ContentUnit& unit);

// Text-showing operations of `unit` (a working copy) whose text shows the
// term, within one operation or across a line.
std::size_t unit_term_matches(ContentUnit unit, const TextMatcher& matcher);

// Matches of the term in the appearance streams of the page's annotations
// that no reader draws (other states, rollover and down appearances, hidden
// annotations), which a viewer shows once the state changes: per annotation
// whose drawn appearance shows none, the most one of them shows. `units`
// are the page's, as gathered.
std::size_t undrawn_appearance_matches(const Document& doc, const PageUnits& units,
                                       const TextMatcher& matcher);

// Marked-content property texts (/ActualText, /Alt, /E) of an inline
// property list showing the term: their matches are counted, and with
// `remove` the entries go.
std::size_t property_matches(Dictionary& props, const TextMatcher& matcher, bool remove);
std::size_t property_matches(const Dictionary& props, const TextMatcher& matcher);

}  // namespace pdf_redact::search_redact
