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
      record_glyph(text, transform, glyph_transform, glyph_advance_fraction(glyph), id);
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
  record_glyph(slot.text, transform, glyph_transform, slot.advance_fraction, id,
               outline && outline->font->is_vertical());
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

void TextExtractionDevice::text_adjustment(float amount) {
  for (Scope& scope : scopes_) scope.pending_adjustment += amount;
}

TextExtractionDevice::TextExtractionDevice(const BothScopes& both)
    : page_box_(both.page_box), both_(true), record_space_(both.records) {
  scopes_[0].shown_only = true;
}

namespace {

// Where a glyph's recorded box stands against its baseline, in ems: an em
// tall, as the word and line breaks read from boxes take it.
constexpr double kRecordFoot = -0.2;
constexpr double kRecordTop = 0.8;

// The glyph's box through `m` (glyph space to the record space): across its
// advance (none where it has none) from the foot to the top.
std::array<float, 8> glyph_quad(const support::Affine& m, double advance_em) {
  const double right = std::isfinite(advance_em) && advance_em > 0 ? 1000 * advance_em : 0;
  const support::Point corners[] = {
      m.apply({0, 1000 * kRecordFoot}), m.apply({right, 1000 * kRecordFoot}),
      m.apply({right, 1000 * kRecordTop}), m.apply({0, 1000 * kRecordTop})};
  std::array<float, 8> q{};
  for (size_t k = 0; k < 4; ++k) {
    q[2 * k] = static_cast<float>(corners[k].x);
    q[2 * k + 1] = static_cast<float>(corners[k].y);
  }
  return q;
}

}  // namespace

