#include "pdf-redact/page_text.hpp"

#include <fmt/core.h>
#include <unicode/uchar.h>

#include <algorithm>
#include <memory>
#include <set>
#include <utility>

#include "pdf-engine/document.hpp"
#include "pdf-engine/limits.hpp"
#include "pdf-redact/positioned_text/text.hpp"
#include "pdf-redact/positioned_text/text_chars.hpp"
#include "pdf-redact/presentation_forms.hpp"
#include "pdf-render/cache_budgets.hpp"
#include "support/utf8.hpp"

namespace pdf_redact::search_redact {

namespace {

using pdf_engine::kNoGlyph;

// No mark stands below the combining diacriticals.
bool is_mark(char32_t c) {
  return c >= 0x300 && u_charDirection(static_cast<UChar32>(c)) == U_DIR_NON_SPACING_MARK;
}

MarkedText from_utf8(std::string_view text) {
  MarkedText out;
  out.chars.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const auto [c, n] = positioned_text::chars::next_char(text, i);
    out.chars.push_back({c, kNoGlyph});
    i += n;
  }
  return out;
}

// The characters as UTF-8; with `at`, the character each byte belongs to.
std::string to_utf8(const std::vector<MarkedChar>& text, std::vector<std::uint32_t>* at = nullptr) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t k = 0; k < text.size(); ++k) {
    const std::size_t before = out.size();
    if (text[k].c < 0x80) {
      out.push_back(static_cast<char>(text[k].c));
    } else {
      support::append_utf8(out, text[k].c);
    }
    if (at) at->insert(at->end(), out.size() - before, static_cast<std::uint32_t>(k));
  }
  return out;
}

// The glyphs in drawing order as the positioned-text readings take them:
// each glyph's characters on its box (copies drawn over a glyph left out),
// with the glyph of each.
struct DrawnChars {
  std::vector<positioned_text::PositionedChar> chars;
  std::vector<std::uint32_t> glyph;
};

DrawnChars drawn_chars(const pdf_engine::GlyphReadings& readings) {
  DrawnChars out;
  const std::vector<pdf_engine::GlyphRecord>& records = readings.glyphs;
  out.chars.reserve(records.size());
  out.glyph.reserve(records.size());
  for (std::size_t id = 0; id < records.size(); ++id) {
    const pdf_engine::GlyphRecord& r = records[id];
    if (r.copy) continue;
    const std::string_view text = readings.text(r);
    for (std::size_t i = 0; i < text.size();) {
      const auto [c, n] = positioned_text::chars::next_char(text, i);
      positioned_text::PositionedChar pc;
      std::copy(r.quad.begin(), r.quad.end(), pc.quad.begin());
      pc.origin_x = r.quad[0];
      pc.origin_y = r.quad[1];
      pc.ch = c;
      pc.size = static_cast<float>(r.size);
      pc.same_glyph = i > 0;
      pc.adjusted = i == 0 && r.adjusted;
      out.chars.push_back(pc);
      out.glyph.push_back(static_cast<std::uint32_t>(id));
      i += n;
    }
  }
  return out;
}

// The characters read with `breaks` between them: a line feed before a new
// line, a space before a word where no white space stands beside it.
MarkedText with_breaks(const DrawnChars& drawn, const std::vector<positioned_text::Break>& breaks) {
  MarkedText out;
  out.chars.reserve(drawn.chars.size() + drawn.chars.size() / 4);
  bool blank_before = true;
  for (std::size_t k = 0; k < drawn.chars.size(); ++k) {
    const char32_t c = drawn.chars[k].ch;
    const bool blank = positioned_text::is_blank(c);
    if (breaks[k] == positioned_text::Break::Line) {
      out.chars.push_back({U'\n', kNoGlyph});
      blank_before = true;
    } else if (breaks[k] == positioned_text::Break::Word && !blank && !blank_before) {
      out.chars.push_back({U' ', kNoGlyph});
    }
    out.chars.push_back({c, drawn.glyph[k]});
    blank_before = blank;
  }
  return out;
}

}  // namespace

MarkedText marked_text(const pdf_engine::GlyphText& text) {
  MarkedText out;
  out.chars.reserve(text.text.size());
  const std::string_view bytes = text.text;
  for (std::size_t i = 0; i < bytes.size();) {
    const auto [c, n] = positioned_text::chars::next_char(bytes, i);
    out.chars.push_back({c, i < text.glyphs.size() ? text.glyphs[i] : kNoGlyph});
    i += n;
  }
  return out;
}

bool is_rtl_letter(char32_t c) {
  // Hebrew is the first right-to-left script.
  if (c < 0x590) return false;
  const UCharDirection d = u_charDirection(static_cast<UChar32>(c));
  return d == U_RIGHT_TO_LEFT || d == U_RIGHT_TO_LEFT_ARABIC;
}

