// The font checks' own light lexer over decoded content, the string operands
// it yields and the walk that pairs text-showing operators with their
// operands. Nothing is interpreted: tokens are runs of the content bytes.
#pragma once

#include <bitset>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "pdf-compliance/core/bytes.hpp"
#include "pdf-font/postscript/reader.hpp"
#include "support/big_buffer.hpp"

namespace pdf_compliance::check {

// White space of the font checks' byte scans (0x0B is an ordinary byte).
constexpr bool is_pdf_white(uint8_t c) { return bytes::is_white(c); }

// A run of the content bytes, delimiters and escapes as written. Tokens view
// the content they were made from, which the caller keeps alive.
using Token = std::string_view;
using CodeSet = std::bitset<256>;

// The tokens of one content, each kept as its offset and length there: half
// the size of a view, for a list of a token every three or four bytes whose
// first touch costs page faults. Content past 4 GiB is not tokenized (callers
// cap it far lower).
class Tokens {
  struct Span {
    uint32_t from, len;
  };

 public:
  class iterator {
   public:
    iterator(const Tokens* t, size_t i) : t_(t), i_(i) {}
    Token operator*() const { return (*t_)[i_]; }
    iterator& operator++() {
      ++i_;
      return *this;
    }
    bool operator==(const iterator& o) const { return i_ == o.i_; }

   private:
    const Tokens* t_;
    size_t i_;
  };

  size_t size() const { return spans_.size(); }
  bool empty() const { return spans_.empty(); }
  Token operator[](size_t i) const { return {base_ + spans_[i].from, spans_[i].len}; }
  iterator begin() const { return {this, 0}; }
  iterator end() const { return {this, spans_.size()}; }

 private:
  friend void tokenize_pdf_content_into(std::span<const uint8_t> content, Tokens& out);
  // Lists from this size on are mapped apart from the heap, in huge pages.
  static constexpr size_t kMappedFrom = size_t{256} << 10;
  const char* base_ = nullptr;
  std::vector<Span, support::BigAllocator<Span, kMappedFrom>> spans_;
};

// Splits content into tokens: white space and comments dropped, strings and
// names kept whole.
Tokens tokenize_pdf_content(std::span<const uint8_t> content);
// The same into `out`, whose earlier tokens are dropped and whose storage is
// reused.
void tokenize_pdf_content_into(std::span<const uint8_t> content, Tokens& out);

inline bool is_literal_string(Token t) {
  return t.size() >= 2 && t.front() == '(' && t.back() == ')';
}
inline bool is_hex_string(Token t) { return t.size() >= 2 && t.front() == '<' && t.back() == '>'; }

// The bytes a string token stands for (escapes undone, hex digits paired, an
// odd last digit padded with 0); empty for any other token.
std::vector<uint8_t> extract_simple_codes(Token t);
// The same bytes handed to f(byte) in order, without a list, until f returns
// true; true when it did.
template <class F>
bool any_simple_code(Token t, F&& f);

// The CIDs a string token shows with a composite font: literal bytes taken in
// big-endian pairs (an odd last byte b gives 256 * b), hex digits in groups of
// four; with `one_byte` every byte, or every complete hex pair, is one CID.
// Incomplete hex groups are ignored.
std::vector<uint32_t> extract_cids_from_token(Token t, bool one_byte);

// The text-showing operand walk: "Tf" (at index 2 or later) selects the font
// named by the token two places back; "Tj", "'" and "\"" show the token just
// before them; "TJ" shows the tokens between the nearest "[" before it and
// itself (from the start when there is none). q/Q and BT/ET do not matter.
struct TextOperandVisitor {
  virtual ~TextOperandVisitor() = default;
  // A "Tf" at index `i`; `font` is token i - 2, slash included.
  virtual void font(size_t i, Token font) = 0;
  // Whether the operands of a show operator are wanted now (the font that is
  // current matters to the caller); false skips the operator.
  virtual bool wants_operands() const = 0;
  // "Tj", "'" or "\"" at index `i`, showing token i - 1. False ends the walk.
  virtual bool show(size_t i, Token operand) = 0;
  // "TJ" at index `i`, showing the tokens in [first, i) (string or not).
  // False ends the walk.
  virtual bool show_array(size_t i, size_t first) = 0;
};
void walk_text_operands(const Tokens& tokens, TextOperandVisitor& v);

// The one-byte codes shown while the font listed under `resource_name` (no
// slash) is current. Stays linear when many "TJ" share one array start.
CodeSet collect_rendered_codes_from_tokens(const Tokens& tokens, std::string_view resource_name);
// The same for every font the content selects, in one pass: the resource
// name (no slash) to its codes. A name absent here shows nothing. `also`, when
// given, is walked in the same pass, as walk_text_operands would walk it.
std::unordered_map<std::string, CodeSet> collect_rendered_codes_by_font(
    const Tokens& tokens, TextOperandVisitor* also = nullptr);

// A font's codes as shown: all of them, and those painted, shown in a text
// rendering mode other than 3 (which neither fills, strokes nor clips).
struct ShownCodes {
  CodeSet all, painted;
};
// collect_rendered_codes_by_font with the painted codes beside.
std::unordered_map<std::string, ShownCodes> collect_shown_codes_by_font(
    const Tokens& tokens, TextOperandVisitor* also = nullptr);
// The strings painted with each font, by resource name (no slash), as their
// bytes; a "TJ" array that several operators share counts once. A font
// absent here paints nothing.
std::unordered_map<std::string, std::vector<std::string>> collect_painted_strings_by_font(
    const Tokens& tokens);

template <class F>
bool any_simple_code(Token t, F&& f) {
  using pdf_font::postscript::hex_value;
  using pdf_font::postscript::is_hex_digit;
  auto octal = [](uint8_t c) { return c >= '0' && c <= '7'; };
  if (is_literal_string(t)) {
    const std::string_view in = t.substr(1, t.size() - 2);
    for (size_t i = 0; i < in.size(); ++i) {
      uint8_t c = static_cast<uint8_t>(in[i]);
      if (c != '\\') {
        if (f(c)) return true;
        continue;
      }
      if (++i == in.size()) break;  // a trailing backslash adds nothing
      c = static_cast<uint8_t>(in[i]);
      if (octal(c)) {
        unsigned v = 0;
        for (size_t n = 0; n < 3 && i < in.size() && octal(static_cast<uint8_t>(in[i])); ++i, ++n)
          v = v * 8 + (static_cast<uint8_t>(in[i]) - '0');
        --i;
        if (f(static_cast<uint8_t>(v & 0xFF))) return true;
        continue;
      }
      // "(", ")", "\\" and every other escaped byte stand for themselves.
      if (c == 'n') c = 0x0A;
      if (c == 'r') c = 0x0D;
      if (c == 't') c = 0x09;
      if (f(c)) return true;
    }
    return false;
  }
  if (!is_hex_string(t)) return false;
  int high = -1;
  for (size_t i = 1; i + 1 < t.size(); ++i) {
    const auto c = static_cast<uint8_t>(t[i]);
    if (!is_hex_digit(c)) continue;
    if (high < 0) {
      high = hex_value(c);
    } else {
      if (f(static_cast<uint8_t>(high << 4 | hex_value(c)))) return true;
      high = -1;
    }
  }
  return high >= 0 && f(static_cast<uint8_t>(high << 4));
}

}  // namespace pdf_compliance::check
