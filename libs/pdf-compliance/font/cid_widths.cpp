/*
 * Turns a /W array into sorted, disjoint CID intervals and answers width lookups from them. One
 * walk over the raw elements, looking up to two ahead, splits the array into range and list
 * entries and hands them to callbacks. For the width maps the callbacks feed a builder, which
 * keeps entries in written order and settles overlaps at the end, the later entry winning. A
 * separate search uses the same walk to find a listed CID that a set of bits lacks, without
 * building a map.
 */
#include "pdf-compliance/font/cid_widths.hpp"

#include <algorithm>
#include <map>

#include "pdf-compliance/font/cidset.hpp"

namespace pdf_compliance::check {

using pdf_syntax::Array;
using pdf_syntax::MaybeRef;
using pdf_syntax::Number;
using pdf_syntax::Object;

namespace {

constexpr uint64_t kCidSpace = uint64_t{1} << 32;

int32_t clamp_width(const Number& n) {
  return static_cast<int32_t>(std::clamp<int64_t>(n.as_i64(), INT32_MIN, INT32_MAX));
}

}  // namespace

// The clamp has to come before the cast, since converting an out-of-range double to uint32_t is
// undefined. A start of -5 gives 0, and 3.9 gives 3.
uint32_t w_start_cid(const Number& n) {
  double v = std::clamp(n.as_f64(), 0.0, 4294967295.0);
  return static_cast<uint32_t>(v);
}

std::optional<int32_t> CidWidthMap::width(uint32_t cid) const {
  // Pieces are sorted and disjoint, so only the last one starting at or before the CID can hold
  // it. With pieces 1-3 and 7-10, CID 5 lands on 1-3 and then fails the end test.
  auto it = std::upper_bound(pieces_.begin(), pieces_.end(), cid,
                             [](uint32_t c, const Piece& p) { return c < p.first; });
  if (it == pieces_.begin()) return std::nullopt;
  --it;
  if (cid > it->last) return std::nullopt;
  return width_at(*it, cid);
}

std::optional<uint32_t> CidWidthMap::min_cid() const {
  if (pieces_.empty()) return std::nullopt;
  return pieces_.front().first;
}

std::optional<uint32_t> CidWidthMap::max_cid() const {
  if (pieces_.empty()) return std::nullopt;
  return pieces_.back().last;
}

// A reversed range, such as 9 to 4, is dropped and covers nothing.
void CidWidthMap::Builder::add_range(uint32_t first, uint32_t last, int32_t width) {
  if (first <= last) entries_.push_back({first, last, width, false, 0});
}

void CidWidthMap::Builder::add_list(uint32_t first, std::vector<int32_t> widths) {
  if (widths.empty()) return;
  size_t skip = 0;
  if (widths.size() > kCidSpace) {  // earlier values are all overwritten
    skip = widths.size() - kCidSpace;
    first = static_cast<uint32_t>(first + skip);
  }
  const size_t base = widths_.size();
  widths_.insert(widths_.end(), widths.begin() + static_cast<ptrdiff_t>(skip), widths.end());
  const uint64_t n = widths.size() - skip;
  // A list of three widths starting at 4294967294 has head 2: one entry takes the last two CIDs, a
  // second takes CID 0 with its width at base + 2. As n is at most 2^32, the two never overlap.
  const uint64_t head = std::min<uint64_t>(n, kCidSpace - first);  // before the wrap
  entries_.push_back({first, static_cast<uint32_t>(first + head - 1), 0, true, base});
  if (head < n) entries_.push_back({0, static_cast<uint32_t>(n - head - 1), 0, true, base + head});
}

CidWidthMap CidWidthMap::Builder::build() && {
  CidWidthMap m;
  m.widths_ = std::move(widths_);
  // From the last entry back: each keeps only the CIDs no later entry gave.
  std::map<uint32_t, uint32_t> covered;  // first -> last, disjoint, merged
  // Example: range 1-10, then range 4-6. Going back, 4-6 is emitted whole; 1-10 then emits 1-3,
  // jumps to 7 and emits 7-10, and the covered set merges to 1-10.
  for (auto e = entries_.rbegin(); e != entries_.rend(); ++e) {
    auto emit = [&](uint64_t from, uint64_t to) {
      // The offset moves with the start, so a piece cut out of the middle of a list entry still
      // reads the width of its own first CID.
      Piece p{static_cast<uint32_t>(from), static_cast<uint32_t>(to), e->width, e->per_cid,
              e->offset + static_cast<size_t>(from - e->first)};
      m.pieces_.push_back(p);
    };
    // Kept in 64 bits: one past CID 2^32 - 1 would wrap to 0 in 32 bits and emit covered CIDs
    // again.
    uint64_t cur = e->first;
    auto it = covered.upper_bound(e->first);
    if (it != covered.begin()) {
      auto prev = std::prev(it);
      if (prev->second >= e->first) cur = uint64_t{prev->second} + 1;
    }
    for (; it != covered.end() && it->first <= e->last; ++it) {
      if (cur < it->first) emit(cur, it->first - 1);
      cur = std::max<uint64_t>(cur, uint64_t{it->second} + 1);
    }
    if (cur <= e->last) emit(cur, e->last);
    // Merge [first, last] into the covered set, with any neighbour it touches.
    uint64_t lo = e->first, hi = e->last;
    it = covered.upper_bound(e->first);
    if (it != covered.begin() && uint64_t{std::prev(it)->second} + 1 >= lo) --it;
    while (it != covered.end() && it->first <= hi + 1) {
      lo = std::min<uint64_t>(lo, it->first);
      hi = std::max<uint64_t>(hi, it->second);
      it = covered.erase(it);
    }
    covered.emplace(static_cast<uint32_t>(lo), static_cast<uint32_t>(hi));
  }
  std::sort(m.pieces_.begin(), m.pieces_.end(),
            [](const Piece& a, const Piece& b) { return a.first < b.first; });
  for (const Piece& p : m.pieces_) m.size_ += uint64_t{p.last} - p.first + 1;
  return m;
}

// Elements already buffered stay in place while more are appended to the deque, so the walk can
// hold the start element while it looks further ahead. A returned pointer is good only until
// advance drops that element.
const MaybeRef<Object>* RawElements::peek(size_t k) {
  while (ahead_.size() <= k && !ended_) {
    auto e = it_.next();
    if (!e) {
      ended_ = true;
      break;
    }
    ahead_.push_back(std::move(*e));
  }
  return k < ahead_.size() ? &ahead_[k] : nullptr;
}

void RawElements::advance(size_t n) {
  while (n-- > 0 && peek(0)) ahead_.pop_front();
}

const Number* RawElements::number(size_t k) {
  const auto* e = peek(k);
  const Object* o = e ? e->as_direct() : nullptr;
  return o ? o->as_number() : nullptr;
}

const Array* RawElements::array(size_t k) {
  const auto* e = peek(k);
  const Object* o = e ? e->as_direct() : nullptr;
  return o ? o->as_array() : nullptr;
}

namespace {

// The entries of /W as written, in order: a start number followed by a
// number is a range entry (three elements; `on_range(start, end, width)`,
// width null when the third is not a number), followed by an array a list
// entry (`on_list(start, widths)`, which returns false to stop the walk);
// anything else is stepped over. A start or a range end standing last ends
// the walk.
template <class Range, class List>
void walk_w_entries(const Array& w, Range on_range, List on_list) {
  // For [10 [500 600] 20 30 700] this reports list 10 with two widths, then range 20 to 30 with
  // width 700.
  RawElements el(w);
  while (el.peek(0)) {
    const Number* start = el.number(0);
    if (!start) {
      el.advance(1);
      continue;
    }
    if (!el.peek(1)) return;
    if (const Number* end = el.number(1)) {
      if (!el.peek(2)) return;
      on_range(*start, *end, el.number(2));
      el.advance(3);
      continue;
    }
    if (const Array* list = el.array(1))
      if (!on_list(*start, *list)) return;
    el.advance(2);
  }
}

}  // namespace

CidFontWidths read_cidfont_widths(const pdf_syntax::Dict& cidfont) {
  auto w = cidfont.get<Array>("W");
  if (!w) return {};
  return {parse_cidfont_w_array(*w, true), parse_cidfont_w_array(*w, false)};
}

CidWidthMap parse_cidfont_w_array(const Array& w, bool with_ranges) {
  CidWidthMap::Builder b;
  walk_w_entries(
      w,
      [&](const Number& start, const Number& end, const Number* width) {
        if (width && with_ranges)
          b.add_range(w_start_cid(start), w_start_cid(end), clamp_width(*width));
      },
      [&](const Number& start, const Array& list) {
        b.add_list(w_start_cid(start), list.collect<int32_t>());
        return true;
      });
  return std::move(b).build();
}

// The first such CID in written order, not the lowest. Entries are not merged, so a listed width
// counts even if a later entry replaces it.
std::optional<uint32_t> first_listed_cid_missing(const Array& w, std::span<const uint8_t> bits,
                                                 const std::function<bool(uint32_t)>& in_program) {
  std::optional<uint32_t> missing;
  walk_w_entries(
      w, [](const Number&, const Number&, const Number*) {},
      [&](const Number& start, const Array& list) {
        const uint32_t first = w_start_cid(start);
        auto it = list.iter<int32_t>();
        uint32_t k = 0;
        while (auto width = it.next()) {
          const uint32_t cid = first + k++;
          // CID 0 and zero widths are exempt, and in_program is called only for a CID that passes
          // the other tests.
          if (cid != 0 && *width != 0 && !cidset_has(bits, cid) && in_program(cid)) {
            missing = cid;
            return false;
          }
        }
        return true;
      });
  return missing;
}

}  // namespace pdf_compliance::check
