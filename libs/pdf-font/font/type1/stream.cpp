/*
 * Splits the text of a Type 1 font program into tokens and builds numbers, arrays, the encoding
 * and the glyph and subroutine tables from them. The readers share one cursor, pos_, over data_,
 * and apart from peek_token they leave it where they stopped, even on failure. Charstring bodies
 * are not tokens: once RD or -| is read, read_binary takes them by length, and decrypt_charstring
 * returns an owned copy. Tokens themselves are views, so text that must outlast the data is copied
 * into strings.
 */
#include "pdf-font/font/type1/stream.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include "pdf-font/font/type1/decrypt.hpp"
#include "pdf-font/postscript/utf8.hpp"
#include "support/log.hpp"

namespace pdf_font::font::type1 {
namespace {

constexpr const char* kTarget = "pdf_font::font::type1";

std::string_view as_text(std::span<const std::uint8_t> s) {
  return {reinterpret_cast<const char*>(s.data()), s.size()};
}

bool is_utf8(std::span<const std::uint8_t> s) { return postscript::is_valid_utf8(s); }

// Signed integer in `base` with an optional sign; none on a bad digit or overflow.
std::optional<std::int64_t> parse_in_base(std::string_view s, unsigned base) {
  bool negative = false;
  if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
    negative = s.front() == '-';
    s.remove_prefix(1);
  }
  if (s.empty()) return std::nullopt;
  // Accumulate negatively so that the most negative value fits.
  std::int64_t v = 0;
  constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
  for (char ch : s) {
    unsigned d;
    if (ch >= '0' && ch <= '9') {
      d = static_cast<unsigned>(ch - '0');
    } else if ((ch | 0x20) >= 'a' && (ch | 0x20) <= 'z') {
      d = static_cast<unsigned>((ch | 0x20) - 'a' + 10);
    } else {
      return std::nullopt;
    }
    if (d >= base) return std::nullopt;
    // Tests whether v * base - d would drop below kMin before computing it. Division truncates
    // toward zero, which rounds this negative bound up to the smallest v that fits. In base 10
    // with v = -922337203685477580, a digit of 8 is accepted and lands on kMin, while 9 is
    // rejected.
    if (v < (kMin + static_cast<std::int64_t>(d)) / static_cast<std::int64_t>(base))
      return std::nullopt;
    v = v * static_cast<std::int64_t>(base) - static_cast<std::int64_t>(d);
  }
  if (negative) return v;
  // kMin has no positive counterpart, so 9223372036854775808 is accepted only with a minus sign.
  if (v == kMin) return std::nullopt;
  return -v;
}

// A float as written in a font program: decimal with optional fraction and
// exponent, or inf / infinity / nan in any case. No radix or hex forms.
std::optional<float> parse_float(std::string_view s) {
  std::string_view body = s;
  bool negative = false;
  if (!body.empty() && (body.front() == '+' || body.front() == '-')) {
    negative = body.front() == '-';
    body.remove_prefix(1);
  }
  // Setting bit 0x20 folds ASCII capitals to lower case, so `b` must be given in lower case.
  auto lower_eq = [](std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
      if ((a[i] | 0x20) != b[i]) return false;
    return true;
  };
  if (lower_eq(body, "inf") || lower_eq(body, "infinity"))
    return negative ? -std::numeric_limits<float>::infinity()
                    : std::numeric_limits<float>::infinity();
  if (lower_eq(body, "nan")) return std::numeric_limits<float>::quiet_NaN();

  // The syntax is checked by hand first, so that from_chars sees only a complete decimal number.
  // It would otherwise stop quietly at the first bad character.
  std::size_t i = 0;
  auto digits = [&] {
    std::size_t start = i;
    while (i < body.size() && body[i] >= '0' && body[i] <= '9') ++i;
    return i - start;
  };
  std::size_t n = digits();
  if (i < body.size() && body[i] == '.') {
    ++i;
    n += digits();
  }
  // Digits on both sides of the point count together: "5." and ".5" pass, "." alone does not.
  if (n == 0) return std::nullopt;
  if (i < body.size() && (body[i] == 'e' || body[i] == 'E')) {
    ++i;
    if (i < body.size() && (body[i] == '+' || body[i] == '-')) ++i;
    if (digits() == 0) return std::nullopt;
  }
  if (i != body.size()) return std::nullopt;
  double d = 0.0;
  auto [ptr, ec] = std::from_chars(body.data(), body.data() + body.size(), d);
  // from_chars reports overflow and underflow alike and leaves d unchanged, so the exponent's sign
  // decides: 1e-400 becomes 0 and 1e400 infinity. Reading body[e + 1] is within bounds because a
  // digit was required after the exponent.
  if (ec == std::errc::result_out_of_range) {
    auto e = body.find_first_of("eE");
    bool tiny = e != std::string_view::npos && body[e + 1] == '-';
    d = tiny ? 0.0 : std::numeric_limits<double>::infinity();
  } else if (ec != std::errc()) {
    return std::nullopt;
  }
  float f = static_cast<float>(d);
  return negative ? -f : f;
}

std::optional<float> token_float(stream::Token t) {
  if (!is_utf8(t)) return std::nullopt;
  return parse_float(as_text(t));
}

std::optional<std::int64_t> token_int(stream::Token t) {
  if (!is_utf8(t)) return std::nullopt;
  return parse_int(as_text(t));
}

// Token returned for `<>`. It has static storage because tokens are views, and it is the one token
// that does not point into data_, so its address must not be used to compute a position.
const std::uint8_t kEmptyHex[] = {'(', ' ', ')'};

}  // namespace

