/*
 * Turns glyph names into Unicode text and back, using the static glyph list first and then the
 * spellings that carry a number in the name itself. The single-character lookup tries its sources
 * in a fixed order, and the string lookup falls back on it part by part for ligature names. The
 * reverse direction uses an index built from the list on first use. Nothing else is kept between
 * calls, and a name that fits no rule gives an empty result.
 */
#include "pdf-interpret/font/glyph_names.hpp"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "pdf-interpret/font/generated.hpp"
#include "support/log.hpp"

namespace pdf_interpret::font {

namespace {

// Surrogates (U+D800 to U+DFFF) are excluded because they are not characters on their own.
bool is_scalar(std::uint64_t v) { return v <= 0x10FFFF && !(v >= 0xD800 && v <= 0xDFFF); }

// An optional "+" and one or more digits of `base` that fit 32 bits.
std::optional<std::uint32_t> parse_number(std::string_view s, int base) {
  // from_chars accepts no leading plus, so one is removed here; a second one still fails.
  if (!s.empty() && s[0] == '+') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  std::uint32_t v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v, base);
  // Requiring the parse to end at the end of the text rejects "41x"; a number beyond 32 bits fails
  // through ec.
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return v;
}

}  // namespace

std::optional<char32_t> glyph_list_unicode(std::string_view name) {
  if (const auto* e = generated::find_glyph_name(name)) return e->text[0];
  return std::nullopt;
}

std::span<const std::string_view> unicode_to_glyph_names(char32_t c) {
  // Built once and never destroyed, so the spans handed out stay valid until the process ends,
  // even during static destruction.
  static const auto* const kReverse = [] {
    auto* m = new std::unordered_map<char32_t, std::vector<std::string_view>>();
    for (const auto& e : generated::glyph_names())
      if (e.len == 1) (*m)[e.text[0]].push_back(e.name());
    // The list is sorted by name, so a stable sort on length alone leaves names of equal length in
    // name order.
    for (auto& [_, names] : *m)
      std::stable_sort(names.begin(), names.end(),
                       [](std::string_view a, std::string_view b) { return a.size() < b.size(); });
    return m;
  }();
  if (auto it = kReverse->find(c); it != kReverse->end()) return it->second;
  return {};
}

std::optional<std::string_view> unicode_to_glyph_name(char32_t c) {
  auto names = unicode_to_glyph_names(c);
  if (names.empty()) return std::nullopt;
  return names.front();
}

std::optional<char32_t> unicode_from_name(std::string_view name) {
  std::string_view rest;
  // "uni" must be tested before the bare "u", which would try to read "ni0041" as hex. So
  // "uni0041" gives U+0041 and "u1F600" gives U+1F600, while "uni00410042" is read as one number
  // and is out of range.
  if (name.size() >= 3 && name.starts_with("uni"))
    rest = name.substr(3);
  else if (name.size() >= 2 && name[0] == 'u')
    rest = name.substr(1);
  else
    return std::nullopt;
  // from_chars would take a sign; only an explicit "+" prefix is allowed.
  if (!rest.empty() && rest[0] == '-') return std::nullopt;
  auto v = parse_number(rest, 16);
  if (!v || !is_scalar(*v)) return std::nullopt;
  return char32_t(*v);
}

std::optional<char32_t> zapf_dingbats_unicode(std::string_view name) {
  // At most three digits follow the "a", so n stays below 1000 and cannot overflow.
  if (name.size() < 2 || name.size() > 4 || name[0] != 'a') return std::nullopt;
  std::uint32_t n = 0;
  for (char c : name.substr(1)) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + static_cast<std::uint32_t>(c - '0');
  }
  if (n >= generated::ZAPF_DINGBATS_UNICODE.size() || !generated::ZAPF_DINGBATS_UNICODE[n])
    return std::nullopt;
  return generated::ZAPF_DINGBATS_UNICODE[n];
}

std::optional<char32_t> glyph_name_to_unicode(std::string_view name) {
  if (auto c = glyph_list_unicode(name)) return c;
  if (auto c = unicode_from_name(name)) return c;
  auto dot = name.find('.');
  // "A.sc" resolves through its base "A". A leading full stop, as in ".notdef", leaves no base to
  // try, and a name split here does not reach the decimal form below.
  if (dot != std::string_view::npos && dot != 0) {
    std::string_view base = name.substr(0, dot);
    if (auto c = glyph_list_unicode(base)) return c;
    if (auto c = unicode_from_name(base)) return c;
  } else if (name.size() >= 2 && name[0] == 'a') {
    std::string_view rest = name.substr(1);
    if (rest[0] != '-') {
      // "a65" gives U+0041; the control ranges 0 to 31 and 127 to 159 are refused.
      if (auto v = parse_number(rest, 10);
          v && is_scalar(*v) && *v >= 32 && !(*v >= 127 && *v <= 159))
        return char32_t(*v);
    }
  }
  TW_WARN("pdf_interpret::font", "failed to map glyph name {} to unicode", name);
  return std::nullopt;
}

std::optional<std::u32string> glyph_name_to_string(std::string_view name) {
  if (auto c = glyph_name_to_unicode(name)) return std::u32string(1, *c);
  // The suffix goes first, so "f_i.alt" is split as "f_i" and gives "fi".
  std::string_view base = name.substr(0, name.find('.'));
  if (base.find('_') == std::string_view::npos) return std::nullopt;
  std::u32string out;
  std::size_t start = 0;
  while (true) {
    std::size_t end = base.find('_', start);
    std::string_view part = base.substr(start, end == std::string_view::npos ? end : end - start);
    // One empty or unknown part, as in "f__i", rejects the whole name, so no partial text is
    // returned.
    if (part.empty()) return std::nullopt;
    auto c = glyph_name_to_unicode(part);
    if (!c) return std::nullopt;
    out.push_back(*c);
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return out;
}

std::string_view normalized_glyph_name(std::string_view name) {
  if (name == "nbspace" || name == "nonbreakingspace") return "space";
  if (name == "sfthyphen" || name == "softhyphen") return "hyphen";
  return name;
}

std::string_view strip_subset_prefix(std::string_view name) {
  auto plus = name.find('+');
  // Only the position of the first plus is tested, not the six characters: "ABCDEF+Arial" gives
  // "Arial", "ABC+Arial" stays whole.
  return plus == 6 ? name.substr(7) : name;
}

std::optional<std::uint32_t> glyph_num_string(std::string_view name) {
  if (name.size() < 2 || name[0] != 'g') return std::nullopt;
  std::string_view rest = name.substr(1);
  if (rest[0] == '-') return std::nullopt;
  return parse_number(rest, 10);
}

}  // namespace pdf_interpret::font
