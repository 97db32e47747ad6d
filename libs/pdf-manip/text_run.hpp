// Text runs: which operation of a content list shows which text, where on the
// page and how wide, from a small text and graphics state and a map of the
// page's fonts. An approximate model for locating operations: it follows no
// form XObjects and ignores clipping, rendering modes and the text rise.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "mardo/document.hpp"
#include "pdf-font/cmap/cmap.hpp"
#include "pdf-manip/content_editor.hpp"
#include "pdf-manip/encoding_utils.hpp"
#include "pdf-manip/error.hpp"
#include "pdf-manip/glyph_layout.hpp"

namespace pdf_manip::text_run {

using content_editor::ContentEditor;
using content_editor::Matrix;
using error::ManipResult;
using tarnwick_mardo::Document;
using tarnwick_mardo::Object;
using tarnwick_mardo::ObjectId;

// Parent steps followed to find a page's inherited /Resources.
inline constexpr int kMaxResourceInheritance = 20;

struct TextRun {
  std::string text;       // UTF-8
  std::string font_name;  // the Tf name current when the run was shown
  double font_size = 0;
  double x = 0, y = 0;  // start point in page space
  double width = 0;     // text-space advance (Tj, ', "); page-space x distance (TJ)
  std::size_t op_start = 0;
  std::size_t op_end = 0;  // op_start + 1
};

struct TextState {
  std::string font_name;
  double font_size = 12;
  double char_spacing = 0;
  double word_spacing = 0;
  double horizontal_scaling = 100;  // percent
  double leading = 0;
  Matrix ctm = content_editor::kIdentity;
  std::vector<Matrix> ctm_stack;
  Matrix text_matrix = content_editor::kIdentity;
  Matrix line_matrix = content_editor::kIdentity;
};

struct FontInfo {
  std::vector<double> widths;  // from FirstChar on
  double default_width = 1000;
  std::uint32_t first_char = 0;
  std::shared_ptr<const pdf_font::cmap::CMap> to_unicode;  // parsed /ToUnicode, or null
  encoding_utils::EncodingTable encoding;                  // simple fonts without ToUnicode only
  std::unordered_map<std::uint32_t, char32_t> glyph_to_unicode;  // from an embedded TrueType cmap
  bool two_byte = false;                                         // Type0: big-endian code pairs
  glyph_layout::FontMetrics metrics;                             // where its glyphs land
};

// Font entries by object, for the pages of a pass that writes nothing to the
// document: whatever an entry was read from must not change while it is held,
// so the holder drops the cache before the document may be written. Entries
// past the byte budget (an estimate) are built and handed out unheld.
class FontCache {
 public:
  static constexpr std::size_t kDefaultBudget = std::size_t{4} << 20;
  explicit FontCache(std::size_t budget = kDefaultBudget) : budget_(budget) {}
  std::shared_ptr<const FontInfo> get(const Document& doc, ObjectId font);
  std::size_t held_bytes() const { return used_; }

 private:
  std::map<ObjectId, std::shared_ptr<const FontInfo>> by_id_;
  std::size_t budget_;
  std::size_t used_ = 0;
};

// Fonts by resource name (the /Font key's bytes, as readers match them). Entries are shared
// and never changed, so copying a map for a form XObject is cheap.
class FontMap {
 public:
  std::unordered_map<std::string, std::shared_ptr<const FontInfo>> fonts;

  // The page's own /Resources, or else the nearest inherited through /Parent.
  static ManipResult<FontMap> from_page(const Document& doc, std::uint64_t page_number);
  // The same with the page map (Document::get_pages) of a caller visiting many pages.
  // With `cache`, fonts referred to by object come from it.
  static ManipResult<FontMap> from_page(const Document& doc, std::uint64_t page_number,
                                        const std::map<std::uint32_t, ObjectId>& pages,
                                        FontCache* cache = nullptr);
  // `enclosing` with the form's own fonts added, replacing those of the same name.
  static FontMap from_xobject_stream(const Document& doc, ObjectId form, const FontMap& enclosing,
                                     FontCache* cache = nullptr);
  // `enclosing` with the fonts of a resource dictionary added, replacing
  // those of the same name.
  static FontMap from_resources(const Document& doc, const tarnwick_mardo::Dictionary& resources,
                                const FontMap& enclosing, FontCache* cache = nullptr);

  // The same with only each font's glyph metrics read (the rest of its
  // entry empty), for a walk that places glyphs and decodes no text.
  static ManipResult<FontMap> metrics_from_page(const Document& doc, std::uint64_t page_number,
                                                const std::map<std::uint32_t, ObjectId>& pages);
  static FontMap metrics_from_xobject_stream(const Document& doc, ObjectId form,
                                             const FontMap& enclosing);
  static FontMap metrics_from_resources(const Document& doc,
                                        const tarnwick_mardo::Dictionary& resources,
                                        const FontMap& enclosing);

  const FontInfo* find(std::string_view name) const;
  std::string decode_string(std::string_view font, std::span<const std::uint8_t> bytes) const;
  // In thousandths of the font size; 1000 for a font not in the map.
  double char_width(std::string_view font, std::uint32_t code) const;

 private:
  static ManipResult<FontMap> read_page(const Document& doc, std::uint64_t page_number,
                                        const std::map<std::uint32_t, ObjectId>& pages,
                                        FontCache* cache, bool metrics_only);
  static FontMap read_xobject_stream(const Document& doc, ObjectId form, const FontMap& enclosing,
                                     FontCache* cache, bool metrics_only);
};

FontInfo build_font_info(const Document& doc, ObjectId font);
FontInfo build_font_info(const Document& doc, const tarnwick_mardo::Dictionary& font);

std::vector<TextRun> extract_text_runs(const ContentEditor& editor, const FontMap& fonts);

// A run of the string operand operands[0] (Tj, ', "), or none when it is not
// a string or decodes to nothing.
std::optional<TextRun> process_tj(std::size_t index, std::span<const Object> operands,
                                  TextState& state, const FontMap& fonts);
// A run of the array operand operands[0] (TJ).
std::optional<TextRun> process_tj_array(std::size_t index, std::span<const Object> operands,
                                        TextState& state, const FontMap& fonts);

// The text-space advance of a string (before the text matrix and the CTM).
double compute_text_width(std::span<const std::uint8_t> bytes, const TextState& state,
                          const FontMap& fonts);
// Moves the text matrix past the string.
void advance_text_position(std::span<const std::uint8_t> bytes, TextState& state,
                           const FontMap& fonts);

// UTF-16BE after a FE FF mark, else one character per byte (U+0000 to U+00FF).
std::string decode_pdf_string_fallback(std::span<const std::uint8_t> bytes);

}  // namespace pdf_manip::text_run
