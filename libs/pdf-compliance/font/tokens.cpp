#include "pdf-compliance/font/tokens.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <unordered_map>

#include "pdf-compliance/core/bytes.hpp"
#include "pdf-font/postscript/reader.hpp"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace pdf_compliance::check {

namespace {

using pdf_font::postscript::hex_value;
using pdf_font::postscript::is_delimiter;
using pdf_font::postscript::is_hex_digit;

// The hex digit values between the brackets of a hex string token.
std::vector<uint8_t> hex_digits(Token t) {
  std::vector<uint8_t> out;
  for (size_t i = 1; i + 1 < t.size(); ++i)
    if (const auto c = static_cast<uint8_t>(t[i]); is_hex_digit(c)) out.push_back(hex_value(c));
  return out;
}

bool is_octal(uint8_t c) { return c >= '0' && c <= '7'; }

// Bit k set when p[k] ends a run of regular bytes (white space or a
// delimiter), for k < len (at most 64); the bits from len up are clear.
uint64_t run_end_mask(const uint8_t* p, size_t len) {
  uint64_t mask = 0;
  size_t k = 0;
#if defined(__SSE2__)
  auto eq = [](__m128i v, int c) { return _mm_cmpeq_epi8(v, _mm_set1_epi8(static_cast<char>(c))); };
  auto masked_eq = [&](__m128i v, int keep, int c) {
    return eq(_mm_and_si128(v, _mm_set1_epi8(static_cast<char>(keep))), c);
  };
  for (; k + 16 <= len; k += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + k));
    const __m128i folded = _mm_or_si128(v, _mm_set1_epi8(0x20));  // "[" "]" as "{" "}"
    __m128i hit = _mm_or_si128(eq(v, 0x09), eq(v, 0x0A));
    hit = _mm_or_si128(hit, masked_eq(v, 0xFE, 0x0C));  // FF, CR
    hit = _mm_or_si128(hit, _mm_or_si128(eq(v, 0x20), eq(v, 0x00)));
    hit = _mm_or_si128(hit, masked_eq(v, 0xFE, '('));  // "(" ")"
    hit = _mm_or_si128(hit, masked_eq(v, 0xFD, '<'));  // "<" ">"
    hit = _mm_or_si128(hit, _mm_or_si128(eq(folded, '{'), eq(folded, '}')));
    hit = _mm_or_si128(hit, _mm_or_si128(eq(v, '/'), eq(v, '%')));
    mask |= uint64_t{static_cast<uint16_t>(_mm_movemask_epi8(hit))} << k;
  }
#endif
  for (; k < len; ++k) {
    const uint8_t c = p[k];
    mask |= uint64_t{is_pdf_white(c) || is_delimiter(c)} << k;
  }
  return mask;
}

// The bytes of a literal string's interior with its escapes undone.
std::vector<uint8_t> unescape_literal(std::string_view in) {
  std::vector<uint8_t> out;
  out.reserve(in.size());
  for (size_t i = 0; i < in.size(); ++i) {
    uint8_t c = static_cast<uint8_t>(in[i]);
    if (c != '\\') {
      out.push_back(c);
      continue;
    }
    if (++i == in.size()) break;  // a trailing backslash adds nothing
    c = static_cast<uint8_t>(in[i]);
    if (is_octal(c)) {
      unsigned v = 0;
      size_t n = 0;
      while (n < 3 && i < in.size() && is_octal(static_cast<uint8_t>(in[i]))) {
        v = v * 8 + (static_cast<uint8_t>(in[i]) - '0');
        ++i, ++n;
      }
      --i;
      out.push_back(static_cast<uint8_t>(v & 0xFF));
      continue;
    }
    switch (c) {
      case 'n':
        out.push_back(0x0A);
        break;
      case 'r':
        out.push_back(0x0D);
        break;
      case 't':
        out.push_back(0x09);
        break;
      default:  // "(", ")", "\\" and every other byte stand for themselves
        out.push_back(c);
    }
  }
  return out;
}

}  // namespace

