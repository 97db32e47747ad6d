/*
 * Reads a ToUnicode CMap into lists of codes and entries, and writes CMaps from such lists with
 * some or all codes mapped to U+FFFD. One Scanner is passed by reference through reading:
 * extract_tounicode_codes finds a block's opening token, parse_block takes each entry's first
 * token, and an entry parser consumes the rest, so each step relies on the position the last one
 * left. TounicodeCodes carries the result to the writers: the stub needs only the flat code list,
 * the narrowed map the entries with their destinations.
 */
#include "pdf-redact/tounicode.hpp"

#include <fmt/core.h>

#include <algorithm>

namespace pdf_redact::tounicode {

namespace {

bool is_space(std::uint8_t b) {
  return b == '\t' || b == '\n' || b == '\f' || b == '\r' || b == ' ';
}

int hex_value(std::uint8_t b) {
  if (b >= '0' && b <= '9') return b - '0';
  if (b >= 'a' && b <= 'f') return b - 'a' + 10;
  if (b >= 'A' && b <= 'F') return b - 'A' + 10;
  return -1;
}

// Folds the bytes most significant first: 01 2C gives 0x012C, or 300. Codes longer than four bytes
// must be refused beforehand, as a fifth byte would push the first one out.
std::uint32_t big_endian(const CodeBytes& b) {
  std::uint32_t v = 0;
  for (const std::uint8_t x : b) v = (v << 8) | x;
  return v;
}

// Equal lengths let lo and hi be compared as numbers, and four bytes is what big_endian can hold.
// An empty code, which `<>` parses to, fails here.
bool bounds_fit(const CodeBytes& lo, const CodeBytes& hi) {
  return !lo.empty() && lo.size() == hi.size() && lo.size() <= 4;
}

const char kCmapHead[] =
    "/CIDInit /ProcSet findresource begin\n"
    "12 dict begin\n"
    "begincmap\n"
    "/CIDSystemInfo\n"
    "<< /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
    "/CMapName /Adobe-Identity-UCS def\n"
    "/CMapType 2 def\n";
// The two `end` lines close the two dictionaries that kCmapHead opens with `begin`.
const char kCmapTail[] =
    "endcmap\n"
    "CMapName currentdict /CMap defineresource pop\n"
    "end\n"
    "end\n";

// Reverses big_endian and restores leading zeros: 0x41 at width 2 gives 00 41. The width must not
// exceed 4, or the shift would reach the size of the integer.
CodeBytes code_of(std::uint32_t v, std::size_t width) {
  CodeBytes code(width);
  for (std::size_t i = 0; i < width; ++i)
    code[i] = static_cast<std::uint8_t>(v >> (8 * (width - 1 - i)));
  return code;
}

void append_hex(std::string& out, const CodeBytes& bytes) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  for (const std::uint8_t b : bytes) {
    out += kDigits[b >> 4];
    out += kDigits[b & 15];
  }
}

std::string code_hex(const CodeBytes& code) {
  std::string out = "<";
  append_hex(out, code);
  return out + ">";
}

}  // namespace

namespace {

// A range's lo read from `first`, then its hi from the next token.
std::expected<std::pair<CodeBytes, CodeBytes>, error::RedactError> read_bounds(
    Scanner& s, std::string_view first, std::string_view missing_hi, std::string_view label) {
  // `first` is already off the scanner, because parse_block had to compare it with the end token.
  auto lo = parse_hex_string(first, label);
  if (!lo) return std::unexpected(std::move(lo.error()));
  auto hi_token = s.next_token();
  if (!hi_token) return std::unexpected(unsupported(label, missing_hi));
  auto hi = parse_hex_string(*hi_token, label);
  if (!hi) return std::unexpected(std::move(hi.error()));
  return std::pair{std::move(*lo), std::move(*hi)};
}

}  // namespace

