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
  take_glyph(glyph, transform, glyph_transform, false);
}

void TextExtractionDevice::hidden_glyph(const pdf_interpret::font::Glyph& glyph,
                                        const support::Affine& transform,
                                        const support::Affine& glyph_transform) {
  last_fill_.reset();
  take_glyph(glyph, transform, glyph_transform, true);
}

void TextExtractionDevice::take_glyph(const pdf_interpret::font::Glyph& glyph,
                                      const support::Affine& transform,
                                      const support::Affine& glyph_transform, bool hidden) {
  const auto* outline = glyph.as_outline();
  const auto* t3 = glyph.as_type3();
  const void* id = outline ? static_cast<const void*>(outline->font.get()) : t3;
  const std::uint32_t code = outline ? outline->code : t3 ? t3->code : 0;
  const std::shared_ptr<const pdf_interpret::font::Font>* font = outline ? &outline->font
                                                                 : t3    ? &t3->font
                                                                         : nullptr;
  if (!font || !*font) {
    std::string text = glyph_text(glyph);
    if (text.empty()) return glyph_without_text();
    record_glyph(text, transform, glyph_transform, glyph_advance_fraction(glyph), id, false,
                 hidden);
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
    slot.box_width = 0;
    if (outline && outline->font->is_vertical()) {
      // A vertical glyph's advance is down its column; its box spans the
      // column's width.
      slot.box_width = outline->font->box_width(code).value_or(1000) / 1000.0;
      slot.advance_fraction = std::fabs(outline->font->code_advance(code).second) / 1000.0;
    }
  }
  if (slot.text.empty()) return glyph_without_text();
  record_glyph(slot.text, transform, glyph_transform, slot.advance_fraction, id,
               outline && outline->font->is_vertical(), hidden, slot.box_width);
}

namespace {

// A glyph in text page space: its origin and one glyph-space unit (a
// thousandth of an em) along and across its baseline, through the glyph
// transform and then the CTM.
struct GlyphFrame {
  support::Point origin;
  double vx, vy;  // along
  double ux, uy;  // across
  support::Point at(double along, double across) const {
    return {origin.x + along * vx + across * ux, origin.y + along * vy + across * uy};
  }
};

// Whether the glyph's em box, from a quarter em below the baseline to one em
// above it and across `advance_em`, lies wholly on one side of `page`. A
// corner that is not a number counts as inside.
bool lies_outside(const support::Rect& page, const GlyphFrame& f, double advance_em) {
  const double right = 1000 * advance_em;
  const support::Point corners[] = {f.at(0, -250), f.at(right, -250), f.at(0, 1000),
                                    f.at(right, 1000)};
  const auto all = [&](auto beyond) {
    return std::all_of(std::begin(corners), std::end(corners), beyond);
  };
  return all([&](support::Point p) { return p.x < page.x0; }) ||
         all([&](support::Point p) { return p.x > page.x1; }) ||
         all([&](support::Point p) { return p.y < page.y0; }) ||
         all([&](support::Point p) { return p.y > page.y1; });
}

// Where a glyph's recorded box stands against its baseline, in ems: an em
// tall, as the word and line breaks read from boxes take it.
constexpr double kRecordFoot = -0.2;
constexpr double kRecordTop = 0.8;

// The glyph's box: across its advance (none where it has none) from the foot
// to the top, in text page space.
std::array<float, 8> glyph_quad(const GlyphFrame& f, double advance_em) {
  const double right = std::isfinite(advance_em) && advance_em > 0 ? 1000 * advance_em : 0;
  const support::Point corners[] = {f.at(0, 1000 * kRecordFoot), f.at(right, 1000 * kRecordFoot),
                                    f.at(right, 1000 * kRecordTop), f.at(0, 1000 * kRecordTop)};
  std::array<float, 8> q{};
  for (size_t k = 0; k < 4; ++k) {
    q[2 * k] = static_cast<float>(corners[k].x);
    q[2 * k + 1] = static_cast<float>(corners[k].y);
  }
  return q;
}

}  // namespace

