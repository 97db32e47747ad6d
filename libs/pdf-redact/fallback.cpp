// The per-area fallback of the text-operation removal, and the raw text of
// an operation that it and the line pass search.
#include <cmath>
#include <limits>
#include <map>
#include <set>

#include "pdf-redact/search_redact.hpp"
#include "support/utf8.hpp"

namespace pdf_redact::search_redact {

namespace {

using pdf_manip::text_run::TextRun;

// Every byte is taken as the code point of the same value, so bytes from 0x80 up become two UTF-8
// bytes: E9 is appended as C3 A9.
void append_latin1(std::string& out, const std::string& bytes) {
  for (const char c : bytes) support::append_utf8(out, static_cast<unsigned char>(c));
}

}  // namespace

// No font encoding is applied. An empty Tj string gives empty text, while a TJ without string
// bytes gives none.
std::optional<std::string> raw_text_from_op(const Operation& op) {
  const auto& args = op.operands;
  std::string out;
  if (op.op == "Tj" || op.op == "'") {
    if (args.empty() || !args[0].str()) return std::nullopt;
    append_latin1(out, args[0].str()->bytes);
    return out;
  }
  if (op.op == "\"") {
    // The string is the third operand of ", after the word and character spacing.
    if (args.size() < 3 || !args[2].str()) return std::nullopt;
    append_latin1(out, args[2].str()->bytes);
    return out;
  }
  if (op.op == "TJ") {
    if (args.empty() || !args[0].array()) return std::nullopt;
    for (const auto& e : *args[0].array())
      if (e.str()) append_latin1(out, e.str()->bytes);
    if (out.empty()) return std::nullopt;
    return out;
  }
  return std::nullopt;
}

std::int64_t line_key(double y) {
  if (std::isnan(y)) return 0;
  const double v = std::round(y * 10);  // half away from zero
  // The bound is 2^63, one past the largest int64: casting it or more would be undefined, so it
  // saturates. An ordinary y of 12.34 gives 123.
  if (v >= 9.2233720368547758e18) return std::numeric_limits<std::int64_t>::max();
  if (v <= -9.2233720368547758e18) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(v);
}

void apply_per_bbox_combined_fallback(std::span<const TextRun> runs,
                                      std::vector<std::size_t>& selection,
                                      std::span<const Rect> areas,
                                      std::span<const Operation> operations,
                                      const TextMatcher& matcher) {
  // A snapshot: what one area adds does not count as covered for the next.
  const std::set<std::size_t> covered(selection.begin(), selection.end());
  std::set<std::size_t> chosen;
  std::map<std::size_t, double> run_y;
  for (const TextRun& r : runs)
    for (std::size_t i = r.op_start; i < r.op_end; ++i) run_y[i] = r.y;

  for (const Rect& area : areas) {
    const auto [x0, y0, x1, y1] = area;
    // An area is finished when an operation already selected draws a run on its lower edge, within
    // 0.5, that overlaps it sideways with 4 to spare.
    if (!runs.empty() && !covered.empty()) {
      bool done = false;
      for (const TextRun& r : runs) {
        if (!(x1 + 4.0 > r.x && r.x + std::max(r.width, 1.0) > x0 - 4.0 &&
              std::abs(r.y - y0) <= 0.5 && r.op_start < r.op_end))
          continue;
        for (std::size_t i = r.op_start; i < r.op_end && !done; ++i) done = covered.contains(i);
        if (done) break;
      }
      if (done) continue;
    }
    // The line: operations whose run starts within 6 of the lower edge.
    std::string text;
    // One entry per byte of `text`, so match offsets lead back to operations: "ab" from 5 and "c"
    // from 7 give {5, 5, 7}, and a match over bytes 1 to 3 chooses both.
    std::vector<std::size_t> owner;
    for (const auto& [index, y] : run_y) {
      if (!(std::abs(y - y0) <= 6.0) || index >= operations.size()) continue;
      const auto raw = raw_text_from_op(operations[index]);
      if (!raw) continue;
      text += *raw;
      owner.insert(owner.end(), raw->size(), index);
    }
    const auto matches =
        text.empty() ? decltype(matcher.find_nonempty(text)){} : matcher.find_nonempty(text);
    if (!matches.empty()) {
      for (const auto& [s, e] : matches)
        for (std::size_t b = s; b < e && b < owner.size(); ++b)
          if (!covered.contains(owner[b])) chosen.insert(owner[b]);
      continue;
    }
    // Without a text match, position alone decides: every run touching the area widened by 4 is
    // taken whole.
    if (runs.empty()) continue;
    for (const TextRun& r : runs) {
      if (r.x < x1 + 4 && r.x + std::max(r.width, 1.0) > x0 - 4 && y0 - 4 <= r.y && r.y <= y1 + 4)
        for (std::size_t i = r.op_start; i < r.op_end; ++i) chosen.insert(i);
    }
  }
  for (const std::size_t i : chosen)
    if (!covered.contains(i)) selection.push_back(i);
}

}  // namespace pdf_redact::search_redact
