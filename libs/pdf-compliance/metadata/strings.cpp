/*
 * Decodes information-dictionary strings, searches the raw file for dictionary keys, and compares
 * or tests dates and values taken from XMP. The raw search goes from the trailer to the object it
 * references, then to the key and its value, reading a few tokens at each stop. The two namespaces
 * decode differently: `check` rejects broken UTF-16 and recognises UTF-8, while `xmp` returns text
 * for any input. Apart from the issue list that the date comparison appends to, the functions keep
 * no state and work on their arguments alone.
 */
#include "pdf-compliance/metadata/strings.hpp"

#include <fmt/format.h>

#include <limits>

#include "pdf-compliance/core/bytes.hpp"
#include "pdf-compliance/core/text.hpp"
#include "pdf-compliance/metadata/xmp_text.hpp"
#include "pdf-syntax/trivia.hpp"
#include "support/utf8.hpp"

namespace pdf_compliance {

namespace {

bool starts_with_bom(std::span<const uint8_t> b) {
  return b.size() >= 2 && b[0] == 0xFE && b[1] == 0xFF;
}

// UTF-16BE units after the mark; `unpaired` tells whether a surrogate had no
// partner (each such unit gives U+FFFD).
std::string utf16be(std::span<const uint8_t> b, bool& unpaired) {
  std::string out;
  unpaired = false;
  size_t n = b.size() / 2;
  auto unit = [&](size_t i) { return char32_t(b[2 * i]) << 8 | b[2 * i + 1]; };
  for (size_t i = 0; i < n; ++i) {
    char32_t u = unit(i);
    // A high surrogate and the low one after it form one code point: D83D DE00 gives 0x10000 +
    // 0xF400 + 0x200 = U+1F600. The extra increment then skips the second unit.
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < n && unit(i + 1) >= 0xDC00 && unit(i + 1) <= 0xDFFF) {
      support::append_utf8(out, 0x10000 + ((u - 0xD800) << 10) + (unit(i + 1) - 0xDC00));
      ++i;
    } else if (u >= 0xD800 && u <= 0xDFFF) {
      unpaired = true;
      support::append_utf8(out, 0xFFFD);
    } else {
      support::append_utf8(out, u);
    }
  }
  return out;
}

std::string latin1(std::span<const uint8_t> b) {
  std::string out;
  out.reserve(b.size());
  for (uint8_t c : b) support::append_utf8(out, c);
  return out;
}

// Bytes of Unicode White_Space at the start of `s`.
size_t leading_space(std::string_view s) {
  std::string_view t = text::trim(s);
  // When only white space is left, the whole length is returned instead of relying on where the
  // empty view points.
  return t.empty() ? s.size() : size_t(t.data() - s.data());
}

}  // namespace

namespace check {

std::optional<uint64_t> parse_unsigned_decimal(std::string_view s, uint64_t max) {
  if (!s.empty() && s[0] == '+') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  uint64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + uint64_t(c - '0');
    // Testing after each digit keeps the next multiplication from overflowing, provided `max` is
    // well below the 64-bit limit, as with the 32-bit and smaller bounds used here.
    if (v > max) return std::nullopt;
  }
  return v;
}

std::optional<std::string> decode_pdf_info_string(std::span<const uint8_t> bytes) {
  if (starts_with_bom(bytes)) {
    bool unpaired = false;
    std::string out = utf16be(bytes.subspan(2), unpaired);
    if (unpaired) return std::nullopt;
    return out;
  }
  // A lone byte E9 is not valid UTF-8 and falls through to become U+00E9, while plain ASCII is
  // returned here unchanged.
  if (text::is_utf8(bytes)) return std::string(text::view(bytes));
  return latin1(bytes);
}

