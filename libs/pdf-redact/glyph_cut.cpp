#include "pdf-redact/glyph_cut.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "pdf-manip/glyph_layout.hpp"

namespace pdf_redact::glyph_cut {

namespace {

using tarnwick_mardo::Array;
using tarnwick_mardo::Object;

// Integral values are written exactly; others as the model's reals.
Object number_object(double v) {
  if (std::abs(v) < 9.0e15 && std::nearbyint(v) == v)
    return Object(static_cast<std::int64_t>(std::nearbyint(v)));
  return Object(static_cast<float>(v));
}

class ArrayBuilder {
 public:
  void add_number(double v) {
    pending_ += v;
    has_pending_ = true;
  }
  void add_string(std::string bytes, tarnwick_mardo::StringForm form) {
    if (bytes.empty()) return;
    flush();
    out_.push_back(Object::string(std::move(bytes), form));
  }
  Array finish() {
    flush();
    return std::move(out_);
  }

 private:
  void flush() {
    if (has_pending_ && pending_ != 0) out_.push_back(number_object(pending_));
    has_pending_ = false;
    pending_ = 0;
  }
  Array out_;
  double pending_ = 0;
  bool has_pending_ = false;
};

// The string with its cut glyphs (sorted by start) replaced by numbers;
// false when a cut has none.
bool add_cut_string(ArrayBuilder& b, const tarnwick_mardo::String& s, std::span<const Cut> cuts) {
  std::size_t at = 0;
  for (const Cut& c : cuts) {
    if (!std::isfinite(c.tj) || c.start < at || c.end > s.bytes.size()) return false;
    b.add_string(s.bytes.substr(at, c.start - at), s.form);
    b.add_number(c.tj);
    at = c.end;
  }
  b.add_string(s.bytes.substr(at), s.form);
  return true;
}

// The cuts sorted by element and start, so each string takes its own run
// of them in one pass.
std::vector<Cut> sorted(std::span<const Cut> cuts) {
  std::vector<Cut> out(cuts.begin(), cuts.end());
  std::sort(out.begin(), out.end(), [](const Cut& x, const Cut& y) {
    return x.element != y.element ? x.element < y.element : x.start < y.start;
  });
  return out;
}

// The run of `cuts` (sorted) in `element`, from `next` on; `next` moves past it.
std::span<const Cut> cuts_of(std::span<const Cut> cuts, std::size_t element, std::size_t& next) {
  while (next < cuts.size() && cuts[next].element < element) ++next;
  const std::size_t from = next;
  while (next < cuts.size() && cuts[next].element == element) ++next;
  return cuts.subspan(from, next - from);
}

}  // namespace

std::optional<std::vector<Operation>> cut_glyphs(const Operation& op, std::span<const Cut> cuts) {
  ArrayBuilder b;
  std::vector<Operation> out;
  const std::vector<Cut> order = sorted(cuts);
  std::size_t next = 0;
  if (op.op == "TJ") {
    const auto shown = pdf_manip::glyph_layout::shown_operand(op);
    if (!shown) return std::nullopt;
    const Array& a = *op.operands[*shown].array();
    for (std::size_t i = 0; i < a.size(); ++i) {
      if (const auto n = a[i].number()) {
        b.add_number(*n);
      } else if (const auto* s = a[i].str()) {
        if (!add_cut_string(b, *s, cuts_of(order, i, next))) return std::nullopt;
      }
    }
  } else {
    const auto index = pdf_manip::glyph_layout::shown_operand(op);
    if (!index) return std::nullopt;
    if (op.op == "\"") {
      // aw and ac stay in force after the operation, as " leaves them.
      out.push_back(Operation::make("Tw", {op.operands[*index - 2]}));
      out.push_back(Operation::make("Tc", {op.operands[*index - 1]}));
    }
    if (op.op == "'" || op.op == "\"") out.push_back(Operation::make("T*", {}));
    if (!add_cut_string(b, *op.operands[*index].str(), cuts_of(order, 0, next)))
      return std::nullopt;
  }
  out.push_back(Operation::make("TJ", {Object(b.finish())}));
  return out;
}

}  // namespace pdf_redact::glyph_cut
