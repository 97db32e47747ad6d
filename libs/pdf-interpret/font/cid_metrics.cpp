#include "pdf-interpret/font/cid_metrics.hpp"

#include <array>

#include "pdf-interpret/stream_decode.hpp"
#include "pdf-syntax/object/array.hpp"
#include "pdf-syntax/object/dict.hpp"
#include "pdf-syntax/object/name.hpp"
#include "pdf-syntax/object/number.hpp"
#include "pdf-syntax/object/object.hpp"
#include "pdf-syntax/object/stream.hpp"
#include "support/log.hpp"

namespace pdf_interpret::font {

namespace {

constexpr const char* kTarget = "pdf_interpret::font::cid";
constexpr std::uint32_t kLastCid = 0xFFFFFFFFu;

std::optional<std::uint32_t> as_cid(const pdf_syntax::Object& o) {
  const auto* n = o.as_number();
  if (!n) return std::nullopt;
  std::int64_t v = n->as_i64();
  if (v < 0 || v > std::int64_t(kLastCid)) return std::nullopt;
  return std::uint32_t(v);
}

std::optional<float> as_float(const std::optional<pdf_syntax::Object>& o) {
  if (!o) return std::nullopt;
  const auto* n = o->as_number();
  if (!n) return std::nullopt;
  return n->as_f32();
}

// Reads the groups of W (N = 1) or W2 (N = 3): "c [v ...]" and
// "cfirst clast v". Gives nothing when the table is to be discarded.
template <std::size_t N, class V, class Make>
std::optional<CidTable<V>> read_groups(const pdf_syntax::Array& array, const char* key, Make make) {
  CidTable<V> table;
  auto it = array.iter<pdf_syntax::Object>();
  while (true) {
    if (table.intervals() >= kMaxCidIntervals) {
      TW_WARN(kTarget, "{} holds more than {} entries; the rest is ignored", key, kMaxCidIntervals);
      break;
    }
    auto first_obj = it.next();
    if (!first_obj) break;
    auto first = as_cid(*first_obj);
    if (!first) break;
    auto second = it.next();
    if (!second) break;
    if (const auto* inner = second->as_array()) {
      auto values = inner->iter<pdf_syntax::Object>();
      std::uint64_t cid = *first;
      bool done = false;
      while (!done) {
        std::array<float, N> v{};
        for (std::size_t i = 0; i < N; ++i) {
          auto x = as_float(values.next());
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
    auto last = as_cid(*second);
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