namespace {

// Up to three white-space separated tokens at the start of `rest`.
size_t leading_tokens(std::string_view rest, std::string_view (&tokens)[3]) {
  // Entries of `tokens` beyond the returned count are left as they were, so callers must check the
  // count before reading them.
  size_t count = 0;
  while (count < 3) {
    rest.remove_prefix(leading_space(rest));
    if (rest.empty()) break;
    size_t end = 0;
    while (end < rest.size() && leading_space(rest.substr(end)) == 0) ++end;
    tokens[count++] = rest.substr(0, end);
    rest.remove_prefix(end);
  }
  return count;
}

// The text after `at`, up to `length` bytes, as tokens; none when it is not
// UTF-8.
size_t tokens_after(std::span<const uint8_t> file, size_t at, size_t length,
                    std::string_view (&tokens)[3]) {
  auto after = bytes::window_after(file, at, length);
  std::string_view rest = bytes::text(file.subspan(after.from, after.to - after.from));
  if (!text::is_utf8(rest)) rest = {};
  return leading_tokens(rest, tokens);
}

// "N G R" as object and generation numbers.
std::optional<std::pair<uint32_t, uint32_t>> reference(const std::string_view (&tokens)[3],
                                                       size_t count) {
  // The R may be followed directly by a delimiter, since tokens are split at white space only:
  // "R/Author" and "R>>" pass, "Rx" does not.
  if (count < 3 || !tokens[2].starts_with('R') ||
      (tokens[2].size() > 1 && !pdf_syntax::is_white_or_delim(uint8_t(tokens[2][1]))))
    return std::nullopt;
  auto num = check::parse_unsigned_decimal(tokens[0], std::numeric_limits<uint32_t>::max());
  auto gen = check::parse_unsigned_decimal(tokens[1], std::numeric_limits<uint32_t>::max());
  if (!num || !gen) return std::nullopt;
  return std::pair{*num, *gen};
}

// The body of object "N G obj" found by raw search, up to its first
// "endobj" or "stream"; none when the file holds no such header.
std::optional<bytes::Span> raw_object(std::span<const uint8_t> file, uint32_t num, uint32_t gen) {
  // Only where the object header starts a token, so "112 0 obj" does not
  // answer for object 12.
  const std::string header = fmt::format("{} {} obj", num, gen);
  size_t at = 0;
  while ((at = bytes::find(file, header, at)) != bytes::npos) {
    if (at == 0 || pdf_syntax::is_white_or_delim(file[at - 1])) break;
    ++at;
  }
  if (at == bytes::npos) return std::nullopt;
  auto object = bytes::window_after(file, at, 2000);
  // npos is larger than any offset, so the minimum picks whichever keyword was found, or the
  // earlier of the two. With neither, the body is capped at 1000 bytes.
  size_t end = std::min(bytes::find(file, "endobj", object.from, object.to),
                        bytes::find(file, "stream", object.from, object.to));
  if (end == bytes::npos) end = std::min(object.to, object.from + 1000);
  return bytes::Span{at + header.size(), end};
}

}  // namespace

// Any step that fails means the key counts as absent, so a caller cannot tell a missing key from a
// file whose trailer or object could not be followed.
bool raw_info_has_key(std::span<const uint8_t> file, std::string_view key) {
  size_t trailer = bytes::rfind(file, "trailer");
  if (trailer == bytes::npos) return false;
  auto window = bytes::window_after(file, trailer, 2000);
  size_t info = bytes::find(file, "/Info", window.from, window.to);
  if (info == bytes::npos) return false;
  std::string_view tokens[3];
  // The inner call fills `tokens` before reference() reads them, as arguments are evaluated before
  // the body runs. The 5 is the length of "/Info".
  auto info_ref = reference(tokens, tokens_after(file, info + 5, 30, tokens));
  if (!info_ref) return false;
  auto object = raw_object(file, info_ref->first, info_ref->second);
  if (!object) return false;
  size_t at = bytes::find(file, key, object->from, object->to);
  if (at == bytes::npos) return false;
  // A null value, written or reached through a reference to a null or
  // missing object, is no entry at all.
  size_t count = tokens_after(file, at + key.size(), 30, tokens);
  if (count > 0 && tokens[0].starts_with("null")) return false;
  if (auto value_ref = reference(tokens, count)) {
    auto target = raw_object(file, value_ref->first, value_ref->second);
    if (!target) return false;
    std::string_view first[3];
    // A target with no readable token counts as null too.
    return tokens_after(file, target->from, 30, first) > 0 && !first[0].starts_with("null");
  }
  return true;
}

