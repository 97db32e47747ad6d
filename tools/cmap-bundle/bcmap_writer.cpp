/*
 * Turns a parsed text CMap into binary segments in two passes over the same plan. The planning
 * step sorts, checks and splits the ranges and files them into typed segments; the counting pass
 * tallies their gap and extent symbols, and the writing pass encodes them. Count all maps first,
 * build the tables once, then write each map: a symbol that was not counted has no code, and its
 * lookup throws. Both passes must therefore plan a map in exactly the same way.
 */
#include "bcmap_writer.hpp"

#include <algorithm>
#include <queue>
#include <string_view>

namespace cmap_bundle {

namespace {

// The extent symbol is end - start - 1 stored in one byte, so 2 codes give 0 and 257 codes give
// 255.
constexpr std::uint32_t kMaxSpanCodes = 257;  // a range covers 2 to 257 codes
constexpr std::size_t kMaxEntries = 0xFFFF;   // entry counts are 2 bytes
constexpr std::uint8_t kMaxCodeLength = 32;

struct Entry {
  std::uint32_t start = 0, end = 0;
  std::uint32_t cid = 0;           // CID segments
  std::vector<std::uint16_t> dst;  // bf segments
};

struct Segment {
  // Kinds 1 to 8 hold CIDs, odd for ranges and even for single codes; 9 to 14 use raw; 15 to 22
  // hold bf text.
  std::uint8_t kind = 0;
  std::vector<std::uint8_t> raw;  // payload of segments without coded entries
  std::vector<Entry> entries;     // CID and bf segments
};

void put_u16(std::vector<std::uint8_t>& o, std::uint32_t v) {
  o.push_back(std::uint8_t(v >> 8));
  o.push_back(std::uint8_t(v));
}
void put_u32(std::vector<std::uint8_t>& o, std::uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) o.push_back(std::uint8_t(v >> s));
}
void put_n(std::vector<std::uint8_t>& o, std::uint32_t v, std::uint8_t n) {
  for (int i = n - 1; i >= 0; --i) o.push_back(std::uint8_t(v >> (8 * i)));
}

// These kinds carry an extent per entry. Counting and writing both ask here, so their symbols stay
// in step.
bool is_range_kind(std::uint8_t k) {
  return (k <= 8 && k % 2 == 1) || k == 15 || k == 21 || k == 22;
}

// Sorted, disjoint, well-formed entries; the search semantics of overlapping or
// reversed ranges cannot be kept once ranges are split, so they are refused.
template <class T>
bool check_sorted(std::vector<T>& v, const char* what, std::string& error) {
  // After sorting, comparing neighbours is enough. Two entries with the same start count as
  // overlapping, as do 5-9 and 9-12, while 5-9 and 10-12 pass.
  std::stable_sort(v.begin(), v.end(), [](const T& a, const T& b) { return a.start < b.start; });
  for (std::size_t i = 0; i < v.size(); ++i) {
    if (v[i].start > v[i].end || (i > 0 && v[i].start <= v[i - 1].end)) {
      error = std::string("reversed or overlapping ") + what + " ranges";
      return false;
    }
  }
  return true;
}

// Splits into pieces of at most 257 codes; later pieces continue the first's CIDs or text.
bool split(const Entry& e, bool bf, std::vector<Entry>& out, std::string& error) {
  // The 64-bit counter keeps s from wrapping when the range ends near 0xFFFFFFFF. Codes 0-599
  // become 0-256, 257-513 and 514-599; codes 0-257 leave a last piece with a single code.
  for (std::uint64_t s = e.start; s <= e.end; s += kMaxSpanCodes) {
    Entry p = e;
    p.start = static_cast<std::uint32_t>(s);
    p.end = static_cast<std::uint32_t>(std::min<std::uint64_t>(e.end, s + kMaxSpanCodes - 1));
    std::uint32_t offset = p.start - e.start;
    if (bf) {
      // Only the last unit advances: 0x4E00 at offset 257 becomes 0x4F01. A piece whose first
      // value would pass 0xFFFF is refused, since there is no carry into the unit before.
      if (offset && std::uint32_t(p.dst.back()) + offset > 0xFFFF) {
        error = "bf range destination overflows";
        return false;
      }
      p.dst.back() = static_cast<std::uint16_t>(p.dst.back() + offset);
    } else {
      p.cid = e.cid + offset;
    }
    out.push_back(std::move(p));
  }
  return true;
}

// Files pieces into segments of the given kinds, starting a new segment where
// an entry's CID cannot be stored (a CID of 0 after the first entry).
void add_segments(std::vector<Segment>& segs, std::uint8_t kind, const std::vector<Entry>& list) {
  // Points into segs, whose push_back may move the elements, so it is set again after each push.
  Segment* cur = nullptr;
  for (const Entry& e : list) {
    bool fresh = !cur || cur->entries.size() >= kMaxEntries;
    // In CID kinds a stored 0 after the first entry means that the CIDs run on from the previous
    // entry. If codes 10-12 start at CID 5, a 0 next reads as CID 8, so a real CID 0 has to open a
    // new segment.
    if (!fresh && kind <= 8 && e.cid == 0) {
      const Entry& prev = cur->entries.back();
      if (prev.cid + (prev.end - prev.start + 1) != 0) fresh = true;
    }
    if (fresh) {
      segs.push_back({kind, {}, {}});
      cur = &segs.back();
    }
    cur->entries.push_back(e);
  }
}

bool plan(const TextCMap& m, std::vector<Segment>& segs, std::string& error) {
  auto raw_segment = [&](std::uint8_t kind, std::vector<std::uint8_t> raw) {
    segs.push_back({kind, std::move(raw), {}});
  };
  if (m.name) raw_segment(13, {m.name->begin(), m.name->end()});
  if (m.registry && m.ordering && m.supplement) {
    if (*m.supplement < 0 || *m.supplement > 0xFFFF) {
      error = "supplement out of range";
      return false;
    }
    std::vector<std::uint8_t> p(m.registry->begin(), m.registry->end());
    p.push_back(0);
    p.insert(p.end(), m.ordering->begin(), m.ordering->end());
    p.push_back(0);
    put_u16(p, static_cast<std::uint32_t>(*m.supplement));
    raw_segment(14, std::move(p));
  }
  if (m.wmode && (*m.wmode == 0 || *m.wmode == 1))
    raw_segment(11, {static_cast<std::uint8_t>(*m.wmode)});
  // The range count is a single byte, so 300 ranges give one segment of 255 and one of 45.
  for (std::size_t i = 0; i < m.codespace.size(); i += 255) {
    std::size_t n = std::min<std::size_t>(255, m.codespace.size() - i);
    std::vector<std::uint8_t> p{static_cast<std::uint8_t>(n)};
    for (std::size_t j = i; j < i + n; ++j) {
      const Codespace& c = m.codespace[j];
      p.push_back(c.bytes);
      put_n(p, c.low, c.bytes);
      put_n(p, c.high, c.bytes);
    }
    raw_segment(12, std::move(p));
  }
  if (m.usecmap) raw_segment(9, {m.usecmap->begin(), m.usecmap->end()});

  for (std::uint8_t len = 1; len <= 4; ++len) {
    auto notdef = m.notdef[len - 1];
    if (!check_sorted(notdef, "notdef", error)) return false;
    for (std::size_t i = 0; i < notdef.size(); i += kMaxEntries) {
      std::size_t n = std::min(kMaxEntries, notdef.size() - i);
      // Notdef ranges are written raw with full start and end codes, so they need no splitting and
      // add no symbols to the counts.
      std::vector<std::uint8_t> p{len};
      put_u16(p, static_cast<std::uint32_t>(n));
      for (std::size_t j = i; j < i + n; ++j) {
        if (notdef[j].cid > 0xFFFF) {
          error = "notdef CID above 65535";
          return false;
        }
        put_n(p, notdef[j].start, len);
        put_n(p, notdef[j].end, len);
        put_u16(p, notdef[j].cid);
      }
      raw_segment(10, std::move(p));
    }

    auto cids = m.cid[len - 1];
    if (!check_sorted(cids, "CID", error)) return false;
    std::vector<Entry> ranges, chars;
    for (const auto& c : cids) {
      std::vector<Entry> pieces;
      if (!split({c.start, c.end, c.cid, {}}, false, pieces, error)) return false;
      // A piece of one code cannot be a range, as its extent would be -1, so it joins the single
      // codes. Both lists stay ascending, which the gap calculation needs.
      for (auto& p : pieces) (p.start == p.end ? chars : ranges).push_back(std::move(p));
    }
    add_segments(segs, static_cast<std::uint8_t>(2 * len - 1), ranges);
    add_segments(segs, static_cast<std::uint8_t>(2 * len), chars);
  }

  auto bf = m.bf;
  if (!check_sorted(bf, "bf", error)) return false;
  std::map<std::uint8_t, std::vector<Entry>> by_kind;
  for (const auto& b : bf) {
    // An empty destination has no last unit to advance, and the unit count must fit in one byte.
    if (b.dst.empty() || b.dst.size() > 255) {
      error = "bf destination of unsupported length";
      return false;
    }
    std::vector<Entry> pieces;
    if (!split({b.start, b.end, 0, b.dst}, true, pieces, error)) return false;
    for (auto& p : pieces) {
      std::size_t n = p.dst.size();
      // Short destinations have their length in the kind: single codes with 1 to 4 units use 17 to
      // 20, ranges with 1 or 2 units use 21 or 22. Longer ones use 16 or 15 and store a unit count
      // per entry.
      std::uint8_t kind = p.start == p.end ? (n <= 4 ? std::uint8_t(16 + n) : std::uint8_t(16))
                                           : (n <= 2 ? std::uint8_t(20 + n) : std::uint8_t(15));
      by_kind[kind].push_back(std::move(p));
    }
  }
  for (auto& [kind, list] : by_kind) add_segments(segs, kind, list);
  return true;
}

// Gap of entry i from the previous entry's end (entries ascending and disjoint).
std::uint32_t gap_of(const std::vector<Entry>& v, std::size_t i) {
  // After 0x20-0x7E, an entry starting at 0xA0 has gap 0x21; adjacent entries have gap 0. Overlap
  // would make the subtraction wrap.
  return i == 0 ? v[0].start : v[i].start - v[i - 1].end - 1;
}

// Packs codes with the highest bit first. The codes 10 and 110 give the byte 0xB0, whose unused
// low bits stay zero.
class BitWriter {
 public:
  void put(const HuffmanCode::Entry& e) {
    for (int b = e.length - 1; b >= 0; --b) {
      if (n_ % 8 == 0) bytes.push_back(0);
      if ((e.bits >> b) & 1u) bytes.back() |= std::uint8_t(0x80 >> (n_ % 8));
      ++n_;
    }
  }
  std::vector<std::uint8_t> bytes;