// Skips spaces and comments, then cuts one token by its first byte: a `<` string through its `>`,
// a whole array, or a run of other bytes. An unclosed string or array runs to the end of the data.
std::optional<std::string> Scanner::next_token() {
  const auto at = [&](std::size_t i) { return data[i]; };
  while (pos < data.size()) {
    if (is_space(at(pos))) {
      ++pos;
    } else if (at(pos) == '%') {
      while (pos < data.size() && at(pos) != '\n' && at(pos) != '\r') ++pos;
    } else {
      break;
    }
  }
  if (pos >= data.size()) return std::nullopt;
  const std::size_t start = pos;
  const std::uint8_t first = at(pos);
  if (first == '<') {
    while (pos < data.size() && at(pos) != '>') ++pos;
    if (pos < data.size()) ++pos;
  } else if (first == '[') {
    // The opening bracket itself raises depth to 1, so it is not decremented from 0, and `[<0041>
    // [<0042>]]` comes out as one token.
    std::size_t depth = 0;
    while (pos < data.size()) {
      const std::uint8_t b = at(pos++);
      if (b == '[') {
        ++depth;
      } else if (b == ']' && --depth == 0) {
        break;
      }
    }
  } else {
    // The first byte is none of those that stop the run, so the position moves on by at least one.
    // `endbfchar<` stops before the `<`, while `/`, `(` and `>` do not end a token.
    while (pos < data.size()) {
      const std::uint8_t b = at(pos);
      if (is_space(b) || b == '%' || b == '<' || b == '[') break;
      ++pos;
    }
  }
  return std::string(reinterpret_cast<const char*>(data.data() + start), pos - start);
}

error::RedactError unsupported(std::string_view label, std::string_view reason) {
  return error::RedactError::unsupported_tounicode(std::string(label), std::string(reason));
}

std::string utf16_hex(std::u32string_view text) {
  std::string hex = "<";
  for (const char32_t c : text) {
    if (c >= 0x10000) {
      const char32_t v = c - 0x10000;
      hex += fmt::format("{:04X}{:04X}", 0xD800 + (v >> 10), 0xDC00 + (v & 0x3FF));
    } else {
      hex += fmt::format("{:04X}", static_cast<std::uint32_t>(c));
    }
  }
  return hex + ">";
}

std::expected<CodeBytes, error::RedactError> parse_hex_string(std::string_view token,
                                                              std::string_view label) {
  if (token.size() < 2 || token.front() != '<' || token.back() != '>')
    return std::unexpected(unsupported(label, "expected hex string"));
  std::string digits;
  for (const char c : token.substr(1, token.size() - 2))
    if (!is_space(static_cast<std::uint8_t>(c))) digits += c;
  // A missing last digit counts as 0, as in PDF hexadecimal strings: `<ABC>` reads as AB C0.
  if (digits.size() % 2 != 0) digits += '0';
  CodeBytes out;
  out.reserve(digits.size() / 2);
  for (std::size_t i = 0; i < digits.size(); i += 2) {
    const int hi = hex_value(static_cast<std::uint8_t>(digits[i]));
    const int lo = hex_value(static_cast<std::uint8_t>(digits[i + 1]));
    if (hi < 0 || lo < 0) return std::unexpected(unsupported(label, "non-hex char"));
    out.push_back(static_cast<std::uint8_t>(hi << 4 | lo));
  }
  return out;
}

// The total is checked before the push, so the list stops at kMaxCodes. Duplicates count too,
// which bounds the memory that many wide ranges together could take.
Status try_push_code(std::vector<CodeBytes>& codes, CodeBytes code, std::string_view label) {
  if (codes.size() >= kMaxCodes)
    return std::unexpected(unsupported(
        label,
        "cumulative extracted-code count exceeds safety cap (refused as malformed/adversarial)"));
  codes.push_back(std::move(code));
  return {};
}

// The entries of a `begin<kind>` block up to its `end<kind>`, each handed
// to `entry` with its first token.
template <class Entry>
Status parse_block(Scanner& s, std::string_view kind, std::string_view label, Entry entry) {
  // Only the end token closes the block; the count written before `begin` is not compared with the
  // entries. `entry` must consume the whole of its entry, or a leftover token would be taken for
  // the next source.
  const std::string end = fmt::format("end{}", kind);
  while (true) {
    auto token = s.next_token();
    if (!token)
      return std::unexpected(unsupported(label, fmt::format("unterminated {} block", kind)));
    if (*token == end) return {};
    if (auto r = entry(*token); !r) return r;
  }
}

Status parse_codespace_entry(Scanner& s, const std::string& token, TounicodeCodes& out,
                             std::string_view label) {
  auto bounds = read_bounds(s, token, "missing codespace hi value", label);
  if (!bounds) return std::unexpected(std::move(bounds.error()));
  if (!bounds_fit(bounds->first, bounds->second))
    return std::unexpected(
        unsupported(label, "codespace range with mismatched or out-of-bounds byte length"));
  out.codespace_ranges.push_back(std::move(*bounds));
  return {};
}

