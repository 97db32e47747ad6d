// ToUnicode maps: the read side's reading of a font's map, and a tolerant
// reading of CMap bytes (the hexadecimal strings of bfchar and bfrange
// blocks, paired or grouped by position; not a CMap interpreter: nothing
// fails, and what cannot be read gives fewer entries).
#include <unicode/uchar.h>

#include "pdf-font/cmap/parse.hpp"
#include "pdf-font/cmap/resolver.hpp"
#include "pdf-manip/cid_codes.hpp"
#include "pdf-redact/positioned_text/text.hpp"
#include "pdf-redact/positioned_text/text_chars.hpp"
#include "support/utf8.hpp"

namespace pdf_redact::positioned_text {

namespace {

using Text = std::u32string;
using chars::hex_digit;
using chars::is_scalar;
using chars::next_char;

// An unsigned hexadecimal number with an optional leading "+"; none when
// empty, when a character is not a digit, or when it does not fit.
std::optional<std::uint32_t> parse_hex(std::string_view s, std::uint64_t max) {
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  std::uint64_t v = 0;
  for (const char c : s) {
    const int d = hex_digit(c);
    if (d < 0) return std::nullopt;
    v = v << 4 | static_cast<std::uint64_t>(d);
    if (v > max) return std::nullopt;
  }
  return static_cast<std::uint32_t>(v);
}

// A source or range bound: anything unreadable reads as 0.
std::uint32_t code_token(std::string_view s) { return parse_hex(s, 0xFFFFFFFF).value_or(0); }

bool is_white(char32_t c) {
  return c < 0x80 ? (c == ' ' || (c >= 9 && c <= 13)) : u_isUWhiteSpace(static_cast<UChar32>(c));
}

bool is_boundary(std::string_view s, std::size_t i) {
  return i >= s.size() || (static_cast<unsigned char>(s[i]) & 0xC0) != 0x80;
}

// The map being filled, under its bounds.
struct Sink {
  ToUnicodeMap map;
  std::size_t chars = 0;       // characters held by all entries
  std::size_t range_work = 0;  // destination digits written by all ranges