Tokens tokenize_pdf_content(std::span<const uint8_t> content) {
  Tokens out;
  tokenize_pdf_content_into(content, out);
  return out;
}

void tokenize_pdf_content_into(std::span<const uint8_t> content, Tokens& out) {
  auto& spans = out.spans_;
  spans.clear();
  content = content.first(std::min<size_t>(content.size(), UINT32_MAX));
  const size_t n = content.size();
  // Typical content has a token every three or four bytes: growing from
  // empty would copy the list a dozen times. A list reused for page after page
  // grows by doubling, as fresh storage for each slightly larger page is
  // paid again in page faults.
  if (const size_t want = n / 3 + 1; want > spans.capacity()) {
    size_t cap = std::max(want, 2 * spans.capacity());
    // A list past the heap's share takes a whole huge page at once: a run's
    // pages then fill it without a fault each 4 KiB.
    constexpr size_t kHugeSpans = (size_t{2} << 20) / sizeof(Tokens::Span);
    if (cap * sizeof(Tokens::Span) >= Tokens::kMappedFrom) cap = std::max(cap, kHugeSpans);
    spans.reserve(cap);
  }
  out.base_ = reinterpret_cast<const char*>(content.data());
  auto token = [&](size_t from, size_t to) {
    spans.push_back({static_cast<uint32_t>(from), static_cast<uint32_t>(to - from)});
  };
  // The end of a run of regular bytes (or of a name's bytes) from `i`, read
  // from a mask of the 64 bytes from `block`: runs are short, and a byte loop
  // would mispredict its exit at nearly every token.
  size_t block = 0;
  uint64_t ends = run_end_mask(content.data(), std::min<size_t>(n, 64));
  auto run_end = [&](size_t i) {
    while (i < n) {
      if (i >= block + 64) {
        block = i;
        ends = run_end_mask(content.data() + i, std::min<size_t>(n - i, 64));
      }
      if (const uint64_t m = ends >> (i - block))
        return i + static_cast<size_t>(__builtin_ctzll(m));
      i = block + 64;
    }
    return n;
  };
  size_t i = 0;
  while (i < n) {
    const uint8_t c = content[i];
    if (is_pdf_white(c)) {
      ++i;
      continue;
    }
    switch (c) {
      case '%': {
        while (i < n && content[i] != 0x0A && content[i] != 0x0D) ++i;
        continue;
      }
      case '(': {
        size_t j = i + 1;
        int depth = 1;
        while (depth > 0) {
          // String bodies are mostly plain bytes: go from stop to stop.
          j = bytes::find_first_of(content, j, "\\()");
          if (j >= n) break;
          if (content[j] == '\\') {
            j += 2;
            continue;
          }
          if (content[j] == '(') ++depth;
          if (content[j] == ')') --depth;
          ++j;
        }
        j = std::min(j, n);
        token(i, j);
        i = j;
        continue;
      }
      case '<': {
        if (i + 1 < n && content[i + 1] == '<') {
          token(i, i + 2);
          i += 2;
          continue;
        }
        size_t j = bytes::find_first_of(content, i + 1, ">");
        j = std::min(j + 1, n);
        token(i, j);
        i = j;
        continue;
      }
      case '>': {
        size_t len = i + 1 < n && content[i + 1] == '>' ? 2 : 1;
        token(i, i + len);
        i += len;
        continue;
      }
      case ')':
      case '[':
      case ']':
      case '{':
      case '}':
        token(i, i + 1);
        ++i;
        continue;
      case '/': {
        size_t j = run_end(i + 1);
        token(i, j);
        i = j;
        continue;
      }
      default: {
        size_t j = run_end(i + 1);
        token(i, j);
        i = j;
      }
    }
  }
}