// Accepts plain decimal or the radix form base#digits: "16#FF" gives 255 and "8#17" gives 15. A
// `#` anywhere but at index 1 or 2 falls through to the decimal parser, which rejects it.
std::optional<std::int64_t> parse_int(std::string_view text) {
  auto hash = text.find('#');
  if (hash != std::string_view::npos && (hash == 1 || hash == 2)) {
    std::string_view base_part = text.substr(0, hash);
    // A plus sign may precede the base, as in "+8#17"; it uses up one of the two characters
    // allowed before `#`.
    if (base_part.front() == '+') base_part.remove_prefix(1);
    if (base_part.empty()) return std::nullopt;
    unsigned base = 0;
    for (char ch : base_part) {
      if (ch < '0' || ch > '9') return std::nullopt;
      base = base * 10 + static_cast<unsigned>(ch - '0');
    }
    if (base < 2 || base > 36) return std::nullopt;
    return parse_in_base(text.substr(hash + 1), base);
  }
  return parse_in_base(text, 10);
}

namespace stream {

bool token_is(Token t, std::string_view text) { return as_text(t) == text; }

// Prints byte values, since a token may hold bytes that are not text: `dup` appears as [100, 117,
// 112].
std::string token_bytes(Token t) {
  std::string s = "[";
  for (std::size_t i = 0; i < t.size(); ++i) {
    if (i) s += ", ";
    s += std::to_string(t[i]);
  }
  s += "]";
  return s;
}

// Returns the next token as a view and moves the cursor past it, or none at the end of the data.
// Strings are not read as a unit: `(` is a token of its own and the text after it is split like
// any other. A `/`, `<` or `>` that is the very last byte also yields none.
std::optional<Token> Stream::next_token() {
  const std::size_t n = data_.size();
  for (;;) {
    while (pos_ < n && is_white_space(data_[pos_])) ++pos_;
    if (pos_ >= n) return std::nullopt;
    // A comment may be followed by more white space or another comment, so the loop starts over
    // after each one.
    if (data_[pos_] != '%') break;
    while (pos_ < n && data_[pos_] != '\r' && data_[pos_] != '\n') ++pos_;
    if (pos_ >= n) return std::nullopt;
    ++pos_;  // the line end belongs to the comment
  }
  const std::size_t start = pos_;
  const std::uint8_t b = data_[pos_];
  const bool last = pos_ + 1 >= n;
  switch (b) {
    case '(':
    case '[':
    case ']':
    case '{':
    case '}':
      ++pos_;
      return data_.subspan(start, 1);
    case '/': {
      if (last) return std::nullopt;
      const std::uint8_t next = data_[pos_ + 1];
      // The slash stays in the token, so `/A` comes back as two bytes and callers strip it. A
      // slash with no name after it is returned alone, together with one following white-space
      // byte that is consumed but not returned.
      pos_ += 1;
      if (is_regular(next)) {
        while (pos_ < n && is_regular(data_[pos_])) ++pos_;
        return data_.subspan(start, pos_ - start);
      }
      if (is_white_space(next)) ++pos_;
      return data_.subspan(start, 1);
    }
    case '<': {
      if (last) return std::nullopt;
      const std::uint8_t next = data_[pos_ + 1];
      if (next == '<') {
        pos_ += 2;
        return data_.subspan(start, 2);
      }
      if (next == '>') {
        pos_ += 2;
        return Token(kEmptyHex, 3);
      }
      pos_ += 1;
      return data_.subspan(start, 1);
    }
    case '>': {
      if (last) return std::nullopt;
      if (data_[pos_ + 1] == '>') {
        pos_ += 2;
        return data_.subspan(start, 2);
      }
      pos_ += 1;
      return data_.subspan(start, 1);
    }
    default:
      // The first byte is taken without asking is_regular, so a stray `)` still advances the
      // cursor. Without this, loops that read until a keyword could stay on the same byte.
      ++pos_;
      while (pos_ < n && is_regular(data_[pos_])) ++pos_;
      return data_.subspan(start, pos_ - start);
  }
}

// Reads a token and then restores the cursor, so the next next_token call returns the same one.
std::optional<Token> Stream::peek_token() {
  const std::size_t saved = pos_;
  auto t = next_token();
  pos_ = saved;
  return t;
}

std::optional<std::int64_t> Stream::next_int() {
  auto t = next_token();
  if (!t) return std::nullopt;
  return token_int(*t);
}

// Stops just after the first `begin` or `end`, without tracking nesting, or at the end of the
// data.
void Stream::skip_dict() {
  while (auto t = next_token()) {
    if (token_is(*t, "begin") || token_is(*t, "end")) return;
  }
}

std::optional<EncodingType> Stream::read_encoding() {
  // These two tokens are either `StandardEncoding def` or the start of an array definition such as
  // `256 array`, whose size is not used.
  auto a = next_token();
  auto b = next_token();
  if (!a || !b) return std::nullopt;
  if (token_is(*a, "StandardEncoding") && token_is(*b, "def")) return EncodingType();

  // Look ahead for the first `dup`; `def` or `readonly` first means no entries.
  for (;;) {
    auto t = peek_token();
    if (!t) return EncodingType::custom({});
    // `dup` was only peeked, so the entry loop below reads it as the start of its first entry.
    if (token_is(*t, "dup")) break;
    next_token();
    if (token_is(*t, "def") || token_is(*t, "readonly")) return EncodingType::custom({});
  }

  EncodingType::CustomMap map;
  for (;;) {
    auto t = next_token();
    if (!t || token_is(*t, "def") || token_is(*t, "readonly")) break;
    if (!token_is(*t, "dup")) {
      TW_ERROR(kTarget, "Unexpected token {}", token_bytes(*t));
      return std::nullopt;
    }
    auto code_tok = next_token();
    if (!code_tok) return std::nullopt;
    auto code = token_int(*code_tok);
    if (!code) return std::nullopt;
    auto name_tok = next_token();
    if (!name_tok || name_tok->empty()) return std::nullopt;
    // Drops the leading slash: `dup 65 /A put` stores "A" under 65, and `8#101` as the code would
    // give the same key.
    auto name = name_tok->subspan(1);
    if (!is_utf8(name)) return std::nullopt;
    auto put = next_token();
    if (!put) return std::nullopt;
    if (!token_is(*put, "put")) {
      TW_ERROR(kTarget, "Unexpected token {}", token_bytes(*put));
      return std::nullopt;
    }
    // Must come before the narrowing cast, which would turn 256 into 0. A code given twice keeps
    // its last name.
    if (*code < 0 || *code > 255) return std::nullopt;
    map[static_cast<std::uint8_t>(*code)] = std::string(as_text(name));
  }
  return EncodingType::custom(std::move(map));
}

// Only `[` opens the array. Tokens that are not numbers are skipped, so `[1 x 2]` gives {1, 2},
// and a missing `]` ends the array at the end of the data.
std::optional<std::vector<float>> Stream::read_float_array() {
  auto open = next_token();
  if (!open || !token_is(*open, "[")) return std::nullopt;
  std::vector<float> out;
  while (auto t = next_token()) {
    if (token_is(*t, "]")) break;
    if (auto f = token_float(*t)) out.push_back(*f);
  }
  return out;
}

std::optional<std::array<float, 6>> Stream::read_font_matrix() {
  next_token();  // the opening bracket, whatever it is
  std::array<float, 6> m{};
  for (float& v : m) {
    auto t = next_token();
    // Running out of data leaves the remaining elements at zero, whereas a token that is not a
    // number, including an early `]`, fails the whole matrix. After six numbers the closing
    // bracket is still unread.
    if (!t) break;
    auto f = token_float(*t);
    if (!f) return std::nullopt;
    v = *f;
  }
  return m;
}

std::optional<std::span<const std::uint8_t>> Stream::read_binary(std::int64_t n) {
  // Skips exactly one byte rather than all white space, because the binary data may itself begin
  // with a byte that looks like white space.
  if (pos_ < data_.size()) ++pos_;  // the separator after RD
  // Compares against the bytes left instead of computing pos_ + n, which could overflow for a huge
  // length.
  if (n < 0 || static_cast<std::uint64_t>(n) > data_.size() - pos_) return std::nullopt;
  auto out = data_.subspan(pos_, static_cast<std::size_t>(n));
  pos_ += static_cast<std::size_t>(n);
  return out;
}

std::optional<SubroutineMap> Stream::parse_subroutines(std::int64_t len_iv, bool encrypted) {
  auto count = next_int();
  if (!count) return std::nullopt;
  SubroutineMap map;
  // The count only tells an empty array from a filled one. How many entries are read depends on
  // the closing tokens, not on this number.
  if (*count <= 0) return map;

  for (;;) {
    auto t = peek_token();
    if (!t) return map;
    if (token_is(*t, "dup")) break;
    next_token();
    // An end-of-array token ahead of any `dup` means there are no entries, so the map is returned
    // empty.
    if (token_is(*t, "noaccess") || token_is(*t, "ND") || token_is(*t, "|-")) return map;
  }

  for (;;) {
    auto t = next_token();
    // Between entries, the end of the data counts as a normal end. Inside an entry it is a
    // failure.
    if (!t || token_is(*t, "ND") || token_is(*t, "|-")) return map;
    if (token_is(*t, "noaccess")) {
      auto d = next_token();
      if (d && token_is(*d, "def")) return map;
      TW_ERROR(kTarget, "invalid sequence noaccess");
      return std::nullopt;
    }
    if (!token_is(*t, "dup")) {
      TW_ERROR(kTarget, "expected dup, got token {} instead", token_bytes(*t));
      return std::nullopt;
    }
    auto index = next_int();
    if (!index) return std::nullopt;
    auto n = next_int();
    if (!n) return std::nullopt;
    auto rd = next_token();
    if (!rd) return std::nullopt;
    if (!token_is(*rd, "RD") && !token_is(*rd, "-|")) {
      TW_ERROR(kTarget, "invalid subroutine start token {}", token_bytes(*rd));
      return std::nullopt;
    }
    auto body = read_binary(*n);
    if (!body) return std::nullopt;
    auto plain = decrypt_charstring(*body, len_iv, encrypted);
    if (!plain) return std::nullopt;
    // An index that occurs twice keeps the later body.
    map[static_cast<std::uint32_t>(*index)] = std::move(*plain);

    auto close = next_token();
    if (!close) return std::nullopt;
    if (token_is(*close, "|") || token_is(*close, "NP")) continue;
    // `noaccess` is ambiguous until the next token: `noaccess put` closes this entry, while
    // `noaccess def` closes the whole array.
    if (token_is(*close, "noaccess")) {
      auto after = next_token();
      if (!after) return std::nullopt;
      if (token_is(*after, "put")) continue;
      if (token_is(*after, "def")) return map;
      TW_ERROR(kTarget, "invalid subroutine end {}", token_bytes(*after));
      return std::nullopt;
    }
    TW_ERROR(kTarget, "invalid subroutine end token {}", token_bytes(*close));
    return std::nullopt;
  }
}

// Returns the glyph programs by name, plus the names in file order. A name that occurs twice is
// listed twice, but the map keeps only its last program.
std::optional<std::pair<CharstringMap, std::vector<std::string>>> Stream::parse_charstrings(
    std::int64_t len_iv, bool encrypted) {
  std::pair<CharstringMap, std::vector<std::string>> out;
  std::optional<Token> name;
  std::optional<std::int64_t> length;

  // Up to the first entry: remember the last name and length seen before RD.
  for (;;) {
    auto t = next_token();
    if (!t) break;
    if (token_is(*t, "end")) return out;
    if (!t->empty() && (*t)[0] == '/') {
      name = t;
    } else if (!t->empty() && std::all_of(t->begin(), t->end(), [](std::uint8_t b) {
                 return (b >= '0' && b <= '9') || b == '#';
               })) {
      // Later numbers replace earlier ones, so in `2 dict dup begin /.notdef 9 RD` the dictionary
      // size 2 is overwritten and 9 is the length in force at RD.
      length = token_int(*t);
    } else if (token_is(*t, "RD") || token_is(*t, "-|")) {
      break;
    }
  }
  if (!name || !length) return std::nullopt;

  Token entry_name = name->subspan(1);
  std::int64_t entry_len = *length;
  for (;;) {
    auto body = read_binary(entry_len);
    if (!body) return std::nullopt;
    auto plain = decrypt_charstring(*body, len_iv, encrypted);
    if (!plain) return std::nullopt;
    if (!is_utf8(entry_name)) return std::nullopt;
    std::string key(as_text(entry_name));
    // The key is copied here first because the next statement moves from it.
    out.second.push_back(key);
    out.first.insert_or_assign(std::move(key), std::move(*plain));

    auto close = next_token();
    if (!close) return std::nullopt;
    if (!token_is(*close, "ND") && !token_is(*close, "|-")) {
      if (!close->empty() && (*close)[0] == '/') {
        // Put the name back for the next entry.
        pos_ = static_cast<std::size_t>(close->data() - data_.data());
      } else {
        TW_ERROR(kTarget, "invalid charstring in end, expected ND, found {}", token_bytes(*close));
        // An unknown closing token ends the table but keeps the glyphs read so far, this one
        // included. A missing or unreadable length below does the same, whereas a missing RD
        // discards everything.
        return out;
      }
    }

    auto next_name = next_token();
    if (!next_name) return std::nullopt;
    if (token_is(*next_name, "end")) return out;
    // A name without a slash is accepted whole.
    entry_name =
        (!next_name->empty() && (*next_name)[0] == '/') ? next_name->subspan(1) : *next_name;
    auto len_tok = next_token();
    if (!len_tok) return out;
    auto len = token_int(*len_tok);
    if (!len) return out;
    entry_len = *len;
    auto rd = next_token();
    if (!rd) return std::nullopt;
    if (!token_is(*rd, "RD") && !token_is(*rd, "-|")) {
      TW_ERROR(kTarget, "invalid charstring in start, expected RD");
      return std::nullopt;
    }
  }
}

}  // namespace stream
}  // namespace pdf_font::font::type1