void check_date_equivalence(const std::optional<pdf_syntax::DateTime>& info_date,
                            std::string_view label, std::string_view xmp_property,
                            std::string_view xmp_text, Issues& issues) {
  if (!info_date) return;
  auto value = extract_xmp_property(xmp_text, xmp_property);
  if (!value) return;
  const std::string_view rule = label.find("Mod") != std::string_view::npos ||
                                        xmp_property.find("Modify") != std::string_view::npos
                                    ? "6.7.3.8"
                                    : "6.7.3.1";
  std::string_view v = text::trim(*value);
  // Only a sign at byte 11 or later is a zone, since the hyphens of a full date stand at 4 and 7.
  // In "2024-03-05T10:00:00-05:00" the last one is at 19 and the text is cut there.
  if (size_t plus = v.rfind('+'); plus != std::string_view::npos) {
    if (plus >= 11) v = v.substr(0, plus);
  } else if (size_t minus = v.rfind('-'); minus != std::string_view::npos) {
    if (minus >= 11) v = v.substr(0, minus);
  } else {
    while (!v.empty() && v.back() == 'Z') v.remove_suffix(1);
  }
  std::string_view date = v.substr(0, v.find('T'));
  std::string_view pieces[3];
  size_t count = 0;
  for (size_t start = 0; count < 3;) {
    size_t dash = date.find('-', start);
    pieces[count++] = date.substr(start, dash == std::string_view::npos ? dash : dash - start);
    if (dash == std::string_view::npos) break;
    start = dash + 1;
  }
  // An XMP date with no readable year is passed over without a report.
  auto year = check::parse_unsigned_decimal(pieces[0], 0xFFFF);
  if (!year) return;
  // A missing or unreadable month or day counts as 1, so "2024" agrees with 2024-01-01 and
  // "2024-03" with 2024-03-01.
  auto part = [&](size_t i) -> uint64_t {
    if (i >= count) return 1;
    return check::parse_unsigned_decimal(pieces[i], 0xFF).value_or(1);
  };
  const uint64_t month = part(1), day = part(2);
  if (*year == info_date->year && month == info_date->month && day == info_date->day) return;
  error(issues, rule,
        fmt::format("{} date mismatch: Info={:04}-{:02}-{:02} vs XMP={}", label, info_date->year,
                    info_date->month, info_date->day, *value));
}

}  // namespace check