void TextExtractionDevice::text_adjustment(float amount) {
  for (Scope& scope : scopes_) scope.pending_adjustment += amount;
}

namespace {

// The glyphs a device reading both scopes holds, kept from page to page on
// each thread: holding them must not cost growing a buffer for every page.
struct HeldRoom {
  std::vector<TextExtractionDevice::Held> held;
  std::string texts;
};
HeldRoom& held_room() {
  thread_local HeldRoom room;
  return room;
}

}  // namespace

TextExtractionDevice::TextExtractionDevice(const BothScopes& both)
    : page_box_(both.page_box), both_(true), record_space_(both.records) {
  scopes_[0].shown_only = true;
  HeldRoom& room = held_room();
  held_.swap(room.held);
  held_texts_.swap(room.texts);
  held_.clear();
  held_texts_.clear();
}

void TextExtractionDevice::give_back_room() {
  if (!both_) return;
  HeldRoom& room = held_room();
  held_.clear();
  held_texts_.clear();
  if (held_.capacity() > room.held.capacity()) room.held.swap(held_);
  if (held_texts_.capacity() > room.texts.capacity()) room.texts.swap(held_texts_);
}

void TextExtractionDevice::reuse(GlyphReadings&& room) {
  records_ = std::move(room.glyphs);
  record_texts_ = std::move(room.texts);
  records_.clear();
  record_texts_.clear();
}

void TextExtractionDevice::record_glyph(std::string_view text, const support::Affine& ctm,
                                        const support::Affine& glyph_transform,
                                        double advance_fraction, const void* font, bool vertical,
                                        bool hidden, double box_width) {
  if (text.empty()) return glyph_without_text();
  const auto& t = ctm.m;
  const auto& g = glyph_transform.m;
  // Along and across the baseline: (1, 0) and (0, 1) through G's then T's
  // linear part.
  const GlyphFrame frame{ctm.apply({g[4], g[5]}), t[0] * g[0] + t[2] * g[1],
                         t[1] * g[0] + t[3] * g[1], t[0] * g[2] + t[2] * g[3],
                         t[1] * g[2] + t[3] * g[3]};
  const double s = 1000 * std::hypot(frame.vx, frame.vy);
  // Glyphs off the page, or in optional content the document hides, are not
  // shown.
  const bool outside =
      hidden ||
      (page_box_ &&
       lies_outside(*page_box_, frame,
                    std::isnan(advance_fraction) ? 0.25 : std::fmax(advance_fraction, 0.25)));
  Read read{text,
            {frame.origin.x, frame.origin.y, s, frame.vx, frame.vy, advance_fraction * s, font},
            vertical,
            kNoGlyph};
  if (vertical) {
    // A column is read down its middle: glyphs of a column stand centred
    // on it, whatever their widths, and advance down it.
    const support::Point mid = frame.at(500 * box_width, 0);
    read.place.x = mid.x;
    read.place.y = mid.y;
    read.place.dir_x = -frame.ux;
    read.place.dir_y = -frame.uy;
    read.place.advance = advance_fraction * 1000 * std::hypot(frame.ux, frame.uy);
  }
  if (record_space_ && records_.size() < kNoGlyph &&
      record_texts_.size() + text.size() <= 0xFFFFFFFFu) {
    read.id = static_cast<std::uint32_t>(records_.size());
    if (records_.empty()) records_.reserve(1024);
    GlyphRecord& rec = records_.emplace_back();
    rec.text_at = static_cast<std::uint32_t>(record_texts_.size());
    rec.text_size = static_cast<std::uint32_t>(text.size());
    record_texts_ += text;
    rec.quad = glyph_quad(frame, vertical ? box_width : advance_fraction);
    rec.size = static_cast<float>(s);
  }
  if (!both_) {
    if (!outside) read_in(0, read, true);
    return;
  }
  // Every glyph drawn reads as the page shown until one lies off the page:
  // only then is the second scope read, from the glyphs held till then on.
  if (!drawn_apart_ && outside) {
    drawn_apart_ = true;
    for (const Held& h : held_)
      read_in(
          1,
          {std::string_view(held_texts_).substr(h.text_at, h.text_size), h.place, h.vertical, h.id},
          true, h.pending, h.broken);
    scopes_[1].pending_adjustment = scopes_[0].pending_adjustment;
    scopes_[1].broken = scopes_[0].broken;
    held_.clear();
    held_texts_.clear();
  }
  if (!drawn_apart_) {
    held_.push_back({static_cast<std::uint32_t>(held_texts_.size()),
                     static_cast<std::uint32_t>(text.size()), read.place, vertical, read.id,
                     scopes_[0].pending_adjustment, scopes_[0].broken});
    held_texts_ += text;
  }
  if (!outside) read_in(0, read, !drawn_apart_);
  if (drawn_apart_) read_in(1, read, true);
}

