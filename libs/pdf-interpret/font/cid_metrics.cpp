#include "pdf-interpret/font/cid_metrics.hpp"

#include <array>

#include "pdf-interpret/stream_decode.hpp"
#include "pdf-syntax/object/array.hpp"
#include "pdf-syntax/object/dict.hpp"
#include "pdf-syntax/object/name.hpp"
#include "pdf-syntax/object/number.hpp"
#include "pdf-syntax/object/object.hpp"
#include "pdf-syntax/object/stream.hpp"
#include "pdf-syntax/trivia.hpp"
#include "support/log.hpp"

namespace pdf_interpret::font {

namespace {

constexpr const char* kTarget = "pdf_interpret::font::cid";
constexpr std::uint32_t kLastCid = 0xFFFFFFFFu;

std::optional<std::uint32_t> cid_of(const pdf_syntax::Number* n) {
  if (!n) return std::nullopt;
  std::int64_t v = n->as_i64();
  if (v < 0 || v > std::int64_t(kLastCid)) return std::nullopt;
  return std::uint32_t(v);
}

// The elements of W or W2 as the group reader takes them, from the general
// object reader: references resolved, anything else that is not a number or
// an array ends a group as its type decides.
struct ObjectElements {
  pdf_syntax::ResolvedArrayIter<pdf_syntax::Object> it;
  std::optional<pdf_syntax::Object> next() { return it.next(); }
  static const pdf_syntax::Number* number(const pdf_syntax::Object& o) { return o.as_number(); }
  static std::optional<ObjectElements> inner(const pdf_syntax::Object& o) {
    const auto* a = o.as_array();
    if (!a) return std::nullopt;
    return ObjectElements{a->iter<pdf_syntax::Object>()};
  }
};

// A W or W2 array as nearly every file writes it: numbers and one level of
// brackets, nothing else. Read in place: the general reader finds each inner
// array's end before reading it and tries every number as the start of a
// reference, reading the numbers three times over.
bool is_plain(pdf_syntax::Bytes data) {
  pdf_syntax::Reader r(data);
  bool inside = false;
  while (true) {
    r.skip_white_spaces();
    if (r.at_end()) return !inside;
    const std::uint8_t b = r.cur();
    if (b == '[' || b == ']') {
      if ((b == '[') == inside) return false;
      inside = !inside;
      r.advance(1);
      continue;
    }
    // A sign, digits and at most one point, ended by white space or a bracket.
    std::size_t i = r.offset;
    if (b == '+' || b == '-') ++i;
    std::size_t digits = 0, points = 0;
    for (; i < data.size(); ++i) {
      if (pdf_syntax::is_digit(data[i]))
        ++digits;
      else if (data[i] == '.' && points == 0)
        ++points;
      else
        break;
    }
    if (digits == 0) return false;
    if (i < data.size() && !pdf_syntax::is_white_space(data[i]) && data[i] != '[' && data[i] != ']')
      return false;
    auto n = pdf_syntax::read_number(r);
    if (!n || r.offset != i) return false;
  }
}

// The elements of an array is_plain accepted.
struct PlainElements {
  pdf_syntax::Reader r;
  struct Element {
    pdf_syntax::Number number = pdf_syntax::Number::integer(0);
    std::optional<pdf_syntax::Bytes> inner;  // an inner array's bytes
  };
  std::optional<Element> next() {
    r.skip_white_spaces();
    if (r.at_end()) return std::nullopt;
    if (r.cur() == '[') {
      const std::size_t open = r.offset + 1;
      while (r.cur() != ']') r.advance(1);
      r.advance(1);
      return Element{pdf_syntax::Number::integer(0), r.range(open, r.offset - 1)};
    }
    return Element{*pdf_syntax::read_number(r), std::nullopt};
  }
  static const pdf_syntax::Number* number(const Element& e) {
    return e.inner ? nullptr : &e.number;
  }
  static std::optional<PlainElements> inner(const Element& e) {
    if (!e.inner) return std::nullopt;
    return PlainElements{pdf_syntax::Reader(*e.inner)};
  }
};

// Reads the groups of W (N = 1) or W2 (N = 3): "c [v ...]" and
// "cfirst clast v". Gives nothing when the table is to be discarded.
template <std::size_t N, class V, class Elements, class Make>
std::optional<CidTable<V>> read_groups(Elements it, const char* key, Make make) {
  auto as_float = [](const auto& e) -> std::optional<float> {
    if (!e) return std::nullopt;
    const auto* n = Elements::number(*e);
    if (!n) return std::nullopt;
    return n->as_f32();
  };
  CidTable<V> table;
  while (true) {
    if (table.intervals() >= kMaxCidIntervals) {
      TW_WARN(kTarget, "{} holds more than {} entries; the rest is ignored", key, kMaxCidIntervals);
      break;
    }
    auto first_obj = it.next();
    if (!first_obj) break;
    auto first = cid_of(Elements::number(*first_obj));
    if (!first) break;
    auto second = it.next();
    if (!second) break;
    if (auto values = Elements::inner(*second)) {
      std::uint64_t cid = *first;
      bool done = false;
      while (!done) {
        std::array<float, N> v{};
        for (std::size_t i = 0; i < N; ++i) {
          auto x = as_float(values->next());
          if (!x) {
            // A group ends where a value set would start; a set cut short
            // spoils the whole table.
            if (i == 0) {
              done = true;
              break;
            }
            return std::nullopt;
          }
          v[i] = *x;
        }
        if (done || table.intervals() >= kMaxCidIntervals) break;
        if (cid >= kLastCid) return std::nullopt;
        table.assign(std::uint32_t(cid), std::uint32_t(cid), make(v));
        ++cid;
      }
      continue;
    }
    auto last = cid_of(Elements::number(*second));
    if (!last) break;
    std::array<float, N> v{};
    bool complete = true;
    for (std::size_t i = 0; i < N && complete; ++i) {
      auto x = as_float(it.next());
      if (!x)
        complete = false;
      else
        v[i] = *x;
    }
    if (!complete) break;
    if (*last < *first || std::uint64_t(*last) - *first + 1 > kMaxCidRange) {
      TW_WARN(kTarget, "skipping the {} range {} to {}", key, *first, *last);
      continue;
    }
    table.assign(*first, *last, make(v));
  }
  return table;
}

template <std::size_t N, class V, class Make>
std::optional<CidTable<V>> read_groups(const pdf_syntax::Array& array, const char* key, Make make) {
  if (is_plain(array.data()))
    return read_groups<N, V>(PlainElements{pdf_syntax::Reader(array.data())}, key, make);
  return read_groups<N, V>(ObjectElements{array.iter<pdf_syntax::Object>()}, key, make);
}

}  // namespace

CidTable<float> read_cid_widths(const pdf_syntax::Dict& cid_font) {
  auto w = cid_font.get<pdf_syntax::Array>("W");
  if (!w) return {};
  auto t = read_groups<1, float>(*w, "W", [](const std::array<float, 1>& v) { return v[0]; });
  return t ? std::move(*t) : CidTable<float>{};
}

CidTable<VerticalMetric> read_cid_vertical_metrics(const pdf_syntax::Dict& cid_font) {
  auto w2 = cid_font.get<pdf_syntax::Array>("W2");
  if (!w2) return {};
  auto t = read_groups<3, VerticalMetric>(*w2, "W2", [](const std::array<float, 3>& v) {
    return VerticalMetric{v[0], v[1], v[2]};
  });
  return t ? std::move(*t) : CidTable<VerticalMetric>{};
}

std::uint32_t CidToGidMap::glyph(std::uint32_t cid) const {
  const std::uint32_t low = cid & 0xFFFF;
  if (identity) return low;
  return low < cid_to_gid.size() ? cid_to_gid[low] : 0;
}

CidToGidMap cid_to_gid_map_from_bytes(std::span<const std::uint8_t> bytes) {
  CidToGidMap m;
  m.identity = false;
  // CIDs here are 16-bit: pairs past the 65,536th have no CID to serve.
  const std::size_t pairs = std::min<std::size_t>(bytes.size() / 2, 0x10000);
  m.cid_to_gid.resize(pairs);
  for (std::size_t cid = 0; cid < pairs; ++cid) {
    const auto gid = std::uint16_t((bytes[2 * cid] << 8) | bytes[2 * cid + 1]);
    m.cid_to_gid[cid] = gid;
    m.gid_to_cid[gid] = std::uint16_t(cid);
  }
  return m;
}

CidToGidMap read_cid_to_gid_map(const pdf_syntax::Dict& cid_font,
                                const interpret::WarningSink& sink) {
  if (cid_font.get<pdf_syntax::Name>("CIDToGIDMap")) return {};
  auto stream = cid_font.get<pdf_syntax::Stream>("CIDToGIDMap");
  if (!stream) return {};
  auto data = decode_or_warn(*stream, sink);
  if (!data) return {};
  return cid_to_gid_map_from_bytes(*data);
}

}  // namespace pdf_interpret::font