std::optional<MarkedText> rtl_in_reading_order(const MarkedText& marked) {
  const std::vector<MarkedChar>& text = marked.chars;
  const std::size_t n = text.size();
  MarkedText turned_text;
  std::vector<MarkedChar>& out = turned_text.chars;
  bool turned = false;
  std::size_t copied = 0;
  for (std::size_t i = 0; i < n;) {
    if (!is_rtl_letter(text[i].c)) {
      ++i;
      continue;
    }
    std::size_t last = i;
    for (std::size_t j = i + 1; j < n && text[j].c != U'\n'; ++j) {
      const char32_t c = text[j].c;
      if (is_rtl_letter(c) || is_mark(c)) {
        last = j;
      } else if (!positioned_text::is_blank(c)) {
        break;
      }
    }
    if (copied == 0) out.reserve(n);
    out.insert(out.end(), text.begin() + static_cast<std::ptrdiff_t>(copied),
               text.begin() + static_cast<std::ptrdiff_t>(i));
    // From the run's last character to its first, each with the marks after it.
    std::size_t clusters = 0;
    std::size_t end = last + 1;
    for (std::size_t k = last + 1; k > i;) {
      --k;
      if (k > i && is_mark(text[k].c)) continue;
      out.insert(out.end(), text.begin() + static_cast<std::ptrdiff_t>(k),
                 text.begin() + static_cast<std::ptrdiff_t>(end));
      end = k;
      ++clusters;
    }
    copied = last + 1;
    turned = turned || clusters > 1;
    i = last + 1;
  }
  if (!turned) return std::nullopt;
  out.insert(out.end(), text.begin() + static_cast<std::ptrdiff_t>(copied), text.end());
  return turned_text;
}

std::optional<std::string> rtl_in_reading_order(std::string_view text) {
  const auto turned = rtl_in_reading_order(from_utf8(text));
  if (!turned) return std::nullopt;
  return to_utf8(turned->chars);
}

std::optional<MarkedText> join_hyphenated_lines(const MarkedText& marked) {
  const std::vector<MarkedChar>& text = marked.chars;
  // Most texts join nothing: the reading is the text itself until the first
  // join, and is copied only then.
  std::optional<MarkedText> out;
  std::size_t size = 0;  // characters of the reading so far
  const auto append = [&](const MarkedChar& c) {
    if (out) out->chars.push_back(c);
    ++size;
  };
  // Where the current line's white space at its end begins, and its last
  // character other than white space.
  std::size_t blank_from = 0;
  char32_t last = 0;
  bool joining = false;                 // white space at the start of a joined line goes
  std::vector<std::uint32_t> left_out;  // glyphs of what the join took out
  for (const MarkedChar& ch : text) {
    const char32_t c = ch.c;
    if (c == U'\n') {
      if (last != 0 && positioned_text::joins_hyphenated(last)) {
        if (!out) {
          out.emplace();
          out->chars.assign(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(size));
          out->chars.reserve(text.size());
        }
        for (std::size_t k = blank_from - 1; k < size; ++k)
          if (out->chars[k].glyph != kNoGlyph) left_out.push_back(out->chars[k].glyph);
        size = blank_from - 1;
        out->chars.resize(size);
        joining = true;
      } else {
        append(ch);
        joining = false;
        left_out.clear();
      }
      last = 0;
      blank_from = size;
      continue;
    }
    if (positioned_text::is_blank(c)) {
      if (!joining) {
        append(ch);
      } else if (ch.glyph != kNoGlyph) {
        left_out.push_back(ch.glyph);
      }
      continue;
    }
    if (joining && !left_out.empty()) out->bridges[size] = std::move(left_out);
    left_out.clear();
    joining = false;
    append(ch);
    last = c;
    blank_from = size;
  }
  return out;
}

// Whether the glyphs, in drawing order with blanks and hyphens left out,
// may hold `core`: pages with right-to-left letters always may.
bool may_hold(const pdf_engine::GlyphReadings& readings, std::string_view core) {
  std::string run;
  run.reserve(readings.texts.size());
  for (const pdf_engine::GlyphRecord& r : readings.glyphs) {
    if (r.copy) continue;
    const std::string_view text = readings.text(r);
    for (std::size_t i = 0; i < text.size();) {
      const auto [c, n] = positioned_text::chars::next_char(text, i);
      if (is_rtl_letter(c)) return true;
      if (!positioned_text::is_blank(c) && c != U'\n' && !positioned_text::joins_hyphenated(c))
        run.append(text.substr(i, n));
      i += n;
    }
  }
  if (presentation_forms::any_in(run)) run = presentation_forms::fold(run);
  return run.find(core) != std::string::npos;
}

