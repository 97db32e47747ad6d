// CIDFont /W arrays: the width map they describe, held as intervals so that a
// range entry naming 2^32 CIDs costs one record, and the walk over their
// elements as written.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

#include "pdf-syntax/object/object.hpp"

namespace pdf_compliance::check {

// CID -> width (thousandths of a text-space unit) as /W gives it; a later
// entry for a CID replaces an earlier one.
class CidWidthMap {
 public:
  // A run of CIDs [first, last] whose widths are either one value or
  // consecutive values of the map's width list from `offset` on.
  struct Piece {
    uint32_t first = 0, last = 0;
    int32_t width = 0;  // when !per_cid
    bool per_cid = false;
    size_t offset = 0;  // when per_cid: the width of `first`
  };

  std::optional<int32_t> width(uint32_t cid) const;
  // Distinct CIDs (up to 2^32).
  uint64_t size() const { return size_; }
  bool empty() const { return pieces_.empty(); }
  std::optional<uint32_t> min_cid() const;
  std::optional<uint32_t> max_cid() const;
  // Disjoint, in ascending CID order.
  const std::vector<Piece>& pieces() const { return pieces_; }
  int32_t width_at(const Piece& p, uint32_t cid) const {
    return p.per_cid ? widths_[p.offset + (cid - p.first)] : p.width;
  }

  // Builds the map from entries in /W order (later ones win).
  class Builder {
   public:
    void add_range(uint32_t first, uint32_t last, int32_t width);
    // Widths for first, first + 1, ... (wrapping past 2^32 - 1).
    void add_list(uint32_t first, std::vector<int32_t> widths);
    CidWidthMap build() &&;

   private:
    struct Entry {
      uint32_t first, last;
      int32_t width;
      bool per_cid;
      size_t offset;
    };
    std::vector<Entry> entries_;
    std::vector<int32_t> widths_;
  };

 private:
  std::vector<Piece> pieces_;
  std::vector<int32_t> widths_;
  uint64_t size_ = 0;
};

// Reads /W: list entries "c [w1 ... wn]" always, range entries "c1 c2 w" when
// `with_ranges`. Elements are taken as written (a reference is neither a
// number nor an array); malformed entries are skipped, and a start or range
// end standing last ends the reading.
CidWidthMap parse_cidfont_w_array(const pdf_syntax::Array& w, bool with_ranges);

// A CIDFont's /W read both ways: `all` with its ranges (which CIDs /W
// covers), `listed` with its list entries only.
struct CidFontWidths {
  CidWidthMap all;
  CidWidthMap listed;
};
CidFontWidths read_cidfont_widths(const pdf_syntax::Dict& cidfont);

// Calls `f(cid, width)` for each non-zero listed width of a CID up to 0xFFFF,
// in order, until it returns true; says whether it did.
template <typename F>
bool any_listed_width(const CidWidthMap& listed, F&& f) {
  for (const CidWidthMap::Piece& p : listed.pieces())
    for (uint64_t cid = p.first; cid <= p.last && cid <= 0xFFFF; ++cid) {
      const int32_t w = listed.width_at(p, static_cast<uint32_t>(cid));
      if (w != 0 && f(cid, w)) return true;
    }
  return false;
}

// A /W start as a CID: clamped to 0 .. 2^32 - 1, fraction dropped.
uint32_t w_start_cid(const pdf_syntax::Number& n);

// The elements of an array as written (references unresolved), read one at a
// time with a short look-ahead, up to the first that does not parse.
class RawElements {
 public:
  explicit RawElements(const pdf_syntax::Array& a) : it_(a.raw_iter()) {}
  // Element `k` places ahead (0: the current one); null past the end.
  const pdf_syntax::MaybeRef<pdf_syntax::Object>* peek(size_t k);
  void advance(size_t n);
  // The current element as a direct number or array; null otherwise.
  const pdf_syntax::Number* number(size_t k);
  const pdf_syntax::Array* array(size_t k);

 private:
  pdf_syntax::ArrayIter it_;
  std::deque<pdf_syntax::MaybeRef<pdf_syntax::Object>> ahead_;
  bool ended_ = false;
};

}  // namespace pdf_compliance::check
