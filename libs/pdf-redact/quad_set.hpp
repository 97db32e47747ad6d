// The quads of matched characters, found by point in about constant time:
// every glyph of a page is tested against them, and a long match on a long
// line has as many quads as the line has glyphs.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "pdf-manip/glyph_layout.hpp"

namespace pdf_redact::quads {

using pdf_manip::glyph_layout::Quad;

class QuadSet {
 public:
  QuadSet() = default;
  explicit QuadSet(std::span<const Quad> quads);

  bool empty() const { return quads_.empty(); }
  // One of the quads holds the point.
  bool holds(double x, double y) const;

 private:
  std::vector<Quad> quads_;
  double x0_ = 0, y0_ = 0, cell_ = 1;
  std::vector<std::uint32_t> wide_;  // quads over too many cells: always tried
  // The quads filed under each cell, sorted by cell row, then column.
  struct Filed {
    std::int32_t y, x;
    std::uint32_t quad;
  };
  std::vector<Filed> filed_;
  // Cell rows holding any quad, sorted, with the cell columns they span and
  // their run of filed_: most glyphs of a page stand away from every match
  // and are passed over here.
  struct Row {
    std::int64_t y, x0, x1;
    std::size_t begin, end;
  };
  std::vector<Row> rows_;
};

}  // namespace pdf_redact::quads
