/*
 * Answers code lookups on a CMap and builds, copies and measures one. Each lookup does a binary
 * search in one map's tables and, when that decides nothing, moves on along the `base` pointers.
 * The search needs every range table sorted by `start`, so a reader must finish with
 * PartitionedRanges::sort() and order `bf_ranges` itself before the first lookup. The bf tables
 * serve both lookups: they give text, and a single character from them can stand in for a CID.
 */
#include "pdf-font/cmap/cmap.hpp"

#include <algorithm>
#include <string_view>

namespace pdf_font::cmap {

namespace {

// The last range whose start is not above `code`, if it also reaches `code`.
// Of several ranges with the same start the last one read is the one tested.
template <class Range>
const Range* find_range(const std::vector<Range>& ranges, std::uint32_t code) {
  // The table must already be sorted by `start`. With ranges starting at 0x20 and 0x40, code 0x30
  // stops the search at 0x40, and the range before it is the sole candidate. A wider range that
  // starts earlier is not tried when the candidate ends too soon.
  auto it = std::upper_bound(ranges.begin(), ranges.end(), code,
                             [](std::uint32_t c, const Range& r) { return c < r.start; });
  if (it == ranges.begin()) return nullptr;
  const Range& r = *(it - 1);
  return r.end >= code ? &r : nullptr;
}

bool is_high_surrogate(std::uint16_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool is_low_surrogate(std::uint16_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

// Strict UTF-16 decoding into scalars; none on any unpaired surrogate.
std::optional<std::u32string> decode_utf16(std::span<const std::uint16_t> units) {
  std::u32string out;
  out.reserve(units.size());
  for (std::size_t i = 0; i < units.size(); ++i) {
    std::uint16_t u = units[i];
    if (is_high_surrogate(u)) {
      if (i + 1 >= units.size() || !is_low_surrogate(units[i + 1])) return std::nullopt;
      // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
      out.push_back(0x10000 + ((char32_t(u) - 0xD800) << 10) + (char32_t(units[i + 1]) - 0xDC00));
      // Steps over the low half just used; otherwise the next round would take it for an unpaired
      // surrogate and fail.
      ++i;
    } else if (is_low_surrogate(u)) {
      return std::nullopt;
    } else {
      out.push_back(u);
    }
  }
  return out;
}

// Keeps "no range covers the code" apart from "a range covers it but yields no text".
// lookup_bf_string stops on the second, while lookup_cid_code looks just at `value`.
struct BfHit {
  bool matched = false;
  std::optional<BfValue> value;
};

// The bf lookup of one map, without its base: a match decides even when it gives none.
BfHit lookup_bf_local(const CMap& map, std::uint32_t code) {
  const BfRange* r = find_range(map.bf_ranges, code);
  if (!r) return {};
  BfHit hit{true, std::nullopt};
  std::uint32_t offset = code - r->start;
  // An offset this large could not fit in the last unit anyway, and stopping here keeps the 32-bit
  // sum below from wrapping round to a small, valid-looking unit.
  if (offset >= 0x10000) return hit;
  // back() and view[0] below need at least one unit.
  if (r->dst.empty()) return hit;
  // Declared outside the branch because `view` may point into it until the end of the function.
  std::vector<std::uint16_t> units;
  std::span<const std::uint16_t> view = r->dst;
  if (offset != 0) {
    // With `dst` 0041 and `start` 0x20, code 0x25 has offset 5 and gives 0046. A carry out of the
    // last unit is not passed to the unit before it; the match then has no value.
    std::uint32_t last = std::uint32_t(r->dst.back()) + offset;
    if (last > 0xFFFF) return hit;
    units.assign(r->dst.begin(), r->dst.end());
    units.back() = static_cast<std::uint16_t>(last);
    view = units;
  }
  // First scalar alone decides Char; a lone low or unpaired high surrogate gives none.
  std::uint16_t first = view[0];
  std::size_t first_len = 1;
  if (is_low_surrogate(first)) return hit;
  if (is_high_surrogate(first)) {
    if (view.size() < 2 || !is_low_surrogate(view[1])) return hit;
    first_len = 2;
  }
  // The single scalar fills the whole destination, so the result is a Char. Longer destinations
  // become a String, and an unpaired surrogate anywhere in them leaves the match without a value.
  if (first_len == view.size()) {
    auto s = decode_utf16(view);
    if (s) hit.value = BfValue::make_char((*s)[0]);
    return hit;
  }
  auto s = decode_utf16(view);
  if (s) hit.value = BfValue::make_string(std::move(*s));
  return hit;
}

}  // namespace

void PartitionedRanges::push(std::uint8_t code_length, CidRange range) {
  if (code_length >= 1 && code_length <= 4) ranges[code_length - 1].push_back(range);
}

void PartitionedRanges::sort() {
  // The sort has to be stable: find_range picks the last of several ranges with equal starts,
  // which is the last one read only if reading order survives.
  const auto by_start = [](const CidRange& a, const CidRange& b) { return a.start < b.start; };
  // Most maps arrive in order; checking first spares the sort's buffer.
  for (auto& v : ranges)
    if (!std::is_sorted(v.begin(), v.end(), by_start))
      std::stable_sort(v.begin(), v.end(), by_start);
}

bool PartitionedRanges::empty() const {
  return std::all_of(ranges.begin(), ranges.end(), [](const auto& v) { return v.empty(); });
}

CidFamily CidFamily::from_registry_ordering(std::span<const std::uint8_t> registry,
                                            std::span<const std::uint8_t> ordering) {
  auto text = [](std::span<const std::uint8_t> b) {
    return std::string_view(reinterpret_cast<const char*>(b.data()), b.size());
  };
  // The comparison is exact, byte for byte. A recognised pair keeps just its kind; an unlisted
  // ordering under this registry falls through to Custom, which copies both byte strings.
  if (text(registry) == "Adobe") {
    std::string_view o = text(ordering);
    if (o == "Japan1") return {Kind::AdobeJapan1, {}, {}};
    if (o == "GB1") return {Kind::AdobeGB1, {}, {}};
    if (o == "CNS1") return {Kind::AdobeCNS1, {}, {}};
    if (o == "Korea1") return {Kind::AdobeKorea1, {}, {}};
    if (o == "Identity") return {Kind::AdobeIdentity, {}, {}};
  }
  return {Kind::Custom, {registry.begin(), registry.end()}, {ordering.begin(), ordering.end()}};
}

// Copying is deleted for CMap, so each member is copied by hand, and a new member must be added
// here too. The base is cloned recursively, so the copy shares nothing with the source.
CMap CMap::clone() const {
  CMap out;
  out.metadata = metadata;
  out.codespace_ranges = codespace_ranges;
  out.cid_ranges = cid_ranges;
  out.notdef_ranges = notdef_ranges;
  out.bf_ranges = bf_ranges;
  if (base) out.base = std::make_unique<CMap>(base->clone());
  return out;
}

CMap CMap::identity(WritingMode mode) {
  CMap m;
  std::string_view name = mode == WritingMode::Horizontal ? "Identity-H" : "Identity-V";
  m.metadata.name = std::vector<std::uint8_t>(name.begin(), name.end());
  m.metadata.character_collection =
      CharacterCollection{{CidFamily::Kind::AdobeIdentity, {}, {}}, 0};
  m.metadata.writing_mode = mode;
  // One range covers all two-byte codes with CID equal to code: 0x1234 gives 0 + 0x1234. Codes of
  // other lengths find nothing.
  m.cid_ranges.push(2, {0, 0xFFFF, 0});
  return m;
}

std::optional<std::uint32_t> CMap::lookup_cid_code(std::uint32_t code,
                                                   std::uint8_t code_length) const {
  // The length minus one indexes the four tables, so it must be checked before the loop.
  if (code_length < 1 || code_length > 4) return std::nullopt;
  // The chain is at most as long as the readers allow; walk it without recursion.
  for (const CMap* m = this; m; m = m->base.get()) {
    if (const CidRange* r = find_range(m->cid_ranges.ranges[code_length - 1], code)) {
      // Added in 64 bits so that a sum past 32 bits is seen, not wrapped. Such a match ends the
      // search with no result; neither the notdef ranges nor the base are tried.
      std::uint64_t cid = std::uint64_t(r->cid) + (code - r->start);
      if (cid > 0xFFFFFFFFu) return std::nullopt;
      return static_cast<std::uint32_t>(cid);
    }
    if (const CidRange* r = find_range(m->notdef_ranges.ranges[code_length - 1], code))
      return r->cid;
    // A bf range that gives a string or no value does not stop the walk here; the base is asked
    // next. The bf tables carry no code length, so `code_length` plays no part in this step.
    BfHit hit = lookup_bf_local(*m, code);
    if (hit.value && hit.value->kind == BfValue::Kind::Char) return hit.value->ch;
  }
  return std::nullopt;
}

std::optional<BfValue> CMap::lookup_bf_string(std::uint32_t code) const {
  for (const CMap* m = this; m; m = m->base.get()) {
    BfHit hit = lookup_bf_local(*m, code);
    // A covering range without a value also ends the walk, so it hides any mapping the base has
    // for the code.
    if (hit.matched) return std::move(hit.value);
  }
  return std::nullopt;
}

// An estimate from element counts: spare vector capacity, metadata bytes and destination units
// kept on the heap are left out, and at most 64 maps of the chain are counted.
std::size_t bytes_held(const CMap& cmap) {
  std::size_t n = 0;
  std::size_t depth = 0;
  for (const CMap* m = &cmap; m && depth < 64; m = m->base.get(), ++depth) {
    n += sizeof(*m) + m->bf_ranges.size() * sizeof(BfRange) +
         m->codespace_ranges.size() * sizeof(CodespaceRange);
    // The list holds pointers because a list of the tables themselves would copy them.
    for (const auto* ranges : {&m->cid_ranges, &m->notdef_ranges})
      for (const auto& r : ranges->ranges) n += r.size() * sizeof(CidRange);
  }
  return n;
}

std::size_t CMap::chain_length() const {
  std::size_t n = 0;
  for (const CMap* m = this; m; m = m->base.get()) ++n;
  return n;
}

}  // namespace pdf_font::cmap