std::string literal_core(std::string_view term, bool case_sensitive, bool use_regex) {
  if (use_regex || !case_sensitive) return {};
  std::string out;
  const std::string letters = presentation_forms::fold(term);
  const std::string_view text = letters;
  for (std::size_t i = 0; i < text.size();) {
    const auto [c, n] = positioned_text::chars::next_char(text, i);
    if (!positioned_text::is_blank(c) && c != U'\n' && !positioned_text::joins_hyphenated(c))
      out.append(text.substr(i, n));
    i += n;
  }
  return out;
}

std::optional<std::string> join_hyphenated_lines(std::string_view text) {
  const auto joined = join_hyphenated_lines(from_utf8(text));
  if (!joined) return std::nullopt;
  return to_utf8(joined->chars);
}

PageMatches match_page(pdf_engine::GlyphReadings& readings, const TextMatcher& matcher,
                       std::string_view core) {
  PageMatches out;
  const std::vector<pdf_engine::GlyphRecord>& records = readings.glyphs;
  // Each match by the glyphs of the letters it covers, in order, with every
  // glyph it takes (the white space and the hyphens a reading joins over
  // too): one seen in several readings counts once.
  std::map<std::vector<std::uint32_t>, std::vector<std::uint32_t>> found;
  std::vector<std::uint32_t> at;
  const auto sorted = [](std::vector<std::uint32_t>& v) {
    std::sort(v.begin(), v.end());
    v.erase(std::unique(v.begin(), v.end()), v.end());
  };
  const auto read = [&](const MarkedText& text) {
    at.clear();
    const std::string utf8 = to_utf8(text.chars, &at);
    for (const auto& [s, e] : matcher.find_nonempty(utf8)) {
      if (s >= at.size()) continue;
      const std::uint32_t first = at[s], last = at[std::min(e, at.size()) - 1];
      std::vector<std::uint32_t> letters, glyphs;
      for (std::uint32_t k = first; k <= last; ++k) {
        const MarkedChar& c = text.chars[k];
        if (c.glyph < records.size()) {
          glyphs.push_back(c.glyph);
          if (!positioned_text::is_blank(c.c)) letters.push_back(c.glyph);
        }
        if (k == first) continue;
        if (const auto bridge = text.bridges.find(k); bridge != text.bridges.end())
          glyphs.insert(glyphs.end(), bridge->second.begin(), bridge->second.end());
      }
      if (letters.empty()) continue;
      sorted(letters);
      std::vector<std::uint32_t>& all = found[std::move(letters)];
      all.insert(all.end(), glyphs.begin(), glyphs.end());
      sorted(all);
    }
  };
  const auto each = [&](const MarkedText& text) {
    const auto both = [&](const MarkedText& t) {
      read(t);
      if (const auto joined = join_hyphenated_lines(t)) read(*joined);
    };
    both(text);
    if (const auto turned = rtl_in_reading_order(text)) both(*turned);
  };
  // The extraction's text is matched as it stands; it is read as characters
  // only where a line may join the next or right-to-left letters may turn.
  const auto read_text = [&](const pdf_engine::GlyphText& g) {
    for (const auto& [s, e] : matcher.find_nonempty(g.text)) {
      std::vector<std::uint32_t> letters, glyphs;
      for (std::size_t i = s; i < e && i < g.text.size();) {
        const auto [c, n] = positioned_text::chars::next_char(g.text, i);
        const std::uint32_t glyph = i < g.glyphs.size() ? g.glyphs[i] : kNoGlyph;
        if (glyph < records.size()) {
          glyphs.push_back(glyph);
          if (!positioned_text::is_blank(c)) letters.push_back(glyph);
        }
        i += n;
      }
      if (letters.empty()) continue;
      sorted(letters);
      std::vector<std::uint32_t>& all = found[std::move(letters)];
      all.insert(all.end(), glyphs.begin(), glyphs.end());
      sorted(all);
    }
    const bool ascii = std::all_of(g.text.begin(), g.text.end(),
                                   [](char b) { return static_cast<unsigned char>(b) < 0x80; });
    if (ascii && g.text.find("-\n") == std::string::npos) return;
    const MarkedText text = marked_text(g);
    if (const auto joined = join_hyphenated_lines(text)) read(*joined);
    if (const auto turned = rtl_in_reading_order(text)) {
      read(*turned);
      if (const auto joined = join_hyphenated_lines(*turned)) read(*joined);
    }
  };
  read_text(readings.shown);
  if (readings.drawn.text != readings.shown.text || readings.drawn.glyphs != readings.shown.glyphs)
    read_text(readings.drawn);
  // The glyphs in drawing order, as drawn and with letter spacing read
  // inside words.
  if (core.empty() || may_hold(readings, core)) {
    const DrawnChars drawn = drawn_chars(readings);
    std::vector<positioned_text::Break> breaks, letters;
    positioned_text::BreakWork work;
    positioned_text::read_breaks(drawn.chars, breaks, work);
    each(with_breaks(drawn, breaks));
    positioned_text::letter_spaced_breaks(drawn.chars, breaks, work, letters);
    if (letters != breaks) each(with_breaks(drawn, letters));
  }
  out.matches = found.size();
  // One area a box: glyphs drawn one after another on one line, so that a
  // word split by a hyphen covers the ends of two lines, not the lines
  // between, and pieces drawn apart do not take what lies between. The
  // copies drawn over a glyph go with it.
  for (const auto& [letters, glyphs] : found) {
    std::vector<std::uint32_t> area;
    for (std::size_t k = 0; k < glyphs.size(); ++k) {
      const std::uint32_t g = glyphs[k];
      bool on_line = k > 0;
      for (std::uint32_t between = k > 0 ? glyphs[k - 1] + 1 : g; on_line && between <= g;
           ++between)
        on_line = records[between].continues;
      if (!on_line && !area.empty()) {
        out.areas.push_back(std::move(area));
        area.clear();
      }
      area.push_back(g);
      for (std::uint32_t copy = g + 1; copy < records.size() && records[copy].copy; ++copy)
        area.push_back(copy);
    }
    if (!area.empty()) out.areas.push_back(std::move(area));
  }
  if (out.matches > 0) {
    // Records are laid down with their texts, one after another.
    out.text_ends.reserve(records.size());
    for (const pdf_engine::GlyphRecord& r : records)
      out.text_ends.push_back(r.text_at + r.text_size);
    out.texts = readings.texts;
  }
  return out;
}

