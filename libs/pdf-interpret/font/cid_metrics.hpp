// The per-CID tables of a CIDFont: horizontal widths (W), vertical metrics
// (W2) and the CID-to-glyph map (CIDToGIDMap).
#pragma once

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <map>
#include <optional>
#include <span>
#include <unordered_map>
#include <vector>

#include "pdf-interpret/warning.hpp"

namespace pdf_syntax {
class Dict;
}

namespace pdf_interpret::font {

// CID ranges with a value each, kept as disjoint intervals: a later range
// replaces what it overlaps. Memory grows with the number of ranges written,
// never with the CIDs they span.
template <class V>
class CidTable {
 public:
  void assign(std::uint32_t first, std::uint32_t last, const V& value);
  const V* find(std::uint32_t cid) const;
  bool empty() const { return rising_.empty() && segs_.empty(); }
  std::size_t intervals() const { return rising_.size() + segs_.size(); }
  void clear() {
    rising_.clear();
    segs_.clear();
  }

 private:
  struct Seg {
    std::uint32_t last;
    V value;
  };
  struct RisingSeg {
    std::uint32_t first, last;
    V value;
  };
  // Ranges written in rising order, as W arrays nearly always are, are kept
  // in a flat list; the first one out of order moves them into the map.
  std::vector<RisingSeg> rising_;
  std::map<std::uint32_t, Seg> segs_;  // by first CID
};

struct VerticalMetric {
  float w1y = 0, vx = 0, vy = 0;
  bool operator==(const VerticalMetric&) const = default;
};

// A range (cfirst clast ...) spanning more CIDs than this, or ending before it
// starts, is skipped with a warning.
inline constexpr std::uint64_t kMaxCidRange = 65536;

// Reading stops, with a warning, once a table holds this many intervals: far
// above the 65,536 glyphs a CIDFont can address, and a bound on memory.
inline constexpr std::size_t kMaxCidIntervals = 1u << 17;

// `W` and `W2` of a CIDFont dictionary; empty when missing or discarded.
CidTable<float> read_cid_widths(const pdf_syntax::Dict& cid_font);
CidTable<VerticalMetric> read_cid_vertical_metrics(const pdf_syntax::Dict& cid_font);

// Identity, or the two tables of a CIDToGIDMap stream.
struct CidToGidMap {
  bool identity = true;
  std::vector<std::uint16_t> cid_to_gid;                        // by CID, at most 65,536 entries
  std::unordered_map<std::uint16_t, std::uint16_t> gid_to_cid;  // the last CID listed wins

  // The glyph of a CID's low 16 bits.
  std::uint32_t glyph(std::uint32_t cid) const;
};

CidToGidMap read_cid_to_gid_map(const pdf_syntax::Dict& cid_font,
                                const interpret::WarningSink& sink);
// The tables of a decoded CIDToGIDMap: big-endian pairs, a final odd byte ignored.
CidToGidMap cid_to_gid_map_from_bytes(std::span<const std::uint8_t> bytes);

template <class V>
void CidTable<V>::assign(std::uint32_t first, std::uint32_t last, const V& value) {
  if (segs_.empty()) {
    if (rising_.empty() || first > rising_.back().last) {
      rising_.push_back({first, last, value});
      return;
    }
    for (const RisingSeg& r : rising_)
      segs_.emplace_hint(segs_.end(), r.first, Seg{r.last, r.value});
    rising_.clear();
    rising_.shrink_to_fit();
  }
  // Cut an interval that starts before `first` and reaches into the range.
  auto it = segs_.lower_bound(first);
  if (it != segs_.begin()) {
    auto prev = std::prev(it);
    if (prev->second.last >= first) {
      Seg tail = prev->second;
      prev->second.last = first - 1;
      if (tail.last > last) segs_.emplace(last + 1, Seg{tail.last, tail.value});
    }
  }
  // Drop or cut the intervals that start inside the range.
  it = segs_.lower_bound(first);
  while (it != segs_.end() && it->first <= last) {
    if (it->second.last > last) {
      Seg tail = it->second;
      it = segs_.erase(it);
      segs_.emplace(last + 1, tail);
      break;
    }
    it = segs_.erase(it);
  }
  segs_.insert_or_assign(first, Seg{last, value});
}

template <class V>
const V* CidTable<V>::find(std::uint32_t cid) const {
  if (segs_.empty()) {
    auto r = std::upper_bound(rising_.begin(), rising_.end(), cid,
                              [](std::uint32_t c, const RisingSeg& s) { return c < s.first; });
    if (r == rising_.begin()) return nullptr;
    --r;
    return cid <= r->last ? &r->value : nullptr;
  }
  auto it = segs_.upper_bound(cid);
  if (it == segs_.begin()) return nullptr;
  --it;
  return cid <= it->second.last ? &it->second.value : nullptr;
}

}  // namespace pdf_interpret::font