 private:
  std::size_t n_ = 0;
};

// Huffman code lengths, limited to kMaxCodeLength by flattening the counts.
std::map<std::uint32_t, std::uint8_t> code_lengths(std::map<std::uint32_t, std::uint64_t> freq) {
  std::map<std::uint32_t, std::uint8_t> lengths;
  // A lone symbol would sit at the root with depth 0, so it gets a one-bit code. The caller must
  // not pass an empty map, as the heap would have no root.
  if (freq.size() == 1) {
    lengths[freq.begin()->first] = 1;
    return lengths;
  }
  while (true) {
    struct Node {
      std::uint64_t weight;
      int left, right;
      std::uint32_t symbol;
    };
    std::vector<Node> nodes;
    using Item = std::pair<std::uint64_t, int>;
    std::priority_queue<Item, std::vector<Item>, std::greater<>> heap;
    for (auto [sym, w] : freq) {
      nodes.push_back({w, -1, -1, sym});
      heap.push({w, int(nodes.size() - 1)});
    }
    while (heap.size() > 1) {
      auto [wa, a] = heap.top();
      heap.pop();
      auto [wb, b] = heap.top();
      heap.pop();
      nodes.push_back({wa + wb, a, b, 0});
      heap.push({wa + wb, int(nodes.size() - 1)});
    }
    std::uint8_t deepest = 0;
    lengths.clear();
    std::vector<std::pair<int, std::uint8_t>> stack{{heap.top().second, 0}};
    while (!stack.empty()) {
      auto [i, d] = stack.back();
      stack.pop_back();
      if (nodes[i].left < 0) {
        lengths[nodes[i].symbol] = d;
        deepest = std::max(deepest, d);
      } else {
        stack.push_back({nodes[i].left, std::uint8_t(d + 1)});
        stack.push_back({nodes[i].right, std::uint8_t(d + 1)});
      }
    }
    if (deepest <= kMaxCodeLength) return lengths;
    // Halving narrows the spread: 1000 and 1 become 501 and 1. Weights never reach 0 and settle at
    // 1 or 2, where the tree is nearly balanced, so the retries end.
    for (auto& [sym, w] : freq) w = w / 2 + 1;
  }
}

// Writes one table and fills `code` with the canonical codes the reader will assign.
bool emit_table(const std::map<std::uint32_t, std::uint64_t>& freq, int symbol_bytes,
                HuffmanCode& code, std::vector<std::uint8_t>& block, std::string& error) {
  code.codes.clear();
  if (freq.empty()) {
    put_u16(block, 0);
    block.push_back(0);
    return true;
  }
  if (freq.size() > 0xFFFF) {
    error = "too many distinct symbols for one table";
    return false;
  }
  auto lengths = code_lengths(freq);
  std::vector<std::pair<std::uint8_t, std::uint32_t>> order;  // (length, symbol)
  std::uint8_t max_len = 0;
  for (auto [sym, len] : lengths) {
    order.push_back({len, sym});
    max_len = std::max(max_len, len);
  }
  std::sort(order.begin(), order.end());
  std::vector<std::uint32_t> counts(max_len + 1, 0);
  for (auto& o : order) ++counts[o.first];
  put_u16(block, static_cast<std::uint32_t>(order.size()));
  block.push_back(max_len);
  for (std::uint8_t k = 1; k <= max_len; ++k) put_u16(block, counts[k]);
  // Lengths 1, 2 and 2 give the codes 0, 10 and 11. Codes follow from the lengths and the symbol
  // order alone, so the block holds just counts and symbols. 64 bits leave room for the shift
  // after a 32-bit code.
  std::uint64_t next = 0;
  std::size_t i = 0;
  for (std::uint8_t k = 1; k <= max_len; ++k) {
    for (std::uint32_t j = 0; j < counts[k]; ++j, ++i, ++next) {
      code.codes[order[i].second] = {k, static_cast<std::uint32_t>(next)};
      put_n(block, order[i].second, static_cast<std::uint8_t>(symbol_bytes));
    }
    next <<= 1;
  }
  return true;
}

}  // namespace

