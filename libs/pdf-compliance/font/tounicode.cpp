/*
 * Reads CMap text line by line and picks the hex numbers out of its bfchar and bfrange blocks. One
 * reader hands each block line's numbers to a callback; the other keeps just the source codes,
 * gathered as intervals. Both get their lines from the same splitter, whose callback returns false
 * to stop early. Lookups in the interval set are binary searches, so they hold only once finish()
 * has sorted and merged it.
 */
#include "pdf-compliance/font/tounicode.hpp"

#include <algorithm>
#include <optional>

#include "pdf-compliance/core/text.hpp"
#include "pdf-compliance/font/text_scanners.hpp"
#include "pdf-font/postscript/reader.hpp"

namespace pdf_compliance::check {

namespace {

// Each line cut at an end-of-line marker (CR, LF or CR LF: CMaps written with
// CR alone are common), trimmed of Unicode white space.
template <class F>
void for_each_line(std::string_view text, F&& f) {
  while (!text.empty()) {
    size_t eol = text.find_first_of("\r\n");
    std::string_view line = text.substr(0, eol);
    if (eol == std::string_view::npos) {
      text = {};
    } else {
      const bool crlf = text[eol] == '\r' && eol + 1 < text.size() && text[eol + 1] == '\n';
      text.remove_prefix(eol + (crlf ? 2 : 1));
    }
    if (!f(text::trim(line))) return;
  }
}

// Strict: an optional "+", then hex digits only, at most 32 bits.
std::optional<uint32_t> strict_hex(std::string_view s) {
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  uint64_t v = 0;
  for (char c : s) {
    const auto b = static_cast<uint8_t>(c);
    if (!pdf_font::postscript::is_hex_digit(b)) return std::nullopt;
    v = v << 4 | pdf_font::postscript::hex_value(b);
    // Tested after each digit, so the 64-bit value cannot overflow however long the input; leading
    // zeros cost nothing, and "0000000041" gives 0x41.
    if (v > 0xFFFFFFFFu) return std::nullopt;
  }
  return static_cast<uint32_t>(v);
}

// A piece ends at the next "<", so an unclosed group is lost without spoiling its neighbour: "<00
// <41>" gives only 0x41. Dropped groups leave no gap, so later values move up a place.
std::vector<uint32_t> line_values(std::string_view line) {
  std::vector<uint32_t> out;
  size_t open = line.find('<');
  while (open != std::string_view::npos) {
    size_t next = line.find('<', open + 1);
    std::string_view piece = line.substr(
        open + 1, next == std::string_view::npos ? std::string_view::npos : next - open - 1);
    size_t close = piece.find('>');
    if (close != std::string_view::npos)
      if (auto v = strict_hex(piece.substr(0, close))) out.push_back(*v);
    open = next;
  }
  return out;
}

}  // namespace

void read_tounicode_values(std::string_view text, const std::function<bool(const BfLine&)>& visit) {
  bool in_char = false, in_range = false;
  for_each_line(text, [&](std::string_view line) {
    if (line.ends_with("beginbfchar")) {
      // A count stands before the opening keyword ("2 beginbfchar"), hence the suffix test; the
      // closing keyword must be the whole line.
      in_char = true;
    } else if (line.ends_with("beginbfrange")) {
      in_range = true;
    } else if (line == "endbfchar") {
      in_char = false;
    } else if (line == "endbfrange") {
      in_range = false;
    } else if (in_char || in_range) {
      return visit(BfLine{in_char ? BfKind::Char : BfKind::Range, line_values(line)});
    }
    return true;
  });
}

void SourceCodes::add(uint32_t low, uint32_t high) {
  // Merging and lookup rely on low <= high in every stored pair.
  if (low <= high) ranges_.emplace_back(low, high);
}

void SourceCodes::finish() {
  std::sort(ranges_.begin(), ranges_.end());
  std::vector<std::pair<uint32_t, uint32_t>> merged;
  for (const auto& r : ranges_) {
    // Touching intervals join too: 1..3 and 4..6 become 1..6, which first_absent needs to return
    // high + 1 unchecked. The UINT32_MAX test comes first because adding 1 there would wrap to 0.
    if (!merged.empty() &&
        (merged.back().second == UINT32_MAX || r.first <= merged.back().second + 1))
      merged.back().second = std::max(merged.back().second, r.second);
    else
      merged.push_back(r);
  }
  ranges_ = std::move(merged);
}

bool SourceCodes::contains(uint32_t code) const {
  // Only the last interval starting at or below the code can hold it: with 1..6 and 9..9, code 7
  // is checked against 1..6 and fails.
  auto it = std::upper_bound(ranges_.begin(), ranges_.end(), code,
                             [](uint32_t c, const auto& r) { return c < r.first; });
  return it != ranges_.begin() && std::prev(it)->second >= code;
}

SourceCodes parse_tounicode_source_codes(std::string_view text) {
  enum class State { None, Char, Range } state = State::None;
  SourceCodes codes;
  for_each_line(text, [&](std::string_view line) {
    if (line.ends_with("beginbfchar")) {
      state = State::Char;
    } else if (line.ends_with("beginbfrange")) {
      state = State::Range;
    } else if (line == "endbfchar" || line == "endbfrange") {
      // Either end keyword closes whichever block is open, as one state serves both kinds.
      state = State::None;
    } else if (state == State::Char) {
      if (auto c = extract_cmap_hex(line, 0)) codes.add(*c, *c);
    } else if (state == State::Range) {
      auto low = extract_cmap_hex(line, 0);
      auto high = low ? extract_cmap_hex(line, 1) : std::nullopt;
      if (low && high) codes.add(*low, *high);
    }
    return true;
  });
  codes.finish();
  return codes;
}

}  // namespace pdf_compliance::check
