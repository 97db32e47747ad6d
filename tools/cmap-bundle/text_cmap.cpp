/*
 * Parses a text CMap in a single pass. The lexer hands out one token at a time, with strings
 * already decoded; the reader picks out known name and value pairs and collects the codes between
 * a begin word and its matching end word. Other tokens outside these blocks are skipped. Ranges
 * are stored in input order and are neither sorted nor checked for overlap here. The first error
 * stops the parse, and no partial map is returned.
 */
#include "text_cmap.hpp"

#include <cctype>
#include <cstdlib>
#include <string_view>

namespace cmap_bundle {

namespace {

enum class Tok { Word, LitName, Hex, Str, ArrOpen, ArrClose, DictOpen, DictClose, End };

struct Token {
  Tok kind = Tok::End;
  std::string text;  // word/name text, or decoded string bytes
};

class Lexer {
 public:
  explicit Lexer(const std::string& s) : s_(s) {}

  // End of input is a success with kind End; false comes only with error set.
  bool next(Token& t, std::string& error) {
    skip();
    t = {};
    if (p_ >= s_.size()) return true;
    char c = s_[p_];
    // Must be tested before the single '<', or a dictionary opening would be read as a hex string.
    if (c == '<' && p_ + 1 < s_.size() && s_[p_ + 1] == '<') {
      p_ += 2;
      t.kind = Tok::DictOpen;
    } else if (c == '>' && p_ + 1 < s_.size() && s_[p_ + 1] == '>') {
      p_ += 2;
      t.kind = Tok::DictClose;
    } else if (c == '<') {
      std::size_t e = s_.find('>', p_);
      if (e == std::string::npos) return fail(error, "unterminated hex string");
      std::string digits;
      for (std::size_t i = p_ + 1; i < e; ++i)
        if (!std::isspace(static_cast<unsigned char>(s_[i]))) digits += s_[i];
      if (digits.size() % 2) return fail(error, "odd hex string");
      for (std::size_t i = 0; i < digits.size(); i += 2) {
        char* endp = nullptr;
        std::string pair = digits.substr(i, 2);
        long v = std::strtol(pair.c_str(), &endp, 16);
        if (*endp) return fail(error, "bad hex digit");
        t.text += static_cast<char>(v);
      }
      t.kind = Tok::Hex;
      p_ = e + 1;
    } else if (c == '(') {
      // Only plain literal strings occur in the inputs; escapes are refused.
      std::size_t e = s_.find(')', p_);
      if (e == std::string::npos) return fail(error, "unterminated string");
      t.text = s_.substr(p_ + 1, e - p_ - 1);
      // The search stopped at the first closing parenthesis. With a backslash or an inner opening
      // one before it, that may not be the real end, so the string is refused.
      if (t.text.find_first_of("\\(") != std::string::npos)
        return fail(error, "escaped or nested literal string");
      t.kind = Tok::Str;
      p_ = e + 1;
    } else if (c == '[' || c == ']') {
      t.kind = c == '[' ? Tok::ArrOpen : Tok::ArrClose;
      ++p_;
    } else if (c == '{' || c == '}' || c == ')' || c == '>') {
      return fail(error, std::string("unexpected '") + c + "'");
    } else {
      // The cases above take every other delimiter, so a word has at least one character and the
      // lexer always moves on. The slash is left out of a name's text.
      bool lit = c == '/';
      if (lit) ++p_;
      std::size_t b = p_;
      while (p_ < s_.size() && regular(s_[p_])) ++p_;
      t.text = s_.substr(b, p_ - b);
      if (t.text.find('#') != std::string::npos) return fail(error, "escaped name");
      t.kind = lit ? Tok::LitName : Tok::Word;
    }
    return true;
  }

 private:
  static bool regular(char c) {
    return !std::isspace(static_cast<unsigned char>(c)) && c != '\0' &&
           std::string_view("%()/<>[]{}").find(c) == std::string_view::npos;
  }
  void skip() {
    while (p_ < s_.size()) {
      char c = s_[p_];
      if (std::isspace(static_cast<unsigned char>(c)) || c == '\0') {
        ++p_;
      } else if (c == '%') {
        while (p_ < s_.size() && s_[p_] != '\n' && s_[p_] != '\r') ++p_;
      } else {
        break;
      }
    }
  }
  static bool fail(std::string& error, std::string msg) {
    error = std::move(msg);
    return false;
  }

  // Refers to the caller's text, which must outlive the lexer.
  const std::string& s_;
  std::size_t p_ = 0;
};

// Keeps the byte count beside the value because 20 and 0020 are different codes with the same
// number. On success len is 1 to 4, which makes len - 1 a valid index into the per-length tables.
bool code_of(const Token& t, std::uint32_t& code, std::uint8_t& len) {
  if (t.kind != Tok::Hex || t.text.empty() || t.text.size() > 4) return false;
  code = 0;
  for (unsigned char b : t.text) code = code << 8 | b;
  len = static_cast<std::uint8_t>(t.text.size());
  return true;
}

bool int_of(const Token& t, long long& v) {
  if (t.kind != Tok::Word || t.text.empty()) return false;
  char* endp = nullptr;
  v = std::strtoll(t.text.c_str(), &endp, 10);
  return *endp == 0;
}

std::vector<std::uint16_t> units_of(const std::string& bytes) {
  std::vector<std::uint16_t> u;
  std::size_t i = 0;
  // With an odd size the first byte forms a unit of its own: 41 gives 0x0041, and 010203 gives
  // 0x0001 and 0x0203.
  if (bytes.size() % 2) u.push_back(static_cast<unsigned char>(bytes[i++]));
  for (; i < bytes.size(); i += 2)
    u.push_back(static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[i]) << 8 |
                                           static_cast<unsigned char>(bytes[i + 1])));
  return u;
}

}  // namespace