Status parse_bfchar_entry(Scanner& s, const std::string& token, TounicodeCodes& out,
                          std::string_view label) {
  auto source = parse_hex_string(token, label);
  if (!source) return std::unexpected(std::move(source.error()));
  auto destination = s.next_token();
  if (!destination) return std::unexpected(unsupported(label, "bfchar entry missing destination"));
  if (source->empty() || source->size() > 4)
    return std::unexpected(unsupported(label, "bfchar source has unsupported byte length"));
  // The entry copies the source before it is moved into the code list; the other order would store
  // empty codes.
  out.entries.push_back({*source, *source, std::move(*destination), false});
  return try_push_code(out.codes, std::move(*source), label);
}

Status parse_bfrange_entry(Scanner& s, const std::string& token, TounicodeCodes& out,
                           std::string_view label) {
  auto bounds = read_bounds(s, token, "bfrange entry missing srcHi", label);
  if (!bounds) return std::unexpected(std::move(bounds.error()));
  const CodeBytes& lo = bounds->first;
  const CodeBytes& hi = bounds->second;
  auto destination = s.next_token();
  if (!destination) return std::unexpected(unsupported(label, "bfrange entry missing destination"));
  if (!bounds_fit(lo, hi))
    return std::unexpected(
        unsupported(label, "bfrange src bounds with mismatched or out-of-bounds byte length"));
  const std::uint32_t first = big_endian(lo);
  const std::uint32_t last = big_endian(hi);
  if (last < first) return std::unexpected(unsupported(label, "bfrange srcHi < srcLo"));
  // The cap is on the difference, so `<0000>` to `<FFFF>`, 65,536 codes, still passes. Testing it
  // here refuses a wider range before any of it is expanded.
  if (last - first > kMaxRangeSpan)
    return std::unexpected(
        unsupported(label, "bfrange span exceeds safety cap (refused as malformed/adversarial)"));
  out.entries.push_back({lo, hi, std::move(*destination), true});
  const std::size_t width = lo.size();
  // The end test follows the push because last may be 0xFFFFFFFF: with `v <= last` as the
  // condition, v would wrap to 0 and the loop would not end.
  for (std::uint32_t v = first;; ++v) {
    if (auto r = try_push_code(out.codes, code_of(v, width), label); !r) return r;
    if (v == last) return {};
  }
}

std::expected<TounicodeCodes, error::RedactError> extract_tounicode_codes(
    std::span<const std::uint8_t> cmap, std::string_view font_label) {
  TounicodeCodes out;
  Scanner s{cmap, 0};
  while (auto token = s.next_token()) {
    Status r;
    const auto block = [&](std::string_view kind, auto parse_entry) {
      return parse_block(s, kind, font_label, [&](const std::string& first) {
        return parse_entry(s, first, out, font_label);
      });
    };
    if (*token == "begincodespacerange") {
      r = block("codespacerange", parse_codespace_entry);
    } else if (*token == "beginbfchar") {
      r = block("bfchar", parse_bfchar_entry);
    } else if (*token == "beginbfrange") {
      r = block("bfrange", parse_bfrange_entry);
    } else if (*token == "begincidchar" || *token == "begincidrange") {
      // Code points by number, which the narrowed map would drop.
      return std::unexpected(unsupported(font_label, "cidchar or cidrange block"));
    }
    if (!r) return std::unexpected(std::move(r.error()));
  }
  if (out.codespace_ranges.empty())
    return std::unexpected(unsupported(font_label, "no codespacerange declared"));
  if (out.codes.empty())
    return std::unexpected(unsupported(font_label, "no bfchar/bfrange entries extracted"));
  // Runs after the whole map is read, since a codespace block may come after the entries. Only
  // byte lengths are compared, not the lo and hi values.
  for (const CodeBytes& code : out.codes) {
    bool fits = false;
    for (const auto& range : out.codespace_ranges) fits = fits || range.first.size() == code.size();
    if (!fits)
      return std::unexpected(
          unsupported(font_label, "code byte-length does not match any codespacerange"));
  }
  return out;
}

