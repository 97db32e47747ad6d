// The CMaps of composite fonts: which must be embedded, whether an embedded
// one agrees with its dictionary and builds only on predefined CMaps, and
// the 65535 limit on CID values in /W arrays and embedded CMaps.
#include <fmt/format.h>

#include <cmath>
#include <map>
#include <utility>

#include "pdf-compliance/core/run_context.hpp"
#include "pdf-compliance/core/text.hpp"
#include "pdf-compliance/font/checks.hpp"
#include "pdf-compliance/font/cmap_names.hpp"
#include "pdf-compliance/font/text_scanners.hpp"
#include "pdf-compliance/font/tokens.hpp"
#include "pdf-compliance/font/walker.hpp"

namespace pdf_compliance::check {

using pdf_syntax::Array;
using pdf_syntax::Dict;
using pdf_syntax::Name;
using pdf_syntax::Stream;

namespace {

constexpr uint64_t kCidLimit = 65535;

// Optional sign, then decimal digits only, within 64 bits.
std::optional<int64_t> parse_i64(std::string_view s) {
  bool negative = false;
  if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
    negative = s.front() == '-';
    s.remove_prefix(1);
  }
  if (s.empty()) return std::nullopt;
  uint64_t v = 0;
  const uint64_t limit = negative ? uint64_t{1} << 63 : (uint64_t{1} << 63) - 1;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    const uint64_t d = static_cast<uint64_t>(c - '0');
    if (v > (limit - d) / 10) return std::nullopt;
    v = v * 10 + d;
  }
  return negative ? static_cast<int64_t>(0 - v) : static_cast<int64_t>(v);
}

// The value of the first "/WMode <value> def" (or "WMode ...") of a CMap
// program; none when there is none or its value is not an integer.
std::optional<int64_t> program_wmode(std::string_view text) {
  WhiteSpaceSplit split(text);
  std::optional<std::string_view> a = split.next(), b = split.next(), c = split.next();
  for (; c; a = b, b = c, c = split.next())
    if ((*a == "/WMode" || *a == "WMode") && *c == "def") return parse_i64(*b);
  return std::nullopt;
}

// A PDF number as a CID value: through a 64-bit float, truncated toward zero,
// saturated; NaN is 0.
int64_t cid_value(const pdf_syntax::Number& n) {
  double v = n.as_f64();
  if (std::isnan(v)) return 0;
  if (v >= 9223372036854775807.0) return INT64_MAX;
  if (v <= -9223372036854775808.0) return INT64_MIN;
  return static_cast<int64_t>(v);
}

// The first decimal run after a ">" (white space between) worth more than
// 65535; runs beyond 64 bits are ignored.
std::optional<uint64_t> first_large_cmap_cid(std::string_view s) {
  auto digit = [](char c) { return c >= '0' && c <= '9'; };
  size_t i = 0;
  while (i + 1 < s.size()) {
    if (s[i] != '>') {
      ++i;
      continue;
    }
    size_t j = i + 1;
    while (j < s.size() && is_pdf_white(static_cast<uint8_t>(s[j]))) ++j;
    if (j == s.size()) break;
    if (!digit(s[j])) {
      i = j;
      continue;
    }
    uint64_t v = 0;
    bool overflow = false;
    for (; j < s.size() && digit(s[j]); ++j) {
      const uint64_t d = static_cast<uint64_t>(s[j] - '0');
      overflow = overflow || v > (UINT64_MAX - d) / 10;
      if (!overflow) v = v * 10 + d;
    }
    if (!overflow && v > kCidLimit) return v;
    i = j;
  }
  return std::nullopt;
}

// Scans whose result depends only on the bytes scanned, done once a run.
struct LimitMemo {
  using Key = std::pair<const uint8_t*, size_t>;
  std::map<Key, std::optional<int64_t>> widths;  // /W body
  std::map<Key, std::optional<uint64_t>> cmaps;  // CMap stream body
};

LimitMemo::Key key_of(std::span<const uint8_t> b) { return {b.data(), b.size()}; }

}  // namespace

void check_cmap_embedding(RunContext& run) {
  auto& issues = run.issues();
  const auto& xref = run.pdf().xref();
  for_each_font(run, [&](const FontVisit& v) {
    if (!name_is(v.font, "Subtype", "Type0")) return;
    if (auto name = v.font.get<Name>("Encoding")) {
      if (!is_predefined_cmap(name->bytes_text()))
        error(issues, "6.3.3.3",
              fmt::format("Type0 font {} uses non-standard CMap {} that must be embedded", v.name,
                          text::utf8_or(name->as_bytes())));
      return;
    }
    auto cmap = get_resolved<Stream>(v.font, "Encoding", xref);
    if (!cmap) return;
    const Dict& dict = cmap->dict();
    if (auto wmode = dict.get<int64_t>("WMode")) {
      if (DecodedBytes data = run.decode(*cmap)) {
        std::string_view text = text::view(*data);
        auto in_program = program_wmode(text::is_utf8(text) ? text : std::string_view());
        if (in_program && *in_program != *wmode)
          error(issues, "6.3.3.3",
                fmt::format("Font {} embedded CMap /WMode mismatch: dict={} stream={}", v.name,
                            *wmode, *in_program));
      }
    }
    if (auto base = dict.get<Name>("UseCMap"); base && !is_predefined_cmap(base->bytes_text()))
      error(issues, "6.3.3.3",
            fmt::format("Font {} CMap /UseCMap references non-standard CMap /{}", v.name,
                        text::utf8_or(base->as_bytes())));
    if (auto ref = dict.get_ref("UseCMap")) {
      auto base = xref.get<Stream>(ref->id());
      auto name = base ? base->dict().get<Name>("CMapName") : std::nullopt;
      if (name && !is_predefined_cmap(name->bytes_text()))
        error(issues, "6.3.3.3",
              fmt::format("Font {} CMap /UseCMap references non-standard CMap {}", v.name,
                          text::utf8_or(name->as_bytes())));
    }
  });
}

void check_cid_value_limit(RunContext& run) {
  auto& issues = run.issues();
  auto& memo = run.extension<LimitMemo>();
  for_each_font(run, [&](const FontVisit& v) {
    for (const Dict& d : v.descendants()) {
      // Keyed by the descendant's body: its /W is read once a run.
      auto [it, fresh] = memo.widths.try_emplace(key_of(d.data()));
      if (fresh) {
        auto w = d.get<Array>("W");
        auto el = w ? std::optional(w->flex_iter()) : std::nullopt;
        while (auto o = el ? el->next<pdf_syntax::Object>() : std::nullopt) {
          const auto* n = o->as_number();
          if (!n || cid_value(*n) <= static_cast<int64_t>(kCidLimit)) continue;
          it->second = cid_value(*n);
          break;
        }
      }
      if (it->second) {
        error_at(issues, "6.1.13",
                 fmt::format("CID value ({}) exceeded 65535 in font {}", *it->second, v.name),
                 v.location());
        return;
      }
    }
    auto cmap = run_get<Stream>(run, v.font, "Encoding");
    if (!cmap) return;
    auto [it, fresh] = memo.cmaps.try_emplace(key_of(cmap->raw_view()));
    if (fresh) {
      DecodedBytes data = run.decode(*cmap);
      std::string_view text = data ? text::view(*data) : std::string_view();
      if (text.size() >= 2 && text::is_utf8(text)) it->second = first_large_cmap_cid(text);
    }
    if (it->second)
      error_at(issues, "6.1.13",
               fmt::format("CMap CID value ({}) exceeds 65535 in font {}", *it->second, v.name),
               v.location());
  });
}

}  // namespace pdf_compliance::check