bool Writer::count(const TextCMap& m, SymbolCounts& counts, std::string& error) const {
  std::vector<Segment> segs;
  if (!plan(m, segs, error)) return false;
  for (const Segment& s : segs) {
    for (std::size_t i = 0; i < s.entries.size(); ++i) {
      ++counts.gaps[gap_of(s.entries, i)];
      if (is_range_kind(s.kind)) ++counts.extents[s.entries[i].end - s.entries[i].start - 1];
    }
  }
  return true;
}

bool Writer::build_tables(const SymbolCounts& counts, std::vector<std::uint8_t>& block,
                          std::string& error) {
  return emit_table(counts.gaps, 4, gaps_, block, error) &&
         emit_table(counts.extents, 1, extents_, block, error);
}

bool Writer::write(const TextCMap& m, std::vector<std::uint8_t>& out, std::string& error) const {
  std::vector<Segment> segs;
  if (!plan(m, segs, error)) return false;
  std::vector<std::uint8_t> body;
  for (const Segment& s : segs) {
    std::vector<std::uint8_t> p = s.raw;
    // Coded layout: entry count, gap bits, extent bits for ranges, then the CIDs or text. Each bit
    // stream is preceded by its byte length, because padding hides where its last code ends.
    if (s.kind <= 8 || s.kind >= 15) {
      const auto& e = s.entries;
      put_u16(p, static_cast<std::uint32_t>(e.size()));
      BitWriter gaps, extents;
      for (std::size_t i = 0; i < e.size(); ++i) {
        gaps.put(gaps_.codes.at(gap_of(e, i)));
        if (is_range_kind(s.kind)) extents.put(extents_.codes.at(e[i].end - e[i].start - 1));
      }
      put_u32(p, static_cast<std::uint32_t>(gaps.bytes.size()));
      p.insert(p.end(), gaps.bytes.begin(), gaps.bytes.end());
      if (is_range_kind(s.kind)) {
        put_u32(p, static_cast<std::uint32_t>(extents.bytes.size()));
        p.insert(p.end(), extents.bytes.begin(), extents.bytes.end());
      }
      for (std::size_t i = 0; i < e.size(); ++i) {
        if (s.kind <= 8) {
          std::uint32_t stored = e[i].cid;
          // Codes 10-12 at CID 5 followed by an entry at CID 8 store 0. Only the CIDs are
          // compared, so the codes may have a gap between them.
          if (i > 0 && e[i - 1].cid + (e[i - 1].end - e[i - 1].start + 1) == e[i].cid) stored = 0;
          if (stored > 0xFFFF) {
            error = "CID above 65535";
            return false;
          }
          put_u16(p, stored);
        } else {
          if (s.kind == 15 || s.kind == 16) p.push_back(static_cast<std::uint8_t>(e[i].dst.size()));
          for (std::uint16_t u : e[i].dst) put_u16(p, u);
        }
      }
    }
    body.push_back(s.kind);
    put_u32(body, static_cast<std::uint32_t>(p.size() + 5));
    body.insert(body.end(), p.begin(), p.end());
  }
  out.clear();
  for (char c : std::string_view("bcmap")) out.push_back(static_cast<std::uint8_t>(c));
  out.push_back(1);
  // The total covers the 10 header bytes too: 5 for the tag, 1 after it and 4 for this length.
  put_u32(out, static_cast<std::uint32_t>(body.size() + 10));
  out.insert(out.end(), body.begin(), body.end());
  return true;
}

}  // namespace cmap_bundle