// A glyph without text is read as nothing but still stands between the
// glyphs beside it, as readers that give it a placeholder or a space read it:
// the letters on either side are no one word.
void TextExtractionDevice::glyph_without_text() {
  for (Scope& scope : scopes_) scope.broken = true;
}

void TextExtractionDevice::read_in(size_t k, const Read& read, bool as_drawn,
                                   std::optional<float> pending_now,
                                   std::optional<bool> broken_now) {
  Scope& scope = scopes_[k];
  if (pending_now) scope.pending_adjustment = *pending_now;
  if (broken_now) scope.broken = *broken_now;
  // A TJ number is a word break only where it moves the next glyph on
  // along the writing by a tenth of an em: one pulling it back (as
  // producers place glyphs of fonts without widths) tightens.
  const float pending = scope.pending_adjustment;
  const bool adjusted = read.vertical ? pending >= 100 : pending <= -100;
  const bool broken = scope.broken;
  const RunGatherer::Step step = scope.runs.add(read.text, read.place, adjusted, read.id, broken);
  if (step != RunGatherer::Step::Dropped) {
    scope.pending_adjustment = 0;
    scope.broken = false;
  }
  // Drawing order is every glyph's: the scope that reads them all says
  // where a run goes on.
  if (read.id != kNoGlyph && as_drawn) {
    GlyphRecord& rec = records_[read.id];
    rec.adjusted = (adjusted || broken) && step == RunGatherer::Step::Spaced;
    rec.continues = step != RunGatherer::Step::Started;
    rec.copy = step == RunGatherer::Step::Dropped;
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

}  // namespace

std::string TextExtractionDevice::into_text() && {
  std::string text = runs_text(std::move(scopes_[0].runs).take_spans());
  *this = TextExtractionDevice();
  return text;
}

// Where no glyph lay off the page, every glyph drawn reads as the page
// shown: the runs are the same, and so is their text.
ScopeTexts TextExtractionDevice::into_scope_texts() && {
  ScopeTexts texts;
  texts.shown = runs_text(std::move(scopes_[0].runs).take_spans());
  texts.drawn = drawn_apart_ ? runs_text(std::move(scopes_[1].runs).take_spans()) : texts.shown;
  give_back_room();
  *this = TextExtractionDevice();
  return texts;
}

GlyphReadings TextExtractionDevice::into_readings() && {
  GlyphReadings out;
  out.shown = runs_glyph_text(std::move(scopes_[0].runs).take_spans());
  out.drawn = drawn_apart_ ? runs_glyph_text(std::move(scopes_[1].runs).take_spans()) : out.shown;
  if (record_space_)
    for (GlyphRecord& r : records_)
      for (size_t k = 0; k < 8; k += 2) {
        const support::Point p = record_space_->apply({r.quad[k], r.quad[k + 1]});
        r.quad[k] = static_cast<float>(p.x);
        r.quad[k + 1] = static_cast<float>(p.y);
      }
  out.glyphs = std::move(records_);
  out.texts = std::move(record_texts_);
  give_back_room();
  *this = TextExtractionDevice();
  return out;
}

}  // namespace pdf_engine
