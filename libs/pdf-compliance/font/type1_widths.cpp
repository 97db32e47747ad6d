/*
 * Reads glyph widths out of a Type 1 program and compares them with a font's /Widths.
 * t1_parse_program splits the program at its encrypted part, takes the matrix scale and encoding
 * from the clear text, decrypts the rest and scans each charstring up to its width operator. lenIV
 * and the set of subroutines that contain seac have to be found before that scan, because it drops
 * lenIV bytes and consults the set. check_type1_simple_widths then works on the parsed result and
 * stops at its first finding.
 */
#include "pdf-compliance/font/type1_widths.hpp"

#include <fmt/format.h>

#include <charconv>
#include <cmath>
#include <limits>

#include "pdf-compliance/core/text.hpp"
#include "pdf-compliance/font/encodings.hpp"
#include "pdf-compliance/font/simple_fonts.hpp"
#include "pdf-compliance/font/text_scanners.hpp"
#include "pdf-compliance/font/walker.hpp"
#include "pdf-font/font/type1/decrypt.hpp"
#include "pdf-font/postscript/reader.hpp"

namespace pdf_compliance::check {

namespace {

using Bytes = std::span<const uint8_t>;
constexpr size_t npos = std::string_view::npos;

std::string_view sv(Bytes b) { return text::view(b); }

// Tab, LF, CR and space: what may separate "eexec" from its data.
bool eexec_space(uint8_t c) { return c == '\t' || c == '\n' || c == '\r' || c == ' '; }
// Tab, LF, FF, CR and space.
bool t1_space(uint8_t c) { return eexec_space(c) || c == '\f'; }

// Both parts are views into the program bytes, which must outlive them.
struct Split {
  Bytes clear, encrypted;
};

// The clear text and the encrypted part after "eexec" searched from `from`.
std::optional<Split> split_at_eexec(Bytes p, size_t from) {
  size_t e = sv(p).find("eexec", from);
  if (e == npos) return std::nullopt;
  // Steps over the five letters of "eexec".
  size_t data = e + 5;
  while (data < p.size() && eexec_space(p[data])) ++data;
  return Split{p.subspan(from, e - from), p.subspan(data)};
}

// Does no bounds check: the caller must have four bytes at `at`. The casts keep a high byte
// shifted by 24 out of signed arithmetic.
uint32_t le32(Bytes p, size_t at) {
  return uint32_t(p[at]) | uint32_t(p[at + 1]) << 8 | uint32_t(p[at + 2]) << 16 |
         uint32_t(p[at + 3]) << 24;
}

// A first byte of 0x80 marks the segmented PFB form; anything else is searched for "eexec" from
// the start.
std::optional<Split> split_program(Bytes p) {
  if (p.empty()) return std::nullopt;
  if (p[0] != 0x80) {
    if (p.size() < 5) return std::nullopt;
    auto s = split_at_eexec(p, 0);
    if (!s || s->encrypted.empty()) return std::nullopt;
    return s;
  }
  // PFB segments: 0x80, type, 32-bit little-endian length. Offsets are kept
  // in 64 bits and a binary segment longer than the file is clipped.
  uint64_t at = 0;
  while (at + 6 <= p.size() && p[at] == 0x80) {
    const uint8_t type = p[at + 1];
    const uint64_t length = le32(p, at + 2);
    if (type == 2) {
      const uint64_t data = at + 6;
      // The clear part runs from byte 6, past the first header, up to the binary segment's header.
      // With a text segment of 1000 bytes that header is at 1006, so the clear part is bytes 6 to
      // 1005 and the data starts at 1012. When the binary segment comes first, the maximum makes
      // the clear part empty instead of letting the subtraction wrap.
      const size_t clear_end = std::max<uint64_t>(at, 6);
      return Split{p.subspan(6, clear_end - 6),
                   p.subspan(data, std::min<uint64_t>(length, p.size() - data))};
    }
    if (type != 1) break;
    const uint64_t next = at + 6 + length;
    // Without room for another header the walk ends, and the program is split at "eexec" instead.
    if (next + 6 > p.size()) break;
    at = next;
  }
  // Six header bytes and the five letters of "eexec" are the least that can be split.
  if (p.size() < 11) return std::nullopt;
  return split_at_eexec(p, 6);
}

// Returns the first token between the brackets that reads as a number in full, so "[0.001 0 0
// 0.001 0 0]" gives 0.001. Clear text that is not UTF-8 as a whole gets the default even if it
// holds the key.
double font_matrix_scale(Bytes clear) {
  constexpr double kDefault = 0.001;
  std::string_view t = sv(clear);
  if (!text::is_utf8(t)) return kDefault;
  size_t key = t.find("/FontMatrix");
  if (key == npos) return kDefault;
  t.remove_prefix(key + 11);
  size_t open = t.find('['), close = t.find(']');
  if (open == npos || close == npos || close < open) return kDefault;
  WhiteSpaceSplit split(t.substr(open + 1, close - open - 1));
  while (auto token = split.next()) {
    double v = 0;
    auto [end, ec] = std::from_chars(token->data(), token->data() + token->size(), v);
    if (ec == std::errc() && end == token->data() + token->size()) return v;
  }
  return kDefault;
}

bool is_hex(uint8_t c) { return pdf_font::postscript::is_hex_digit(c); }

// The first 20 bytes decide the form: if they are all hex digits, spaces or line ends the data is
// taken as hex text, otherwise it is copied as binary.
std::vector<uint8_t> encrypted_bytes(Bytes enc) {
  const size_t probe = std::min<size_t>(enc.size(), 20);
  bool hex = true;
  for (size_t i = 0; i < probe && hex; ++i)
    hex = is_hex(enc[i]) || enc[i] == '\n' || enc[i] == '\r' || enc[i] == ' ';
  if (!hex) return {enc.begin(), enc.end()};
  std::vector<uint8_t> out;
  out.reserve(enc.size() / 2);
  // Holds the first digit of a pair, or -1 between pairs. Characters that are not hex digits are
  // skipped even inside a pair, and an odd last digit is dropped: "4A F" gives the single byte
  // 0x4A.
  int high = -1;
  for (uint8_t c : enc) {
    if (!is_hex(c)) continue;
    const int v = pdf_font::postscript::hex_value(c);
    if (high < 0) {
      high = v;
    } else {
      out.push_back(static_cast<uint8_t>(high << 4 | v));
      high = -1;
    }
  }
  return out;
}

// The standard Type 1 eexec cipher. The key for each byte depends on the encrypted bytes before
// it, so decryption has to start at the first byte.
std::vector<uint8_t> eexec_decrypt(const std::vector<uint8_t>& in) {
  uint16_t r = 55665;
  std::vector<uint8_t> out;
  out.reserve(in.size());
  for (uint8_t c : in) {
    out.push_back(static_cast<uint8_t>(c ^ (r >> 8)));
    // The key advances with the encrypted byte `c`, not the decrypted one. The unsigned constants
    // matter, because the product can exceed the signed 32-bit range before it is cut to 16 bits.
    r = static_cast<uint16_t>((c + r) * 52845u + 22719u);
  }
  // The first four decrypted bytes are filler that the cipher prescribes. Output of four bytes or
  // fewer is left as it is.
  if (out.size() > 4) out.erase(out.begin(), out.begin() + 4);
  return out;
}

// An unsigned 32-bit decimal with an optional '+'.
std::optional<uint32_t> read_u32(std::string_view t) {
  // std::from_chars does not accept a leading plus sign.
  if (!t.empty() && t.front() == '+') t.remove_prefix(1);
  uint32_t v = 0;
  auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
  if (t.empty() || ec != std::errc() || end != t.data() + t.size()) return std::nullopt;
  return v;
}

// The number of filler bytes at the start of each charstring. The clear text is asked first, then
// the private part before /CharStrings, and 4 is the format's default when neither gives a number.
uint32_t len_iv(Bytes clear, Bytes head) {
  std::string_view c = sv(clear);
  if (text::is_utf8(c)) {
    if (size_t at = c.find("/lenIV"); at != npos) {
      WhiteSpaceSplit split(c.substr(at + 6));
      auto token = split.next();
      if (auto v = token ? read_u32(*token) : std::nullopt) return *v;
    }
  }
  std::string_view h = sv(head);
  if (size_t at = h.find("/lenIV"); at != npos) {
    size_t i = at + 6;
    while (i < h.size() && t1_space(h[i])) ++i;
    // The token also ends at a slash, so "/lenIV 0/Subrs" reads as 0.
    size_t end = i;
    while (end < h.size() && !t1_space(h[end]) && h[end] != '/') ++end;
    std::string_view token = h.substr(i, end - i);
    if (text::is_utf8(token))
      if (auto v = read_u32(token)) return *v;
  }
  return 4;
}

// At `i`: white space, a run of digits, white space, "RD" or "-|" and an
// optional space or tab; then `length` bytes of data.
struct Entry {
  // kSkip means that this is no entry and the search may go on at `next`; kStop means that the
  // bytes ran out or the length does not fit. kStop is the initial value, so a plain early return
  // stops the caller.
  enum { kOk, kSkip, kStop } state = kStop;
  std::optional<uint64_t> number;
  Bytes data;
  size_t next = 0;  // where reading goes on
};

size_t skip_space(std::string_view t, size_t i) {
  while (i < t.size() && t1_space(t[i])) ++i;
  return i;
}

// Leaves `i` after the digits even when the number is too large for T, so the caller can go on
// from there.
template <class T>
std::optional<T> digits(std::string_view t, size_t& i) {
  size_t from = i;
  while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i;
  T v = 0;
  auto [end, ec] = std::from_chars(t.data() + from, t.data() + i, v);
  if (from == i || ec != std::errc()) return std::nullopt;
  return v;
}

// The length, marker and data of an entry whose length starts at `i` (after
// white space).
Entry read_entry_data(Bytes p, size_t i) {
  std::string_view t = sv(p);
  Entry e;
  i = skip_space(t, i);
  auto length = digits<uint64_t>(t, i);
  i = skip_space(t, i);
  // The resume point for a skipped entry: after the length, but before the two bytes that failed
  // to be a marker.
  e.next = i;
  if (!length) return e.state = Entry::kSkip, e;
  if (t.size() - i < 2) return e;
  std::string_view marker = t.substr(i, 2);
  if (marker != "RD" && marker != "-|") return e.state = Entry::kSkip, e;
  i += 2;
  // Only one separator is dropped, because the data is binary and may itself begin with the byte
  // of a space or tab.
  if (i < t.size() && (t[i] == ' ' || t[i] == '\t')) ++i;
  if (*length > t.size() - i) return e;
  e.data = p.subspan(i, *length);
  e.next = i + *length;
  e.state = Entry::kOk;
  return e;
}

// The result still begins with its lenIV filler bytes, which the callers step over. A failed
// decryption gives an empty vector.
std::vector<uint8_t> charstring_decrypt(Bytes data) {
  return pdf_font::font::type1::decrypt_charstring(data, 0, true).value_or(std::vector<uint8_t>{});
}

// The bytes 12 6 encode the seac operator. This looks for the pair at every position and does not
// step from operator to operator.
bool has_seac_pair(const std::vector<uint8_t>& cs, size_t from) {
  for (size_t i = from; i + 1 < cs.size(); ++i)
    if (cs[i] == 12 && cs[i + 1] == 6) return true;
  return false;
}

std::unordered_set<uint32_t> seac_subrs(Bytes priv, uint32_t lenIV) {
  std::unordered_set<uint32_t> out;
  std::string_view t = sv(priv);
  size_t key = t.find("/Subrs");
  if (key == npos || t.size() - (key + 6) <= 2) return out;
  size_t at = key + 6;
  while ((at = t.find("dup", at)) != npos) {
    size_t i = skip_space(t, at + 3);
    auto number = digits<uint32_t>(t, i);
    if (!number) {
      at = i;
      continue;
    }
    Entry e = read_entry_data(priv, i);
    if (e.state == Entry::kStop) break;
    // Going on after the data keeps a chance "dup" inside encrypted bytes from being taken for an
    // entry. The maximum makes sure that the search moves forward.
    at = std::max(e.next, at + 3);
    if (e.state == Entry::kSkip) continue;
    if (e.data.size() > lenIV && has_seac_pair(charstring_decrypt(e.data), lenIV))
      out.insert(*number);
  }
  return out;
}

// A charstring number at `i`, advancing it; none when its bytes run out.
std::optional<int32_t> charstring_number(Bytes cs, size_t& i) {
  // Expects a first byte of 32 or more, since lower values are operators. One byte covers -107 to
  // 107 and two bytes reach 1131 either way: 248 10 is 256 + 10 + 108 = 374, and 252 10 is -374. A
  // first byte of 255 is followed by a big-endian 32-bit integer.
  const uint8_t v = cs[i];
  if (v <= 246) return ++i, int32_t(v) - 139;
  if (v <= 254) {
    if (i + 1 >= cs.size()) return std::nullopt;
    const int32_t w = cs[i + 1];
    i += 2;
    return v <= 250 ? (v - 247) * 256 + w + 108 : -(v - 251) * 256 - w - 108;
  }
  if (i + 4 >= cs.size()) return std::nullopt;
  const uint32_t u = uint32_t(cs[i + 1]) << 24 | uint32_t(cs[i + 2]) << 16 |
                     uint32_t(cs[i + 3]) << 8 | uint32_t(cs[i + 4]);
  i += 5;
  return static_cast<int32_t>(u);
}

// Covers the two divisions that C++ leaves undefined: a zero divisor returns the dividend, and the
// one overflowing quotient is held to the maximum.
int32_t saturating_div(int32_t a, int32_t b) {
  if (b == 0) return a;
  if (a == std::numeric_limits<int32_t>::min() && b == -1)
    return std::numeric_limits<int32_t>::max();
  return a / b;
}

}  // namespace

CharstringScan t1_scan_charstring(std::span<const uint8_t> cs,
                                  const std::unordered_set<uint32_t>& seac_subrs) {
  CharstringScan out;
  int32_t stack[8];
  size_t depth = 0, i = 0;
  while (i < cs.size() && !out.width) {
    const uint8_t b = cs[i];
    if (b >= 32) {
      auto v = charstring_number(cs, i);
      if (!v) return out;
      stack[depth++] = *v;
      // Giving up once eight operands are stacked keeps the next push inside the array.
      if (depth == 8) return out;
      continue;
    }
    ++i;
    if (b == 13) {
      if (depth < 2) return out;
      // hsbw takes the side bearing and then the width, so the width is the second operand from
      // the bottom.
      out.width = stack[1];
    } else if (b == 12 && i < cs.size() && cs[i] == 7) {
      ++i;
      if (depth < 3) return out;
      // sbw takes two side bearing values before the horizontal width, which makes it the third
      // operand.
      out.width = stack[2];
    } else if (b == 12 && i < cs.size() && cs[i] == 12) {
      ++i;
      if (depth >= 2) {
        // div replaces its two operands with the quotient, so 1200 2 div leaves 600 as a possible
        // width.
        stack[depth - 2] = saturating_div(stack[depth - 2], stack[depth - 1]);
        --depth;
      }
    } else {
      return out;
    }
  }
  if (!out.width) return out;
  // The rest only for seac: the top operand alone matters to callsubr.
  std::optional<int32_t> top;
  while (i < cs.size()) {
    const uint8_t b = cs[i];
    if (b >= 32) {
      auto v = charstring_number(cs, i);
      if (!v) break;
      top = v;
      continue;
    }
    ++i;
    if (b == 12 && i < cs.size() && cs[i] == 6) return out.seac = true, out;
    if (b == 10 && top && *top >= 0 && seac_subrs.contains(static_cast<uint32_t>(*top)))
      return out.seac = true, out;
    if (b == 12 && i < cs.size()) ++i;
    // What an operator leaves on the stack is not tracked, so the top operand is unknown until the
    // next number.
    top.reset();
  }
  return out;
}

std::optional<T1Parsed> t1_parse_program(std::span<const uint8_t> program) {
  auto split = split_program(program);
  if (!split) return std::nullopt;
  T1Parsed out;
  out.font_matrix_scale = font_matrix_scale(split->clear);
  out.encoding = t1_parse_encoding(split->clear);
  // Owns the decrypted bytes that `p`, `t` and `head` view, so it has to live as long as they are
  // used.
  const std::vector<uint8_t> priv = eexec_decrypt(encrypted_bytes(split->encrypted));
  const Bytes p(priv);
  const std::string_view t = sv(p);
  const size_t charstrings = t.find("/CharStrings");
  const Bytes head = p.first(charstrings == npos ? p.size() : charstrings);
  const uint32_t lenIV = len_iv(split->clear, head);
  for (auto& [code, name] : t1_parse_encoding(head)) out.encoding[code] = name;
  const auto seac = seac_subrs(p, lenIV);
  if (p.size() < 12 || charstrings == npos) return out;
  // Starts on the /CharStrings key itself. In "/CharStrings 100 dict" the word after 100 is no
  // data marker, so the key is skipped like any other name without data.
  size_t from = charstrings;
  while (true) {
    const size_t slash = t.find('/', from);
    if (slash == npos) break;
    // Looks back at most 20 bytes for the "end" that closes the dictionary, and never before
    // `from`, so the previous glyph's encrypted bytes are not searched.
    const size_t window = slash - std::max(from, slash >= 20 ? slash - 20 : 0);
    if (window >= 3 && t.substr(slash - window, window).find("end") != npos &&
        !t.substr(slash).starts_with("/CharStrings"))
      break;
    size_t i = slash + 1;
    while (i < t.size() && !t1_space(t[i])) ++i;
    std::string_view name = t.substr(slash + 1, i - slash - 1);
    // A width filed under the empty name is never looked up, because the check skips codes whose
    // name is empty.
    if (!text::is_utf8(name)) name = {};
    Entry e = read_entry_data(p, i);
    if (e.state == Entry::kStop) break;
    from = std::max(e.next, slash + 1);
    if (e.state == Entry::kSkip || e.data.size() <= lenIV) continue;
    const std::vector<uint8_t> cs = charstring_decrypt(e.data);
    CharstringScan scan = t1_scan_charstring(Bytes(cs).subspan(lenIV), seac);
    if (scan.width && !scan.seac) out.widths[std::string(name)] = *scan.width;
  }
  return out;
}

namespace {

// Rounded to the nearest integer, halves away from zero, held to 32 bits.
int32_t expected_width(int32_t w, double scale) {
  // A width of 1200 with a scale of 0.0005 gives 600. Clamping before the cast matters because
  // converting an out-of-range double to an integer is undefined.
  const double v = std::round(double(w) * scale * 1000.0);
  if (std::isnan(v)) return 0;
  constexpr double lo = std::numeric_limits<int32_t>::min();
  constexpr double hi = std::numeric_limits<int32_t>::max();
  return static_cast<int32_t>(std::clamp(v, lo, hi));
}

// Widened to 64 bits, since the difference of two 32-bit values may not fit in 32 bits.
int64_t distance(int32_t a, int32_t b) { return std::abs(int64_t(a) - int64_t(b)); }

}  // namespace

void check_type1_simple_widths(const T1Parsed& program, const Type1CodeNames& names,
                               const SimpleFontWidths& w, Issues& issues) {
  const uint32_t first = static_cast<uint32_t>(w.first_char);
  const uint32_t last = static_cast<uint32_t>(w.last_char);
  // The whole check is dropped when the range is reversed or longer than the array: codes 32 to
  // 126 need 95 entries.
  if (last < first || uint64_t(last) - first + 1 > w.widths.size()) return;
  auto notdef = program.widths.find(".notdef");
  for (uint64_t code = first; code <= last; ++code) {
    const auto low = static_cast<uint8_t>(code);
    if (w.painted && !w.painted->test(low)) continue;
    const size_t index = code - first;
    const int32_t entry = w.widths[index];
    std::optional<std::string_view> name;
    if (names.known[low]) {
      name = names.names[low];
    } else if (auto it = program.encoding.find(low); it != program.encoding.end()) {
      // A named encoding without a table here: the program's own stands in.
      name = it->second;
    }
    if (!name || name->empty() || *name == ".notdef") continue;
    auto report = [&](std::string_view what, int32_t compared) {
      error_at(issues, "6.3.5-fw",
               fmt::format("Font {} code {} ({}): {} {} != PDF /Widths[{}] {}", w.font_name, code,
                           *name, what, compared, index, entry),
               fmt::format("page {}", w.page_index + 1));
    };
    if (auto it = program.widths.find(std::string(*name)); it != program.widths.end()) {
      if (entry == 0) continue;
      const int32_t expected = expected_width(it->second, program.font_matrix_scale);
      // A difference of 1 passes and a difference of 2 is reported.
      if (distance(expected, entry) >= 2) return report("Type1 charstring width", expected);
    } else if (notdef != program.widths.end()) {
      // For a glyph without a recorded width a zero entry is compared as well, unlike the case
      // above.
      const int32_t expected = expected_width(notdef->second, program.font_matrix_scale);
      if (distance(expected, entry) >= 2)
        return report("glyph absent from font program, .notdef width", expected);
    } else if (entry != 0 && w.missing_width && distance(*w.missing_width, entry) >= 2) {
      return report("glyph absent from font program, MissingWidth", *w.missing_width);
    }
  }
}

}  // namespace pdf_compliance::check