namespace xmp {

// UTF-8 is not recognised here: the bytes C3 A9 become U+00C3 U+00A9, where
// check::decode_pdf_info_string keeps them as U+00E9.
std::string decode_pdf_string(std::span<const uint8_t> bytes) {
  if (starts_with_bom(bytes)) {
    bool unpaired = false;
    return utf16be(bytes.subspan(2), unpaired);
  }
  return latin1(bytes);
}

// "2024-03" matches "2024-03-05" in either argument order, and an empty text matches anything.
bool dates_match(std::string_view a, std::string_view b) {
  if (a.size() > b.size()) std::swap(a, b);
  return b.starts_with(a);
}

bool values_match(std::string_view info_value, std::string_view xmp_value) {
  std::string_view trimmed_info = text::trim(info_value);
  // Only the end is trimmed: the length runs from the untrimmed start to the end of the trimmed
  // part, so "A " matches "A" but " A" does not.
  std::string_view info =
      trimmed_info.empty() ? std::string_view()
                           : info_value.substr(0, size_t(trimmed_info.data() - info_value.data()) +
                                                      trimmed_info.size());
  std::string_view x = text::trim(xmp_value);
  return info == x || info == check::decode_xml_entities(x);
}

namespace {

bool digit(char c) { return c >= '0' && c <= '9'; }
// The caller must already have checked that both bytes exist and are digits.
int two_digits(std::string_view s, size_t i) { return (s[i] - '0') * 10 + (s[i + 1] - '0'); }

}  // namespace

// Each length test settles texts that end there, so the byte reads after it stay in range. No
// verdict is given only when the first 13 bytes are present and pass.
std::optional<bool> iso8601_head(std::string_view s) {
  const size_t n = s.size();
  if (n < 4) return false;
  for (size_t i = 0; i < 4; ++i)
    if (!digit(s[i])) return false;
  if (n == 4) return true;
  if (s[4] != '-') return false;
  if (n <= 6) return true;
  if (!digit(s[5]) || !digit(s[6])) return false;
  if (int month = two_digits(s, 5); month < 1 || month > 12) return false;
  if (n <= 9) return true;
  if (s[7] != '-' || !digit(s[8]) || !digit(s[9])) return false;
  if (int day = two_digits(s, 8); day < 1 || day > 31) return false;
  if (n == 10) return true;
  // At 11 or 12 bytes the two hour digits cannot both be there.
  if (n <= 12) return false;
  if (s[10] != 'T' || !digit(s[11]) || !digit(s[12])) return false;
  return std::nullopt;
}

bool is_valid_iso8601(std::string_view text) {
  std::string_view s = text::trim(text);
  if (auto verdict = iso8601_head(s)) return *verdict;
  // Without a verdict the text has at least 13 bytes, so this substr cannot throw.
  // "2024-03-05T10:00:00Z+01:00" fails for mixing Z with an offset.
  std::string_view rest = s.substr(kIso8601Tail);
  return rest.find("Z+") == std::string_view::npos && rest.find("Z-") == std::string_view::npos;
}

std::optional<int64_t> parse_xmp_tz_offset_minutes(std::string_view text) {
  std::string_view s = text::trim(text);
  if (!s.empty() && s.back() == 'Z') return 0;
  size_t sign = s.find_last_of("+-");
  // Byte 16 is the first place after "YYYY-MM-DDTHH:MM", so the hyphens of the date are not taken
  // for a zone sign.
  if (sign == std::string_view::npos || sign < 16) return std::nullopt;
  // A signed decimal number; unreadable or out of range counts as 0.
  auto number = [](std::string_view p) -> int64_t {
    bool negative = false;
    if (!p.empty() && (p[0] == '+' || p[0] == '-')) {
      negative = p[0] == '-';
      p.remove_prefix(1);
    }
    if (p.empty()) return 0;
    uint64_t v = 0;
    for (char c : p) {
      if (!digit(c)) return 0;
      v = v * 10 + uint64_t(c - '0');
      if (v > uint64_t(std::numeric_limits<int64_t>::max())) return 0;
    }
    return negative ? -int64_t(v) : int64_t(v);
  };
  std::string_view rest = s.substr(sign + 1);
  size_t colon = rest.find(':');
  // "+05:30" gives 5 * 60 + 30 = 330. Without a colon the minutes are 0, and anything after a
  // second colon is ignored.
  int64_t hours = number(rest.substr(0, colon));
  int64_t minutes =
      colon == std::string_view::npos
          ? 0
          : number(rest.substr(colon + 1).substr(0, rest.substr(colon + 1).find(':')));
  // Saturated: offsets are only compared, and no real zone comes near the ends.
  __int128 total = __int128(hours) * 60 + minutes;
  if (s[sign] == '-') total = -total;
  constexpr int64_t lo = std::numeric_limits<int64_t>::min(),
                    hi = std::numeric_limits<int64_t>::max();
  return total < lo ? lo : total > hi ? hi : int64_t(total);
}

bool xmp_has_nonzero_fractional_seconds(std::string_view text) {
  size_t dot = text.find('.');
  // In "2024-03-05T10:00:00.5" the dot is at byte 19; a dot before byte 18 is not taken for a
  // fraction. The offsets count from the untrimmed start.
  if (dot == std::string_view::npos || dot < 18) return false;
  // Stops at the first character that is no digit, so in ".000+05:30" the zone's digits do not
  // count.
  for (size_t i = dot + 1; i < text.size() && digit(text[i]); ++i)
    if (text[i] != '0') return true;
  return false;
}

bool is_non_integer_value(std::string_view text) {
  std::string_view s = text::trim(text);
  if (s.empty()) return false;
  if (s[0] == '+' || s[0] == '-') {
    s.remove_prefix(1);
    // A sign with no digits is not an integer, although the empty text above is accepted as one.
    if (s.empty()) return true;
  }
  for (char c : s)
    if (!digit(c)) return true;
  return false;
}

}  // namespace xmp

}  // namespace pdf_compliance
