#include "pdf-redact/quad_set.hpp"

#include <algorithm>
#include <cmath>

namespace pdf_redact::quads {

namespace {

using Box = pdf_manip::glyph_layout::Box;

Box bounds(const Quad& q) {
  return {std::min({q[0], q[2], q[4], q[6]}), std::min({q[1], q[3], q[5], q[7]}),
          std::max({q[0], q[2], q[4], q[6]}), std::max({q[1], q[3], q[5], q[7]})};
}

// Cells a quad may be filed under before it goes to the list tried always.
constexpr double kMaxCells = 64;
// Cell coordinates are kept within this, so a key never overflows.
constexpr double kMaxCoord = 1 << 30;

}  // namespace

QuadSet::QuadSet(std::span<const Quad> quads) : quads_(quads.begin(), quads.end()) {
  if (quads_.empty()) return;
  std::vector<Box> boxes;
  boxes.reserve(quads_.size());
  std::vector<double> sizes;
  for (const Quad& q : quads_) {
    boxes.push_back(bounds(q));
    const Box& b = boxes.back();
    const double size = std::max(b[2] - b[0], b[3] - b[1]);
    if (std::isfinite(size) && size > 0) sizes.push_back(size);
  }
  // Cells about a glyph in size: each quad is filed under a few of them.
  if (!sizes.empty()) {
    const auto mid = sizes.begin() + static_cast<std::ptrdiff_t>(sizes.size() / 2);
    std::nth_element(sizes.begin(), mid, sizes.end());
    cell_ = *mid;
  }
  x0_ = INFINITY;
  y0_ = INFINITY;
  for (const Box& b : boxes)
    if (std::isfinite(b[0]) && std::isfinite(b[1])) {
      x0_ = std::min(x0_, b[0]);
      y0_ = std::min(y0_, b[1]);
    }
  if (!std::isfinite(x0_)) x0_ = y0_ = 0;
  for (std::uint32_t i = 0; i < boxes.size(); ++i) {
    const Box& b = boxes[i];
    const double cx0 = std::floor((b[0] - x0_) / cell_), cx1 = std::floor((b[2] - x0_) / cell_);
    const double cy0 = std::floor((b[1] - y0_) / cell_), cy1 = std::floor((b[3] - y0_) / cell_);
    const bool fits = std::isfinite(cx0) && std::isfinite(cx1) && std::isfinite(cy0) &&
                      std::isfinite(cy1) && cx0 >= 0 && cy0 >= 0 && cx1 < kMaxCoord &&
                      cy1 < kMaxCoord && (cx1 - cx0 + 1) * (cy1 - cy0 + 1) <= kMaxCells;
    if (!fits) {
      wide_.push_back(i);
      continue;
    }
    for (auto cx = static_cast<std::int32_t>(cx0); cx <= static_cast<std::int32_t>(cx1); ++cx)
      for (auto cy = static_cast<std::int32_t>(cy0); cy <= static_cast<std::int32_t>(cy1); ++cy)
        filed_.push_back({cy, cx, i});
  }
  std::sort(filed_.begin(), filed_.end(), [](const Filed& a, const Filed& b) {
    return a.y != b.y ? a.y < b.y : a.x != b.x ? a.x < b.x : a.quad < b.quad;
  });
  for (std::size_t k = 0; k < filed_.size(); ++k) {
    const Filed& f = filed_[k];
    if (!rows_.empty() && rows_.back().y == f.y) {
      rows_.back().x1 = f.x;  // sorted: the row's last column
      rows_.back().end = k + 1;
    } else {
      rows_.push_back({f.y, f.x, f.x, k, k + 1});
    }
  }
}

bool QuadSet::holds(double x, double y) const {
  using pdf_manip::glyph_layout::quad_holds;
  for (const std::uint32_t i : wide_)
    if (quad_holds(quads_[i], x, y)) return true;
  const double cy = std::floor((y - y0_) / cell_);
  if (!(cy >= 0 && cy < kMaxCoord)) return false;
  const auto row = static_cast<std::int64_t>(cy);
  // A point on a cell's edge may belong to a quad filed beside it.
  auto r = std::lower_bound(rows_.begin(), rows_.end(), row - 1,
                            [](const Row& a, std::int64_t v) { return a.y < v; });
  // Most glyphs stand on lines with no match: their column is not needed.
  if (r == rows_.end() || r->y > row + 1) return false;
  const double cx = std::floor((x - x0_) / cell_);
  if (!(cx >= 0 && cx < kMaxCoord)) return false;
  const auto column = static_cast<std::int64_t>(cx);
  for (; r != rows_.end() && r->y <= row + 1; ++r) {
    if (column < r->x0 - 1 || column > r->x1 + 1) continue;
    auto f = std::lower_bound(filed_.begin() + static_cast<std::ptrdiff_t>(r->begin),
                              filed_.begin() + static_cast<std::ptrdiff_t>(r->end), column - 1,
                              [](const Filed& a, std::int64_t v) { return a.x < v; });
    for (const auto end = filed_.begin() + static_cast<std::ptrdiff_t>(r->end);
         f != end && f->x <= column + 1; ++f)
      if (quad_holds(quads_[f->quad], x, y)) return true;
  }
  return false;
}

}  // namespace pdf_redact::quads