std::vector<uint8_t> extract_simple_codes(Token t) {
  std::vector<uint8_t> out;
  any_simple_code(t, [&](uint8_t c) {
    out.push_back(c);
    return false;
  });
  return out;
}

std::vector<uint32_t> extract_cids_from_token(Token t, bool one_byte) {
  std::vector<uint32_t> out;
  if (is_literal_string(t)) {
    std::vector<uint8_t> bytes = unescape_literal(t.substr(1, t.size() - 2));
    if (one_byte) return {bytes.begin(), bytes.end()};
    for (size_t k = 0; k < bytes.size(); k += 2) {
      uint32_t low = k + 1 < bytes.size() ? bytes[k + 1] : 0;
      out.push_back(uint32_t{bytes[k]} << 8 | low);
    }
    return out;
  }
  if (!is_hex_string(t)) return out;
  std::vector<uint8_t> digits = hex_digits(t);
  const size_t group = one_byte ? 2 : 4;
  for (size_t k = 0; k + group <= digits.size(); k += group) {
    uint32_t v = 0;
    for (size_t d = 0; d < group; ++d) v = v << 4 | digits[k + d];
    out.push_back(v);
  }
  return out;
}

void walk_text_operands(const Tokens& tokens, TextOperandVisitor& v) {
  // Index just past the latest "[" seen: where a "TJ" array starts.
  size_t array_start = 0;
  for (size_t i = 0; i < tokens.size(); ++i) {
    const Token t = tokens[i];
    // Every token the walk acts on is "[", "'", "\"" or T plus one letter.
    bool array = false;
    if (t.size() == 1) {
      if (t[0] == '[') {
        array_start = i + 1;
        continue;
      }
      if (t[0] != '\'' && t[0] != '"') continue;
    } else if (t.size() == 2 && t[0] == 'T') {
      if (t[1] == 'f') {
        if (i >= 2) v.font(i, tokens[i - 2]);
        continue;
      }
      if (t[1] != 'j' && t[1] != 'J') continue;
      array = t[1] == 'J';
    } else {
      continue;
    }
    if (i == 0 || !v.wants_operands()) continue;
    if (!(array ? v.show_array(i, array_start) : v.show(i, tokens[i - 1]))) return;
  }
}

namespace {

// Graphics states nested deeper than this share the innermost one's mode.
constexpr size_t kMaxSavedModes = 1024;

struct CodeCollector final : TextOperandVisitor {
  struct Font {
    ShownCodes codes;
    std::vector<std::string> painted_strings;  // when keep_strings
    // Tokens [start, collected) were added by an earlier "TJ" of the same
    // array start: a set needs them only once. One pair for each mode.
    size_t start[2] = {0, 0}, collected[2] = {0, 0};
  };
  const Tokens& tokens;
  std::unordered_map<std::string, Font> fonts;
  Font* current = nullptr;
  // The last "Tf" operand looked up (none at first) and what it gave.
  std::optional<Token> last_font;
  Font* last_current = nullptr;
  // Text rendering mode 3 (neither fill, stroke nor clip) as of token
  // `cursor`, followed through q, Q and Tr.
  size_t cursor = 0;
  bool invisible = false;
  std::vector<bool> saved;
  bool keep_strings = false;

  explicit CodeCollector(const Tokens& t, bool strings = false)
      : tokens(t), keep_strings(strings) {}