namespace {

// A hexadecimal destination moved on by `offset`, carrying through its bytes.
std::string shifted_destination(const std::string& token, std::uint32_t offset) {
  std::string digits;
  for (const char c : token)
    if (hex_value(static_cast<std::uint8_t>(c)) >= 0) digits += c;
  if (digits.size() % 2 != 0) digits += '0';
  CodeBytes bytes;
  for (std::size_t i = 0; i + 1 < digits.size(); i += 2)
    bytes.push_back(static_cast<std::uint8_t>(hex_value(static_cast<std::uint8_t>(digits[i])) << 4 |
                                              hex_value(static_cast<std::uint8_t>(digits[i + 1]))));
  // Adds the offset from the last byte upward: `<00FF>` moved by 1 gives `<0100>`. A carry past
  // the first byte is dropped, so the length does not change.
  std::uint64_t carry = offset;
  for (auto it = bytes.rbegin(); it != bytes.rend() && carry > 0; ++it) {
    const std::uint64_t sum = *it + (carry & 0xFF);
    *it = static_cast<std::uint8_t>(sum);
    carry = (carry >> 8) + (sum >> 8);
  }
  return code_hex(bytes);
}

// The elements of an array destination, each a token.
std::vector<std::string> array_elements(const std::string& token) {
  std::vector<std::string> out;
  if (token.size() < 2) return out;
  const std::string inner = token.substr(1, token.size() - 2);
  Scanner s{std::span(reinterpret_cast<const std::uint8_t*>(inner.data()), inner.size()), 0};
  while (auto t = s.next_token()) out.push_back(std::move(*t));
  return out;
}

// A CMap block holds at most 100 entries, so 250 lines become blocks of 100, 100 and 50, each with
// its own count. With no lines, no block is written.
void write_blocks(std::string& out, const std::vector<std::string>& lines, std::string_view kind) {
  for (std::size_t at = 0; at < lines.size(); at += kStubBlockSize) {
    const std::size_t n = std::min(kStubBlockSize, lines.size() - at);
    out += fmt::format("{} begin{}\n", n, kind);
    for (std::size_t i = at; i < at + n; ++i) out += lines[i];
    out += fmt::format("end{}\n", kind);
  }
}

// A whole CMap: the codespace ranges of `codes`, then the lines given.
std::string cmap_text(const TounicodeCodes& codes, const std::vector<std::string>& chars,
                      const std::vector<std::string>& ranges) {
  std::string out = kCmapHead;
  out += fmt::format("{} begincodespacerange\n", codes.codespace_ranges.size());
  for (const auto& [lo, hi] : codes.codespace_ranges)
    out += code_hex(lo) + " " + code_hex(hi) + "\n";
  out += "endcodespacerange\n";
  write_blocks(out, chars, "bfchar");
  write_blocks(out, ranges, "bfrange");
  out += kCmapTail;
  return out;
}

}  // namespace

// Cuts each range at its stubbed codes and keeps the pieces between them. With `<0010>` to
// `<0015>` mapped from `<0041>` and 0012 stubbed, the pieces are 0010 to 0011 from `<0041>` and
// 0013 to 0015 from `<0044>`. Entries are handled one by one, so a code listed in several is taken
// out of each.
std::string build_narrowed_cmap(const TounicodeCodes& codes, const std::set<CodeBytes>& stubbed) {
  std::vector<std::string> chars, ranges;
  const auto add_range = [&](const CmapEntry& e, std::uint32_t from, std::uint32_t to) {
    const std::uint32_t first = big_endian(e.lo);
    const std::size_t width = e.lo.size();
    const std::string lo = code_hex(code_of(from, width)), hi = code_hex(code_of(to, width));
    if (!e.destination.empty() && e.destination.front() == '[') {
      const auto all = array_elements(e.destination);
      std::string dest = "[";
      // Element i belongs to code first + i, so a later piece starts at index from - first. An
      // array shorter than the range ends the loop early.
      for (std::uint32_t v = from; v <= to && v - first < all.size(); ++v) {
        if (v != from) dest += ' ';
        dest += all[v - first];
      }
      ranges.push_back(fmt::format("{} {} {}]\n", lo, hi, dest));
    } else {
      ranges.push_back(
          fmt::format("{} {} {}\n", lo, hi, shifted_destination(e.destination, from - first)));
    }
  };
  for (const CmapEntry& e : codes.entries) {
    if (!e.range) {
      if (!stubbed.contains(e.lo)) chars.push_back(code_hex(e.lo) + " " + e.destination + "\n");
      continue;
    }
    const std::uint32_t first = big_endian(e.lo), last = big_endian(e.hi);
    std::uint32_t from = first;
    for (auto it = stubbed.lower_bound(e.lo); it != stubbed.end() && *it <= e.hi; ++it) {
      // The set orders codes byte by byte, so other lengths can lie between the bounds: the
      // one-byte `<01>` falls between `<0041>` and `<0141>`. Its number must not be taken for a
      // two-byte code.
      if (it->size() != e.lo.size()) continue;
      const std::uint32_t v = big_endian(*it);
      if (v < from || v > last) continue;
      if (v > from) add_range(e, from, v - 1);
      from = v + 1;
    }
    // `from` passes last when the final code is stubbed. If that code is 0xFFFFFFFF, v + 1 wraps
    // to 0, which the test against first catches.
    if (from <= last && from >= first) add_range(e, from, last);
  }
  // Stubbed codes are written even where no entry had them, so each gets its own U+FFFD line.
  for (const CodeBytes& code : stubbed) chars.push_back(code_hex(code) + " <FFFD>\n");
  return cmap_text(codes, chars, ranges);
}