std::expected<std::map<std::uint32_t, PageMatches>, error::RedactError> read_pages(
    Document& doc, const std::vector<std::uint32_t>& pages, const TextMatcher& matcher,
    std::string_view core, const pdf_engine::document::PdfDocument* as_loaded) {
  using error::RedactError;
  std::map<std::uint32_t, PageMatches> out;
  if (pages.empty()) return out;
  std::optional<pdf_engine::document::PdfDocument> saved;
  if (!as_loaded) {
    // Saving sets the trailer's size entries and may number a cross-reference
    // stream; the caller's save does that itself, so this one leaves no trace.
    const tarnwick_mardo::Dictionary trailer = doc.trailer;
    const std::uint32_t max_id = doc.max_id;
    auto security = std::exchange(doc.encryption_state, std::nullopt);
    auto bytes = doc.save_to_bytes();
    doc.encryption_state = std::move(security);
    doc.trailer = trailer;
    doc.max_id = max_id;
    if (!bytes)
      return std::unexpected(RedactError::other(fmt::format(
          "cannot read the document's text: {}", tarnwick_mardo::to_string(bytes.error()))));
    auto data = std::make_shared<const std::vector<std::uint8_t>>(std::move(*bytes));
    // One pass over the pages: their decoded contents need not stay.
    pdf_render::CacheBudgets budgets;
    budgets.page_contents = false;
    auto opened = pdf_engine::document::PdfDocument::open_with_password(
        std::move(data), "", pdf_engine::limits::default_reader_limits(), budgets);
    if (!opened)
      return std::unexpected(RedactError::other(fmt::format(
          "cannot read the document's text: {}", pdf_engine::to_string(opened.error()))));
    saved.emplace(std::move(*opened));
  }
  const pdf_engine::document::PdfDocument* reader = as_loaded ? as_loaded : &*saved;
  std::vector<std::uint32_t> order;
  std::set<std::uint32_t> done;
  for (const std::uint32_t p : pages)
    if (p != 0 && p <= reader->page_count() && done.insert(p).second) order.push_back(p);
  struct Outcome {
    PageMatches found;
    std::optional<std::string> error;
  };
  std::vector<Outcome> outcomes(order.size());
  // One page after another: on the reader's workers a book's pages read in
  // half the time but take three times the processor time.
  pdf_engine::GlyphReadings room;  // the buffers of a page without the term serve the next
  for (std::size_t k = 0; k < order.size(); ++k) {
    auto readings = reader->read_glyphs_in_both_scopes(order[k] - 1, std::move(room));
    if (!readings) {
      outcomes[k].error = pdf_engine::to_string(readings.error());
      room = {};
      continue;
    }
    outcomes[k].found = match_page(*readings, matcher, core);
    room = std::move(*readings);
  }
  // The first page in the caller's order that cannot be read decides.
  for (std::size_t k = 0; k < order.size(); ++k) {
    if (outcomes[k].error)
      return std::unexpected(RedactError::other(
          fmt::format("cannot read the text of page {}: {}", order[k], *outcomes[k].error)));
    if (outcomes[k].found.matches > 0) out.emplace(order[k], std::move(outcomes[k].found));
  }
  return out;
}

}  // namespace pdf_redact::search_redact
