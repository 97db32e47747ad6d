#include "pdf-engine/text_device.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>

#include "pdf-engine/text_glyph.hpp"
#include "pdf-engine/text_unicode.hpp"
#include "pdf-engine/xy_cut.hpp"
#include "pdf-interpret/font/font.hpp"

namespace pdf_engine {

void TextExtractionDevice::draw_glyph(const pdf_interpret::font::Glyph& glyph,
                                      const support::Affine& transform,
                                      const support::Affine& glyph_transform,
                                      const pdf_interpret::types::Paint&,
                                      const pdf_interpret::device::GlyphDrawMode& mode) {
  using Mode = pdf_interpret::device::GlyphDrawMode;
  const auto* outline = glyph.as_outline();
  const auto* t3 = glyph.as_type3();
  const void* id = outline ? static_cast<const void*>(outline->font.get()) : t3;
  const std::uint32_t code = outline ? outline->code : t3 ? t3->code : 0;
  const bool stroke = std::holds_alternative<pdf_interpret::device::StrokeProps>(mode.v);
  const bool repeat = stroke && last_fill_ && last_fill_->code == code && last_fill_->id == id &&
                      last_fill_->ctm == transform &&
                      last_fill_->glyph_transform == glyph_transform;
  last_fill_.reset();
  if (repeat) return;
  if (std::holds_alternative<Mode::Fill>(mode.v))
    last_fill_ = Filled{id, code, transform, glyph_transform};
  const std::shared_ptr<const pdf_interpret::font::Font>* font = outline ? &outline->font
                                                                 : t3    ? &t3->font
                                                                         : nullptr;
  if (!font || !*font) {
    std::string text = glyph_text(glyph);
    if (!text.empty())
      record_glyph(text, transform, glyph_transform, glyph_advance_fraction(glyph));
    return;
  }
  if (glyph_memo_.empty()) glyph_memo_.resize(kGlyphMemoSlots);
  const auto addr = reinterpret_cast<std::uintptr_t>(font->get());
  GlyphInfo& slot = glyph_memo_[((addr >> 4) ^ (code * 2654435761u)) & (kGlyphMemoSlots - 1)];
  if (slot.font != *font || slot.code != code) {
    slot.font = *font;
    slot.code = code;
    slot.text = glyph_text(glyph);
    slot.advance_fraction = glyph_advance_fraction(glyph);
  }
  if (slot.text.empty()) return;
  record_glyph(slot.text, transform, glyph_transform, slot.advance_fraction);
}

namespace {

// Whether the glyph's em box, from a quarter em below the baseline to one em
// above it and across `advance_em`, lies wholly on one side of `page`. A
// corner that is not a number counts as inside.
bool lies_outside(const support::Rect& page, const support::Affine& ctm,
                  const support::Affine& glyph_transform, double advance_em) {
  const support::Affine m = glyph_transform.then(ctm);
  const double right = 1000 * advance_em;
  const support::Point corners[] = {m.apply({0, -250}), m.apply({right, -250}), m.apply({0, 1000}),
                                    m.apply({right, 1000})};
  const auto all = [&](auto beyond) {
    return std::all_of(std::begin(corners), std::end(corners), beyond);
  };
  return all([&](support::Point p) { return p.x < page.x0; }) ||
         all([&](support::Point p) { return p.x > page.x1; }) ||
         all([&](support::Point p) { return p.y < page.y0; }) ||
         all([&](support::Point p) { return p.y > page.y1; });
}

}  // namespace

void TextExtractionDevice::record_glyph(std::string_view text, const support::Affine& ctm,
                                        const support::Affine& glyph_transform,
                                        double advance_fraction) {
  if (text.empty()) return;
  const auto& t = ctm.m;
  const auto& g = glyph_transform.m;
  // One em along the baseline: (1, 0) through G's then T's linear part.
  const double gx = g[0], gy = g[1];
  const double vx = t[0] * gx + t[2] * gy, vy = t[1] * gx + t[3] * gy;
  const double s = 1000 * std::hypot(vx, vy);
  const support::Point origin = ctm.apply({g[4], g[5]});
  if (page_box_ &&
      lies_outside(*page_box_, ctm, glyph_transform,
                   std::isnan(advance_fraction) ? 0.25 : std::fmax(advance_fraction, 0.25)))
    return;
  const GlyphPlace place{origin.x, origin.y, s, vx, vy, advance_fraction * s};
  if (runs_.add(text, place, std::fabs(pending_adjustment_) >= 100) != RunGatherer::Step::Dropped)
    pending_adjustment_ = 0;
}

namespace {

bool is_ascii_lower(char c) { return c >= 'a' && c <= 'z'; }

// "inter-" + "national": at least three letters before the hyphen and three
// lower-case ASCII letters after it.
bool joins_hyphenated(const std::string& so_far, std::string_view next) {
  if (so_far.empty() || so_far.back() != '-') return false;
  if (next.size() < 3 || !is_ascii_lower(next[0]) || !is_ascii_lower(next[1]) ||
      !is_ascii_lower(next[2]))
    return false;
  std::string_view head(so_far.data(), so_far.size() - 1);
  std::vector<char32_t> tail = decode_utf8(head.substr(head.size() > 64 ? head.size() - 64 : 0));
  size_t run = 0;
  for (auto it = tail.rbegin(); it != tail.rend() && run < 3 && is_alphabetic(*it); ++it) ++run;
  return run >= 3;
}

}  // namespace

std::string join_block_texts(const std::vector<std::string>& texts) {
  std::string joined;
  for (size_t i = 0; i < texts.size(); ++i) {
    if (i == 0) {
      joined = texts[0];
      continue;
    }
    std::string_view rest = trim_white_space_start(texts[i]);
    if (joins_hyphenated(joined, rest)) {
      joined.pop_back();
      joined += rest;
    } else {
      joined += '\n';
      joined += texts[i];
    }
  }

  std::vector<std::string_view> lines;
  std::string_view all = joined;
  for (size_t start = 0;;) {
    size_t nl = all.find('\n', start);
    lines.push_back(trim_white_space_end(all.substr(start, nl - start)));
    if (nl == std::string_view::npos) break;
    start = nl + 1;
  }
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  if (lines.empty()) return {};
  std::string out;
  out.reserve(joined.size() + 1);
  size_t blank_run = 0;
  bool first = true;
  for (std::string_view line : lines) {
    blank_run = line.empty() ? blank_run + 1 : 0;
    if (blank_run > 2) continue;
    if (!first) out += '\n';
    out += line;
    first = false;
  }
  out += '\n';
  return out;
}

std::string TextExtractionDevice::into_text() && {
  std::vector<TextBlock> blocks = group_spans_into_blocks(std::move(runs_).take_spans());
  std::vector<std::string> texts;
  texts.reserve(blocks.size());
  for (const TextBlock& b : blocks) texts.push_back(b.text());
  *this = TextExtractionDevice();
  return join_block_texts(texts);
}

}  // namespace pdf_engine
