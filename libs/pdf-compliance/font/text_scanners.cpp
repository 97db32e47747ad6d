/*
 * Picks tokens, hex groups, encoding entries and text operators out of raw bytes by simple lexical
 * rules, with no full parser behind them. t1_parse_encoding cuts its lines with WhiteSpaceSplit,
 * while is_in_text_operator judges a string only by the bytes around it. Input that does not fit a
 * rule is skipped or gives none or false.
 */
#include "pdf-compliance/font/text_scanners.hpp"

#include "pdf-compliance/core/text.hpp"
#include "pdf-compliance/font/tokens.hpp"
#include "pdf-font/postscript/reader.hpp"

namespace pdf_compliance::check {

namespace {

// The two bytes after at most 9 bytes from `from`, leading white space
// skipped, compared with `a` or `b`.
bool operator_follows(std::span<const uint8_t> content, size_t from, std::string_view a,
                      std::string_view b) {
  // Both bounds are clamped, so `from` may lie past the content's end. The operator must also fit
  // in the 9 bytes, which leaves room for at most 7 bytes of white space before it.
  size_t end = std::min(content.size(), from + 9);
  size_t i = std::min(from, end);
  while (i < end && is_pdf_white(content[i])) ++i;
  if (end - i < 2) return false;
  std::string_view two(reinterpret_cast<const char*>(content.data() + i), 2);
  return two == a || two == b;
}

}  // namespace

std::optional<std::string_view> WhiteSpaceSplit::next() {
  while (size_t n = text::leading_space(rest_)) rest_.remove_prefix(n);
  if (rest_.empty()) return std::nullopt;
  size_t i = 0;
  // White space is tested only where a character starts: the inner loop steps over UTF-8
  // continuation bytes, so a multi-byte character is never cut.
  while (i < rest_.size() && text::leading_space(rest_.substr(i)) == 0) {
    ++i;
    while (i < rest_.size() && (static_cast<uint8_t>(rest_[i]) & 0xC0) == 0x80) ++i;
  }
  std::string_view token = rest_.substr(0, i);
  rest_.remove_prefix(i);
  return token;
}

std::optional<uint32_t> extract_cmap_hex(std::string_view line, size_t n) {
  size_t pos = 0;
  std::string_view group;
  // `n` counts from zero: with groups 00, 7F and 0041 on the line, n = 2 takes three turns and
  // returns 65.
  for (size_t k = 0; k <= n; ++k) {
    size_t open = line.find('<', pos);
    if (open == std::string_view::npos) return std::nullopt;
    size_t close = line.find('>', open + 1);
    if (close == std::string_view::npos) return std::nullopt;
    group = line.substr(open + 1, close - open - 1);
    pos = close + 1;
  }
  group = text::trim(group);
  if (!group.empty() && group.front() == '+') group.remove_prefix(1);
  if (group.empty()) return std::nullopt;
  uint64_t v = 0;
  for (char c : group) {
    const auto b = static_cast<uint8_t>(c);
    if (!pdf_font::postscript::is_hex_digit(b)) return std::nullopt;
    v = v << 4 | pdf_font::postscript::hex_value(b);
    // Tested after each digit, so v cannot outgrow 64 bits, and leading zeros do no harm:
    // 0000000041 is still 65.
    if (v > 0xFFFFFFFFu) return std::nullopt;
  }
  return static_cast<uint32_t>(v);
}

std::map<uint8_t, std::string> t1_parse_encoding(std::span<const uint8_t> program) {
  std::map<uint8_t, std::string> out;
  std::string_view all = text::view(program);
  if (!text::is_utf8(all)) return out;
  while (!all.empty()) {
    size_t lf = all.find('\n');
    std::string_view line = all.substr(0, lf);
    all.remove_prefix(lf == std::string_view::npos ? all.size() : lf + 1);
    line = text::trim(line);  // also drops a CR before the line feed
    // Only entries on one line count: "dup 65 /A put" stores A under 65, and a later line for the
    // same code replaces it.
    if (!line.starts_with("dup ") || !line.ends_with(" put")) continue;
    WhiteSpaceSplit split(line);
    std::optional<std::string_view> t[4];
    for (auto& x : t) x = split.next();
    if (!t[3] || *t[0] != "dup" || *t[3] != "put") continue;
    std::string_view code = *t[1];
    if (!code.empty() && code.front() == '+') code.remove_prefix(1);
    unsigned v = 0;
    bool digits = !code.empty();
    for (char c : code) {
      // `digits` stays false once it fails, so it does not matter that v may wrap on a long
      // number. 256 ends the loop with `digits` still true and is refused by the v > 255 test.
      digits = digits && c >= '0' && c <= '9' && v <= 255;
      v = v * 10 + static_cast<unsigned>(c - '0');
    }
    if (!digits || v > 255) continue;
    std::string_view name = *t[2];
    if (!name.starts_with('/') || name == "/.notdef") continue;
    out[static_cast<uint8_t>(v)] = std::string(name.substr(1));
  }
  return out;
}

bool cid_hex_has_notdef(std::string_view token) {
  if (token.size() < 2 || token.front() != '<' || token.back() != '>') return false;
  size_t run = 0;  // digits of the current group that were 0
  size_t in_group = 0;
  for (size_t i = 1; i + 1 < token.size(); ++i) {
    const auto b = static_cast<uint8_t>(token[i]);
    if (!pdf_font::postscript::is_hex_digit(b)) continue;
    run += b == '0';
    // Groups are counted from the start of the string: 00010000 has a zero second group, while
    // 00100001 has four zeros in a row but no zero group. A last group of fewer than four digits
    // is ignored.
    if (++in_group == 4) {
      if (run == 4) return true;
      in_group = run = 0;
    }
  }
  return false;
}

bool is_in_text_operator(std::span<const uint8_t> content, size_t start, size_t end,
                         bytes::Occurrences& closers) {
  if (operator_follows(content, end + 1, "Tj", "TJ")) return true;
  // Not followed by an operator itself, the string may still be an array element: that takes a "["
  // in the window before it and a TJ after the next "]". The brackets are not matched as a pair,
  // and a "[" further back than the window is not seen.
  auto before = bytes::window_before(start, 500);
  if (bytes::rfind(content, "[", before.from, before.to) == bytes::npos) return false;
  size_t close = closers.next(end);
  if (close == bytes::npos) return false;
  return operator_follows(content, close + 1, "TJ", "TJ");
}

bool is_in_text_operator(std::span<const uint8_t> content, size_t start, size_t end) {
  bytes::Occurrences closers(content, "]");
  return is_in_text_operator(content, start, end, closers);
}

}  // namespace pdf_compliance::check
