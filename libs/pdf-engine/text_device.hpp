// Text extraction: shown glyphs become positioned spans, with word spaces
// inferred from gaps and TJ adjustments, and a page's spans become its text.
#pragma once

#include <array>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pdf-engine/text_runs.hpp"
#include "pdf-engine/text_span.hpp"
#include "pdf-interpret/device.hpp"
#include "support/geometry.hpp"

namespace pdf_engine {

// Records glyphs and TJ adjustments; paths, images, clips and groups are
// ignored (invisible text is recorded like any other).
class TextExtractionDevice : public pdf_interpret::device::NullDevice {
 public:
  // Every glyph drawn, wherever it lies.
  TextExtractionDevice() = default;
  // With a page rectangle (text page space), a glyph whose box lies wholly
  // outside it is not recorded: the page does not show it.
  explicit TextExtractionDevice(const support::Rect& page_box) : page_box_(page_box) {}
  // Both from one run: the page as shown (primary) and every glyph drawn.
  // With `records`, every glyph read is recorded, its box mapped through
  // `*records` (from text page space).
  struct BothScopes {
    support::Rect page_box;
    std::optional<support::Affine> records;
  };
  explicit TextExtractionDevice(const BothScopes& both);

  void draw_glyph(const pdf_interpret::font::Glyph& glyph, const support::Affine& transform,
                  const support::Affine& glyph_transform, const pdf_interpret::types::Paint& paint,
                  const pdf_interpret::device::GlyphDrawMode& mode) override;

  // Both scopes read the text optional content hides, for every glyph the
  // content holds; the page as shown leaves it out.
  bool reads_hidden_text() const override { return both_; }
  void hidden_glyph(const pdf_interpret::font::Glyph& glyph, const support::Affine& transform,
                    const support::Affine& glyph_transform) override;

  // One glyph with Unicode text `text` (empty: the glyph has none and is not
  // recorded, but breaks the word it stands in). `ctm` maps user space to text page space,
  // `glyph_transform` glyph space to user space; `advance_fraction` is the advance in ems. `font`
  // names the font (any identity), `vertical` says that it writes downward, and `hidden` that
  // optional content hides it. A vertical glyph's recorded box is `box_width` ems wide (its advance
  // is down).
  void record_glyph(std::string_view text, const support::Affine& ctm,
                    const support::Affine& glyph_transform, double advance_fraction,
                    const void* font = nullptr, bool vertical = false, bool hidden = false,
                    double box_width = 0);
  // One number of a TJ array, in thousandths of a text-space unit.
  void text_adjustment(float amount) override;
  // Glyphs only: no image is decoded, no colour or shading built for it.
  bool paints() const override { return false; }

  // The primary scope's runs.
  const std::vector<TextSpan>& spans() const { return scopes_[0].runs.spans(); }
  std::vector<TextSpan> take_spans() && { return std::move(scopes_[0].runs).take_spans(); }
  // The page's plain text in reading order (the primary scope).
  std::string into_text() &&;
  // Both scopes' texts (a device made with BothScopes).
  ScopeTexts into_scope_texts() &&;
  // Both scopes' texts with their glyphs (a device made with BothScopes
  // and records).
  GlyphReadings into_readings() &&;
  // Records into the buffers of `room` (readings handed out before),
  // emptied first: a reader going from page to page grows them once.
  void reuse(GlyphReadings&& room);

  struct Held;

 private:
  void take_glyph(const pdf_interpret::font::Glyph& glyph, const support::Affine& transform,
                  const support::Affine& glyph_transform, bool hidden);
  // Hands the held glyphs' buffers back to the thread's room.
  void give_back_room();
  // One scope's reading: its runs and the TJ numbers since its last glyph.
  struct Scope {
    RunGatherer runs;
    float pending_adjustment = 0;
    bool shown_only = false;
    bool broken = false;  // a glyph without text drawn since the last one read
  };
  // One glyph for the runs: its text, place, writing and record.
  struct Read {
    std::string_view text;
    GlyphPlace place;
    bool vertical = false;
    std::uint32_t id = kNoGlyph;
  };
  // Reads a glyph into scope `k`, with `pending_now` as the TJ numbers before
  // it and `broken_now` as the scope's break where given; `as_drawn`: the
  // scope reads every glyph so far, and its steps mark the glyph's record.
  void read_in(size_t k, const Read& read, bool as_drawn,
               std::optional<float> pending_now = std::nullopt,
               std::optional<bool> broken_now = std::nullopt);
  // A glyph without text: a break before the next glyph each scope reads.
  void glyph_without_text();
  std::optional<support::Rect> page_box_;
  // [0] the primary scope; [1] every glyph drawn, when both are read.
  std::array<Scope, 2> scopes_{};
  bool both_ = false;
  // A glyph lay off the page: the second scope reads apart from the first.
  // Until then the glyphs read are held, to be read into it then.
  bool drawn_apart_ = false;
  std::vector<Held> held_;
  std::string held_texts_;
  // Glyph boxes are kept in text page space and mapped through
  // `record_space_` when handed out.
  std::optional<support::Affine> record_space_;
  std::vector<GlyphRecord> records_;
  std::string record_texts_;
  // The last glyph filled, so the stroke that rendering modes 2 and 6 draw
  // over it is not recorded a second time.
  struct Filled {
    const void* id = nullptr;
    std::uint32_t code = 0;
    support::Affine ctm, glyph_transform;
  };
  std::optional<Filled> last_fill_;
  // Text and advance of (font, code) pairs met on this page, direct-mapped:
  // both depend on nothing else, and finding them goes through encodings,
  // glyph names and CMaps. An entry holds its font, so a font freed and
  // another allocated at its address never answers for it.
  struct GlyphInfo {
    std::shared_ptr<const pdf_interpret::font::Font> font;
    std::uint32_t code = 0;
    std::string text;
    double advance_fraction = 0;
    double box_width = 0;  // ems, of a vertical glyph
  };
  static constexpr size_t kGlyphMemoSlots = 256;
  std::vector<GlyphInfo> glyph_memo_;
};

struct TextExtractionDevice::Held {
  std::uint32_t text_at, text_size;
  GlyphPlace place;
  bool vertical;
  std::uint32_t id;
  float pending;
  bool broken;
};

// Joins block texts into page text: a word split by a hyphen at a block end
// is rejoined, trailing white space and surplus blank lines dropped, and a
// non-empty result ends with one line feed.
std::string join_block_texts(const std::vector<std::string>& texts);
// The same, carrying the glyph of each byte along where the texts have them.
GlyphText join_block_texts(const std::vector<GlyphText>& texts);

}  // namespace pdf_engine