  void insert(std::uint32_t code, Text text) {
    auto it = map.find(code);
    if (it != map.end()) {
      if (chars - it->second.size() + text.size() > kMaxToUnicodeChars) return;
      chars = chars - it->second.size() + text.size();
      it->second = std::move(text);
      return;
    }
    if (map.size() >= kMaxToUnicodeEntries || chars + text.size() > kMaxToUnicodeChars) return;
    chars += text.size();
    map.emplace(code, std::move(text));
  }
};

// Blocks of `begin` … `end` keywords. A block also ends at the next `begin`
// keyword: blocks left open would otherwise all run to the end of the text,
// and scanning each again costs time quadratic in the CMap's size.
template <class F>
void for_each_block(std::string_view text, std::string_view begin, std::string_view end, F&& f) {
  std::size_t at = text.find(begin);
  while (at != std::string_view::npos) {
    const std::size_t start = at + begin.size();
    const std::size_t next = text.find(begin, start);
    std::string_view block =
        text.substr(start, next == std::string_view::npos ? next : next - start);
    block = block.substr(0, block.find(end));
    f(block);
    at = next;
  }
}

void single_code_pass(std::string_view text, Sink& sink) {
  for_each_block(text, "beginbfchar", "endbfchar", [&](std::string_view block) {
    std::vector<std::string> tokens;
    std::string buf;
    bool in_token = false;
    for (std::size_t i = 0; i < block.size();) {
      const auto [c, n] = next_char(block, i);
      if (c == '<') {
        buf.clear();
        in_token = true;
      } else if (c == '>') {
        if (in_token) tokens.push_back(buf);
        buf.clear();
        in_token = false;
      } else if (in_token && !is_white(c)) {
        buf.append(block.substr(i, n));
      }
      i += n;
    }
    for (std::size_t k = 0; k + 1 < tokens.size(); k += 2)
      sink.insert(code_token(tokens[k]), hex_to_unicode_string(tokens[k + 1]));
  });
}

std::size_t char_count(std::string_view s) {
  std::size_t n = 0;
  for (const char c : s) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return n;
}

void expand_range(std::uint32_t lo, std::uint32_t hi, const std::string& destination, Sink& sink) {
  if (lo > hi) return;
  const std::uint32_t d = code_token(destination);
  const std::size_t n = char_count(destination);
  // At most kMaxRangeCodes codes a range, and a bound on the digits all
  // ranges write: repeated ranges would otherwise replace entries without
  // end, and long destinations cost their length for every code.
  const std::uint64_t count = std::min<std::uint64_t>(std::uint64_t{hi} - lo + 1, kMaxRangeCodes);
  const std::size_t cost = std::max<std::size_t>(n, 8);
  std::string padded;
  for (std::uint64_t k = 0; k < count; ++k) {
    if (sink.range_work + cost > kMaxRangeWork) return;
    sink.range_work += cost;
    const std::uint32_t v = static_cast<std::uint32_t>(k) + d;  // wraps as 32 bits
    if (n <= 4) {
      sink.insert(lo + static_cast<std::uint32_t>(k), is_scalar(v) ? Text(1, v) : Text());
    } else {
      // v in uppercase hexadecimal, zero-padded on the left to n digits.
      static constexpr char kDigits[] = "0123456789ABCDEF";
      std::size_t digits = 1;
      for (std::uint32_t x = v >> 4; x != 0; x >>= 4) ++digits;
      const std::size_t width = std::max(n, digits);
      padded.assign(width, '0');
      for (std::size_t i = 0, x = v; x != 0; ++i, x >>= 4) padded[width - 1 - i] = kDigits[x & 15];
      sink.insert(lo + static_cast<std::uint32_t>(k), hex_to_unicode_string(padded));
    }
  }
}

void range_pass(std::string_view text, Sink& sink) {
  for_each_block(text, "beginbfrange", "endbfrange", [&](std::string_view block) {
    std::vector<std::string> tokens;
    std::vector<std::vector<std::string>> arrays;
    std::vector<std::string> current;
    bool in_array = false;
    for (std::size_t i = 0; i < block.size();) {
      const char c = block[i];
      if (c == '<') {
        std::string token;
        ++i;
        while (i < block.size() && block[i] != '>') {
          const auto [ch, n] = next_char(block, i);
          if (!is_white(ch)) token.append(block.substr(i, n));
          i += n;
        }
        if (i < block.size()) ++i;  // the '>'
        (in_array ? current : tokens).push_back(std::move(token));
        continue;
      }
      if (c == '[') {
        current.clear();
        in_array = true;
      } else if (c == ']') {
        arrays.push_back(std::move(current));
        current.clear();
        tokens.emplace_back();
        in_array = false;
      }
      ++i;
    }
    std::size_t next_array = 0;
    for (std::size_t k = 0; k + 2 < tokens.size(); k += 3) {
      const std::uint32_t lo = code_token(tokens[k]);
      const std::uint32_t hi = code_token(tokens[k + 1]);
      if (!tokens[k + 2].empty()) {
        expand_range(lo, hi, tokens[k + 2], sink);
        continue;
      }
      if (next_array >= arrays.size()) continue;
      const auto& elements = arrays[next_array++];
      for (std::size_t e = 0; e < elements.size(); ++e) {
        const std::uint32_t code = lo + static_cast<std::uint32_t>(e);  // wraps as 32 bits
        if (code <= hi) sink.insert(code, hex_to_unicode_string(elements[e]));
      }
    }
  });
}

}  // namespace

std::u32string hex_to_unicode_string(std::string_view hex) {
  // Ranges call this for every code: no buffer on the heap but the result.
  std::uint8_t small[64];
  std::vector<std::uint8_t> large;
  std::uint8_t* bytes = small;
  if (hex.size() / 2 + 1 > sizeof small) {
    large.resize(hex.size() / 2 + 1);
    bytes = large.data();
  }
  std::size_t n = 0;
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    const std::size_t end = std::min(i + 2, hex.size());
    if (!is_boundary(hex, i) || !is_boundary(hex, end)) continue;
    if (auto b = parse_hex(hex.substr(i, end - i), 0xFF))
      bytes[n++] = static_cast<std::uint8_t>(*b);
  }
  if (n == 1) return Text(1, bytes[0]);
  if (n < 2 || n % 2 != 0) return {};
  // UTF-16BE; an unpaired surrogate becomes U+FFFD.
  Text out;
  out.reserve(n / 2);
  for (std::size_t i = 0; i < n; i += 2) {
    const char32_t u = static_cast<char32_t>(bytes[i] << 8 | bytes[i + 1]);
    const char32_t low = i + 3 < n ? static_cast<char32_t>(bytes[i + 2] << 8 | bytes[i + 3]) : 0;
    if (u >= 0xD800 && u <= 0xDBFF && low >= 0xDC00 && low <= 0xDFFF) {
      out.push_back(0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00));
      i += 2;
    } else {
      out.push_back(u >= 0xD800 && u <= 0xDFFF ? 0xFFFD : u);
    }
  }
  return out;
}

ToUnicodeMap parse_to_unicode_cmap(std::span<const std::uint8_t> cmap) {
  const std::string text = support::utf8_lossy(cmap);
  Sink sink;
  single_code_pass(text, sink);
  range_pass(text, sink);
  return std::move(sink.map);
}

FontUnicode read_to_unicode(const Document& document, const Dictionary& font) {
  FontUnicode out;
  const Object* value = resolve_object(document, font.find("ToUnicode"));
  if (!value) return out;
  if (const tarnwick_mardo::Name* name = value->name()) {
    out.map = pdf_manip::cid_codes::predefined_cmap(name->bytes);
    return out;
  }
  const tarnwick_mardo::Stream* stream = value->stream();
  if (!stream) return out;
  // The read side's parser on the decoded data. A map it refuses, or data
  // whose filters fail, the read side does not read at all; this decoder
  // still reads it tolerantly (the still-encoded bytes in the second case),
  // a road of its own, so a page it decodes through such a map is left to
  // the closing check's extraction.
  if (const auto data = stream->dict.has("Filter")
                            ? stream->decompressed_content()
                            : tarnwick_mardo::Result<tarnwick_mardo::Bytes>(stream->content))
    if (auto map =
            pdf_font::cmap::parse::parse_to_unicode(*data, pdf_font::cmap::embedded_resolver())) {
      out.map = std::make_shared<const pdf_font::cmap::CMap>(std::move(*map));
      return out;
    }
  out.tolerant = parse_to_unicode_cmap(stream->decoded_or_stored());
  return out;
}

std::optional<std::u32string> FontUnicode::text(std::uint32_t code) const {
  if (map) {
    const auto v = map->lookup_bf_string(code);
    if (!v) return std::nullopt;
    return v->kind == pdf_font::cmap::BfValue::Kind::Char ? std::u32string(1, v->ch) : v->text;
  }
  const auto it = tolerant.find(code);
  if (it == tolerant.end()) return std::nullopt;
  return it->second;
}

}  // namespace pdf_redact::positioned_text