std::optional<TextCMap> read_text_cmap(const std::string& text, std::string& error) {
  Lexer lx(text);
  TextCMap m;
  Token t, prev_name;
  std::string pending;
  auto next = [&](Token& out) -> bool { return lx.next(out, error); };
  auto bad = [&](const std::string& msg) -> std::optional<TextCMap> {
    // A lexer message is more exact than the parser's, so it is kept. Callers should pass error
    // empty, as old text would also be kept.
    if (error.empty()) error = msg;
    return std::nullopt;
  };

  while (true) {
    if (!next(t)) return std::nullopt;
    if (t.kind == Tok::End) break;
    if (t.kind == Tok::LitName) {
      Token v;
      if (t.text == "Registry" || t.text == "Ordering") {
        if (!next(v) || v.kind != Tok::Str) return bad("registry/ordering is not a string");
        (t.text == "Registry" ? m.registry : m.ordering) = v.text;
      } else if (t.text == "Supplement" || t.text == "WMode") {
        long long n = 0;
        if (!next(v) || !int_of(v, n)) return bad(t.text + " is not an integer");
        (t.text == "Supplement" ? m.supplement : m.wmode) = static_cast<int>(n);
      } else if (t.text == "CMapName") {
        if (!next(v) || v.kind != Tok::LitName) return bad("CMapName is not a name");
        m.name = v.text;
      } else {
        // The operator usecmap comes after its name, so the latest other name is remembered here
        // until it is needed.
        pending = t.text;
      }
      continue;
    }
    if (t.kind != Tok::Word) continue;
    const std::string& w = t.text;
    if (w == "usecmap") {
      if (pending.empty()) return bad("usecmap without a name");
      m.usecmap = pending;
      continue;
    }
    // Plain begin opens a dictionary and begincmap the map itself; neither starts a list of codes.
    // The count before a block, as in 100 begincidrange, is skipped, since the end word marks
    // where the block stops.
    if (w.rfind("begin", 0) != 0 || w == "begin" || w == "begincmap") continue;
    const std::string block = w.substr(5);
    const std::string end = "end" + block;
    while (true) {
      Token a;
      if (!next(a)) return std::nullopt;
      if (a.kind == Tok::Word && a.text == end) break;
      std::uint32_t lo = 0, hi = 0;
      std::uint8_t lo_len = 0, hi_len = 0;
      // Input that ends inside a block fails here too, since the End token is not a code.
      if (!code_of(a, lo, lo_len)) return bad("bad code in " + block);
      Token b, c;
      long long n = 0;
      if (block == "codespacerange") {
        if (!next(b) || !code_of(b, hi, hi_len) || hi_len != lo_len) return bad("bad codespace");
        m.codespace.push_back({lo, hi, lo_len});
      } else if (block == "cidchar" || block == "notdefchar") {
        if (!next(b) || !int_of(b, n) || n < 0) return bad("bad CID");
        auto& table = block == "cidchar" ? m.cid : m.notdef;
        table[lo_len - 1].push_back({lo, lo, static_cast<std::uint32_t>(n)});
      } else if (block == "cidrange" || block == "notdefrange") {
        if (!next(b) || !code_of(b, hi, hi_len)) return bad("bad range end");
        if (!next(c) || !int_of(c, n) || n < 0) return bad("bad CID");
        auto& table = block == "cidrange" ? m.cid : m.notdef;
        table[lo_len - 1].push_back({lo, hi, static_cast<std::uint32_t>(n)});
      } else if (block == "bfchar") {
        if (!next(b) || b.kind != Tok::Hex || b.text.empty()) return bad("bad bfchar");
        m.bf.push_back({lo, lo, units_of(b.text)});
      } else if (block == "bfrange") {
        if (!next(b) || !code_of(b, hi, hi_len)) return bad("bad bfrange end");
        if (!next(c)) return std::nullopt;
        if (c.kind == Tok::Hex && !c.text.empty()) {
          m.bf.push_back({lo, hi, units_of(c.text)});
        } else if (c.kind == Tok::ArrOpen) {
          // Each element maps one code. For hex 20 to 22 with three elements, code is 0x23 at the
          // closing bracket, past hi, so the array is long enough. The 64-bit counter can pass hi
          // even when hi is 0xFFFFFFFF.
          for (std::uint64_t code = lo;; ++code) {
            Token e;
            if (!next(e)) return std::nullopt;
            if (e.kind == Tok::ArrClose) {
              if (code <= hi) return bad("bfrange array too short");
              break;
            }
            if (e.kind != Tok::Hex || e.text.empty()) return bad("bad bfrange array element");
            if (code <= hi)
              m.bf.push_back({static_cast<std::uint32_t>(code), static_cast<std::uint32_t>(code),
                              units_of(e.text)});
          }
        } else {
          return bad("bad bfrange destination");
        }
      } else {
        // Skipping the block would lose its mappings, so the whole map is refused.
        return bad("unknown block " + block);
      }
    }
  }
  // Keys that did not appear stay empty; none is required.
  return m;
}

}  // namespace cmap_bundle