  void advance(size_t i) {
    for (; cursor < i; ++cursor) {
      const Token t = tokens[cursor];
      if (t == "q") {
        if (saved.size() < kMaxSavedModes) saved.push_back(invisible);
      } else if (t == "Q") {
        if (!saved.empty()) {
          invisible = saved.back();
          saved.pop_back();
        }
      } else if (t == "Tr") {
        invisible = cursor >= 1 && tokens[cursor - 1] == "3";
      }
    }
  }
  void add(Token t) {
    any_simple_code(t, [&](uint8_t c) {
      current->codes.all.set(c);
      if (!invisible) current->codes.painted.set(c);
      return false;
    });
    if (keep_strings && !invisible && (is_literal_string(t) || is_hex_string(t))) {
      std::string& bytes = current->painted_strings.emplace_back();
      any_simple_code(t, [&](uint8_t c) {
        bytes.push_back(static_cast<char>(c));
        return false;
      });
    }
  }
  void font(size_t, Token f) override {
    // Content selects the same few fonts over and over: the last lookup is
    // kept (entries stay put as the map grows).
    if (f == last_font) {
      current = last_current;
      return;
    }
    current = !f.empty() && f.front() == '/' ? &fonts[std::string(f.substr(1))] : nullptr;
    last_font = f;
    last_current = current;
  }
  bool wants_operands() const override { return current != nullptr; }
  bool show(size_t i, Token operand) override {
    advance(i);
    add(operand);
    return true;
  }
  bool show_array(size_t i, size_t first) override {
    advance(i);
    const int m = invisible ? 1 : 0;
    size_t from = first == current->start[m] ? std::max(first, current->collected[m]) : first;
    for (size_t k = from; k < i; ++k) add(tokens[k]);
    current->start[m] = first;
    current->collected[m] = i;
    return true;
  }
};

// Two visitors on one walk: each sees the calls it would see walked alone,
// and one that ends its walk is left out from then on.
struct BothVisitors final : TextOperandVisitor {
  TextOperandVisitor& a;
  TextOperandVisitor& b;
  bool a_on = true, b_on = true;

  BothVisitors(TextOperandVisitor& x, TextOperandVisitor& y) : a(x), b(y) {}
  void font(size_t i, Token f) override {
    if (a_on) a.font(i, f);
    if (b_on) b.font(i, f);
  }
  bool wants_operands() const override {
    return (a_on && a.wants_operands()) || (b_on && b.wants_operands());
  }
  bool show(size_t i, Token operand) override {
    if (a_on && a.wants_operands()) a_on = a.show(i, operand);
    if (b_on && b.wants_operands()) b_on = b.show(i, operand);
    return a_on || b_on;
  }
  bool show_array(size_t i, size_t first) override {
    if (a_on && a.wants_operands()) a_on = a.show_array(i, first);
    if (b_on && b.wants_operands()) b_on = b.show_array(i, first);
    return a_on || b_on;
  }
};

}  // namespace

std::unordered_map<std::string, ShownCodes> collect_shown_codes_by_font(const Tokens& tokens,
                                                                        TextOperandVisitor* also) {
  CodeCollector c(tokens);
  if (also) {
    BothVisitors both(c, *also);
    walk_text_operands(tokens, both);
  } else {
    walk_text_operands(tokens, c);
  }
  std::unordered_map<std::string, ShownCodes> out;
  for (auto& [name, font] : c.fonts) out.emplace(name, font.codes);
  return out;
}

std::unordered_map<std::string, CodeSet> collect_rendered_codes_by_font(const Tokens& tokens,
                                                                        TextOperandVisitor* also) {
  std::unordered_map<std::string, CodeSet> out;
  for (auto& [name, codes] : collect_shown_codes_by_font(tokens, also))
    out.emplace(name, codes.all);
  return out;
}

std::unordered_map<std::string, std::vector<std::string>> collect_painted_strings_by_font(
    const Tokens& tokens) {
  CodeCollector c(tokens, /*strings=*/true);
  walk_text_operands(tokens, c);
  std::unordered_map<std::string, std::vector<std::string>> out;
  for (auto& [name, font] : c.fonts)
    if (!font.painted_strings.empty()) out.emplace(name, std::move(font.painted_strings));
  return out;
}

CodeSet collect_rendered_codes_from_tokens(const Tokens& tokens, std::string_view resource_name) {
  auto by_font = collect_rendered_codes_by_font(tokens);
  auto it = by_font.find(std::string(resource_name));
  return it == by_font.end() ? CodeSet{} : it->second;
}

}  // namespace pdf_compliance::check