std::string build_stub_cmap(const TounicodeCodes& codes) {
  std::vector<std::string> chars;
  chars.reserve(codes.codes.size());
  for (const CodeBytes& code : codes.codes) chars.push_back(code_hex(code) + " <FFFD>\n");
  return cmap_text(codes, chars, {});
}

TounicodeCodes codes_from_map(const std::map<std::uint32_t, std::u32string>& map,
                              std::size_t code_length) {
  TounicodeCodes out;
  // The width is held to 1 to 4, then widened until the largest key fits: length 1 with a key of
  // 0x0141 gives 2. Keys are sorted, so the last one decides.
  std::size_t width = std::max<std::size_t>(1, std::min<std::size_t>(code_length, 4));
  if (!map.empty())
    while (width < 4 && (map.rbegin()->first >> (8 * width)) != 0) ++width;
  out.codespace_ranges.push_back({CodeBytes(width, 0x00), CodeBytes(width, 0xFF)});
  for (auto it = map.begin(); it != map.end();) {
    // Codes 0x41, 0x42 and 0x43 mapped to a, b and x give one range for the first two and a single
    // entry for the third. A step from 0x00FF to 0x0100 also ends a run.
    auto end = std::next(it);
    // A run of codes with consecutive single characters, within one last byte.
    if (it->second.size() == 1 && it->second[0] < 0xFFFF)
      while (end != map.end() && end->first == std::prev(end)->first + 1 &&
             (end->first & 0xFF) != 0 && end->second.size() == 1 &&
             end->second[0] == std::prev(end)->second[0] + 1 && end->second[0] <= 0xFFFF)
        ++end;
    const std::uint32_t last = std::prev(end)->first;
    // Only the first code's text is stored, as a range counts up from it; a run of one code is
    // marked as a bfchar entry.
    out.entries.push_back({code_of(it->first, width), code_of(last, width), utf16_hex(it->second),
                           last != it->first});
    for (auto c = it; c != end; ++c) out.codes.push_back(code_of(c->first, width));
    it = end;
  }
  return out;
}

// Walks bfchar blocks in pairs of source and destination and gives false at the first destination
// that is not FFFD, or when the data ends inside a block.
bool is_safe_stub_cmap(std::span<const std::uint8_t> cmap) {
  const auto is_fffd = [](std::string_view token) {
    if (token.size() < 2 || token.front() != '<' || token.back() != '>') return false;
    std::string digits;
    // Setting bit 0x20 lowers letters and leaves digits alone, so `<FFFD>` and `<ff fd>` both
    // match, while `<FFFDFFFD>` does not.
    for (const char c : token.substr(1, token.size() - 2))
      if (!is_space(static_cast<std::uint8_t>(c))) digits += static_cast<char>(c | 0x20);
    return digits == "fffd";
  };
  Scanner s{cmap, 0};
  bool seen = false;
  while (auto token = s.next_token()) {
    // usecmap brings in the mappings of another CMap, which are not read here, and bfrange
    // destinations are not examined either, so both give false.
    if (*token == "usecmap" || *token == "beginbfrange") return false;
    if (*token != "beginbfchar") continue;
    auto next = s.next_token();
    if (!next) return false;
    while (*next != "endbfchar") {  // *next is a source, not examined
      auto destination = s.next_token();
      if (!destination || !is_fffd(*destination)) return false;
      next = s.next_token();
      if (!next) return false;
      // Set only when a block with at least one entry closes, so a CMap with no bfchar block, or
      // only empty ones, gives false.
      if (*next == "endbfchar") seen = true;
    }
  }
  return seen;
}

}  // namespace pdf_redact::tounicode