void TextExtractionDevice::record_glyph(std::string_view text, const support::Affine& ctm,
                                        const support::Affine& glyph_transform,
                                        double advance_fraction, const void* font, bool vertical) {
  if (text.empty()) return;
  const auto& t = ctm.m;
  const auto& g = glyph_transform.m;
  // One em along the baseline: (1, 0) through G's then T's linear part.
  const double gx = g[0], gy = g[1];
  const double vx = t[0] * gx + t[2] * gy, vy = t[1] * gx + t[3] * gy;
  const double s = 1000 * std::hypot(vx, vy);
  const support::Point origin = ctm.apply({g[4], g[5]});
  const bool outside =
      page_box_ &&
      lies_outside(*page_box_, ctm, glyph_transform,
                   std::isnan(advance_fraction) ? 0.25 : std::fmax(advance_fraction, 0.25));
  const GlyphPlace place{origin.x, origin.y, s, vx, vy, advance_fraction * s, font};
  std::uint32_t id = kNoGlyph;
  if (record_space_ && records_.size() < kNoGlyph &&
      record_texts_.size() + text.size() <= 0xFFFFFFFFu) {
    id = static_cast<std::uint32_t>(records_.size());
    const support::Affine m = glyph_transform.then(ctm).then(*record_space_);
    if (records_.empty()) records_.reserve(1024);
    GlyphRecord& r = records_.emplace_back();
    r.text_at = static_cast<std::uint32_t>(record_texts_.size());
    r.text_size = static_cast<std::uint32_t>(text.size());
    record_texts_ += text;
    r.quad = glyph_quad(m, advance_fraction);
    r.size = static_cast<float>(1000 * std::hypot(m.m[0], m.m[1]));
  }
  const size_t scopes = both_ ? 2 : 1;
  for (size_t k = 0; k < scopes; ++k) {
    Scope& scope = scopes_[k];
    const bool shown_only = both_ ? scope.shown_only : page_box_.has_value();
    if (shown_only && outside) continue;
    // A TJ number is a word break only where it moves the next glyph on
    // along the writing by a tenth of an em: one pulling it back (as
    // producers place glyphs of fonts without widths) tightens.
    const float pending = scope.pending_adjustment;
    const bool adjusted = vertical ? pending >= 100 : pending <= -100;
    const RunGatherer::Step step = scope.runs.add(text, place, adjusted, id);
    if (step != RunGatherer::Step::Dropped) scope.pending_adjustment = 0;
    // Drawing order is every glyph's: the scope that reads them all says
    // where a run goes on.
    if (id != kNoGlyph && (k == 1 || !both_)) {
      records_[id].adjusted = adjusted && step == RunGatherer::Step::Spaced;
      records_[id].continues = step != RunGatherer::Step::Started;
      records_[id].copy = step == RunGatherer::Step::Dropped;
    }
  }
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

namespace {

// Block texts joined into page text; `glyphs(i)` the glyphs of block i's
// bytes, or null where none are kept.
template <class Glyphs>
GlyphText join_texts(const std::vector<std::string_view>& texts, const Glyphs& glyphs) {
  const bool keep = !texts.empty() && glyphs(0) != nullptr;
  std::string joined;
  std::vector<std::uint32_t> joined_glyphs;
  const auto append = [&](std::string_view t, size_t i, size_t from) {
    joined += t;
    if (keep) {
      const std::vector<std::uint32_t>& g = *glyphs(i);
      const size_t to = std::min(g.size(), from + t.size());
      joined_glyphs.insert(joined_glyphs.end(),
                           g.begin() + static_cast<ptrdiff_t>(std::min(from, to)),
                           g.begin() + static_cast<ptrdiff_t>(to));
      joined_glyphs.resize(joined.size(), kNoGlyph);
    }
  };
  for (size_t i = 0; i < texts.size(); ++i) {
    if (i == 0) {
      append(texts[0], 0, 0);
      continue;
    }
    std::string_view rest = trim_white_space_start(texts[i]);
    if (joins_hyphenated(joined, rest)) {
      joined.pop_back();
      if (keep) joined_glyphs.pop_back();
      append(rest, i, static_cast<size_t>(rest.data() - texts[i].data()));
    } else {
      joined += '\n';
      if (keep) joined_glyphs.push_back(kNoGlyph);
      append(texts[i], i, 0);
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
  GlyphText out;
  if (lines.empty()) return out;
  out.text.reserve(joined.size() + 1);
  if (keep) out.glyphs.reserve(joined.size() + 1);
  size_t blank_run = 0;
  bool first = true;
  for (std::string_view line : lines) {
    blank_run = line.empty() ? blank_run + 1 : 0;
    if (blank_run > 2) continue;
    if (!first) {
      out.text += '\n';
      if (keep) out.glyphs.push_back(kNoGlyph);
    }
    out.text += line;
    if (keep) {
      const auto from = joined_glyphs.begin() + (line.data() - joined.data());
      out.glyphs.insert(out.glyphs.end(), from, from + static_cast<ptrdiff_t>(line.size()));
    }
    first = false;
  }
  out.text += '\n';
  if (keep) out.glyphs.push_back(kNoGlyph);
  return out;
}

}  // namespace

std::string join_block_texts(const std::vector<std::string>& texts) {
  std::vector<std::string_view> views(texts.begin(), texts.end());
  return join_texts(views, [](size_t) -> const std::vector<std::uint32_t>* { return nullptr; })
      .text;
}

GlyphText join_block_texts(const std::vector<GlyphText>& texts) {
  std::vector<std::string_view> views;
  views.reserve(texts.size());
  const bool keep =
      std::any_of(texts.begin(), texts.end(), [](const GlyphText& t) { return !t.glyphs.empty(); });
  for (const GlyphText& t : texts) views.emplace_back(t.text);
  return join_texts(views, [&](size_t i) -> const std::vector<std::uint32_t>* {
    return keep ? &texts[i].glyphs : nullptr;
  });
}

namespace {

std::string runs_text(std::vector<TextSpan> spans) {
  std::vector<TextBlock> blocks = group_spans_into_blocks(std::move(spans));
  std::vector<std::string> texts;
  texts.reserve(blocks.size());
  for (const TextBlock& b : blocks) texts.push_back(b.text());
  return join_block_texts(texts);
}

GlyphText runs_glyph_text(std::vector<TextSpan> spans) {
  std::vector<TextBlock> blocks = group_spans_into_blocks(std::move(spans));
  std::vector<GlyphText> texts;
  texts.reserve(blocks.size());
  for (const TextBlock& b : blocks) texts.push_back(b.glyph_text());
  return join_block_texts(texts);
}

// Two scopes read alike where no glyph lay off the page: the runs are the
// same, and so is their text.
bool same_runs(const std::vector<TextSpan>& a, const std::vector<TextSpan>& b) {
  const auto same = [](const TextSpan& x, const TextSpan& y) {
    return x.text == y.text && x.x == y.x && x.y == y.y && x.width == y.width &&
           x.height == y.height && x.font_size == y.font_size && x.glyphs == y.glyphs;
  };
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), same);
}

}  // namespace

std::string TextExtractionDevice::into_text() && {
  std::string text = runs_text(std::move(scopes_[0].runs).take_spans());
  *this = TextExtractionDevice();
  return text;
}

ScopeTexts TextExtractionDevice::into_scope_texts() && {
  const bool alike = same_runs(scopes_[0].runs.spans(), scopes_[1].runs.spans());
  ScopeTexts texts;
  texts.drawn = runs_text(std::move(scopes_[1].runs).take_spans());
  texts.shown = alike ? texts.drawn : runs_text(std::move(scopes_[0].runs).take_spans());
  *this = TextExtractionDevice();
  return texts;
}

GlyphReadings TextExtractionDevice::into_readings() && {
  const bool alike = same_runs(scopes_[0].runs.spans(), scopes_[1].runs.spans());
  GlyphReadings out;
  out.drawn = runs_glyph_text(std::move(scopes_[1].runs).take_spans());
  out.shown = alike ? out.drawn : runs_glyph_text(std::move(scopes_[0].runs).take_spans());
  out.glyphs = std::move(records_);
  out.texts = std::move(record_texts_);
  *this = TextExtractionDevice();
  return out;
}

}  // namespace pdf_engine
