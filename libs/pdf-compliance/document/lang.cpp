// Language tags of the catalog, of structure elements and of marked content,
// and the text of PDF strings as these checks read it.
#include <fmt/format.h>

#include <algorithm>

#include "pdf-compliance/core/bytes.hpp"
#include "pdf-compliance/core/run_context.hpp"
#include "pdf-compliance/core/text.hpp"
#include "pdf-compliance/document/checks.hpp"
#include "pdf-compliance/document/content.hpp"
#include "pdf-compliance/document/structure.hpp"
#include "pdf-compliance/document/walk.hpp"

namespace pdf_compliance::check {

namespace {

using pdf_syntax::Array;
using pdf_syntax::Dict;

bool all_of(std::string_view s, bool (*pred)(uint8_t)) {
  return std::all_of(s.begin(), s.end(), [&](char c) { return pred(static_cast<uint8_t>(c)); });
}
bool letter(uint8_t c) { return is_ascii_letter(c); }
bool digit(uint8_t c) { return is_ascii_digit(c); }
bool alnum(uint8_t c) { return is_ascii_letter(c) || is_ascii_digit(c); }

// Judges a subtag by its length and kind of characters: "US", "419", "Latn" and "1996" pass. Three
// letters such as "abc" fail here, because only is_valid_lang_tag knows whether the position
// allows an extended language subtag. "a1" fails too, since two characters must both be letters.
bool valid_later_subtag(std::string_view s) {
  const size_t n = s.size();
  if (n == 0 || !all_of(s, alnum)) return false;
  const bool starts_digit = digit(static_cast<uint8_t>(s[0]));
  return (n == 2 && all_of(s, letter)) || (n == 3 && all_of(s, digit)) ||
         (n == 4 && all_of(s, letter)) || n == 1 || (n == 4 && starts_digit) ||
         (n >= 5 && n <= 8) || (n >= 9 && starts_digit);
}

// The text of the string under `key` when it reads; none otherwise.
std::optional<std::string> string_text(const Dict& d, std::string_view key) {
  // A missing string and one that decode_pdf_string cannot read look the same to the callers,
  // which report neither.
  auto s = d.get<pdf_syntax::String>(key);
  if (!s) return std::nullopt;
  return decode_pdf_string(s->as_bytes());
}

// The key ends only at white space or a delimiter, so "/Language" is not taken for "/Lang", while
// "/Lang(en)" needs no space.
constexpr bool ends_lang_key(uint8_t c) {
  return is_ws(c) || c == '%' || c == '(' || c == ')' || c == '/' || c == '<' || c == '>' ||
         c == '[' || c == ']' || c == '{' || c == '}';
}

// Structure elements' /Lang from the root (depth 0) to depth 100, through /K
// arrays only, at most 10,000 nodes in all.
void lang_walk(const Node& node, int depth, WalkGuard& guard, std::string_view rule,
               Issues& issues) {
  constexpr int kMaxDepth = 100;
  // The element's own tag is judged before the depth test, so an element at depth 100 is still
  // checked and only its kids are left out.
  if (auto lang = string_text(node.dict, "Lang"); lang && !is_valid_lang_tag(*lang))
    error(issues, rule,
          fmt::format("Structure element /Lang value '{}' is not a valid Language-Tag", *lang));
  if (depth >= kMaxDepth) return;
  if (auto kids = node.dict.get<Array>("K"))
    for_each_dict_node(*kids, guard, [&](const Node& kid, size_t) {
      lang_walk(kid, depth + 1, guard, rule, issues);
    });
}

}  // namespace

// Splits the tag at each dash and judges every subtag by its position. In "zh-cmn-Hans", "zh" is
// the language, "cmn" fits as the first extended subtag and "Hans" passes as a later one. In
// "en-US-abc" the three letters come after a region, so the tag fails.
bool is_valid_lang_tag(std::string_view tag) {
  // An empty /Lang names an unknown language (ISO 32000-1, 14.9.2.1).
  if (tag.empty()) return true;
  auto equal_nocase = [](std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
             return (x | 0x20) == (y | 0x20);
           });
  };
  // The one grandfathered tag of BCP 47 that the rules below do not take.
  if (equal_nocase(tag, "en-GB-oed")) return true;
  size_t start = 0, index = 0, language = 0, extlangs = 0;
  bool open_ended = false;  // after an "x" or "i" first subtag
  while (true) {
    const size_t dash = tag.find('-', start);
    // A tag that ends in a dash leaves start at its size, which substr accepts; the empty subtag
    // is then refused below.
    const std::string_view sub =
        tag.substr(start, dash == std::string_view::npos ? dash : dash - start);
    if (index == 0) {
      // "x-" is private use, "i-" an IANA registration (i-klingon,
      // i-cherokee): subtags of up to 8 letters or digits follow.
      open_ended = equal_nocase(sub, "x") || equal_nocase(sub, "i");
      if (open_ended && dash == std::string_view::npos) return false;
      if (!open_ended && (sub.size() < 2 || sub.size() > 8 || !all_of(sub, letter))) return false;
      language = sub.size();
    } else if (open_ended) {
      if (sub.empty() || sub.size() > 8 || !all_of(sub, alnum)) return false;
    } else if (language <= 3 && index == extlangs + 1 && extlangs < 3 && sub.size() == 3 &&
               all_of(sub, letter)) {
      // The index equals extlangs + 1 only while these subtags follow the language without a
      // break, so none is taken after a subtag of another kind.
      ++extlangs;  // extended language subtags follow a 2- or 3-letter language
    } else if (!valid_later_subtag(sub)) {
      return false;
    }
    if (dash == std::string_view::npos) return true;
    start = dash + 1;
    ++index;
  }
}

// Returns UTF-8 for both forms it reads: UTF-8 bytes as they are, and UTF-16BE behind its FE FF
// mark converted unit by unit. The byte FE never occurs in UTF-8, so the first test cannot take a
// UTF-16 string. Bytes of neither form give none.
std::optional<std::string> decode_pdf_string(std::span<const uint8_t> b) {
  if (text::is_utf8(b)) return std::string(as_text(b));
  if (b.size() < 2 || b[0] != 0xFE || b[1] != 0xFF) return std::nullopt;
  std::string out;
  auto put = [&](uint32_t cp) {
    if (cp < 0x80) {
      out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
      out.push_back(static_cast<char>(0xC0 | cp >> 6));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | cp >> 12));
      out.push_back(static_cast<char>(0x80 | (cp >> 6 & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | cp >> 18));
      out.push_back(static_cast<char>(0x80 | (cp >> 12 & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp >> 6 & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
  };
  for (size_t i = 2; i + 1 < b.size(); i += 2) {
    const uint32_t u = uint32_t{b[i]} << 8 | b[i + 1];
    // A low surrogate met here has no high one before it, and the whole string is given up.
    if (u >= 0xDC00 && u <= 0xDFFF) return std::nullopt;
    if (u >= 0xD800 && u <= 0xDBFF) {
      if (i + 3 >= b.size()) return std::nullopt;
      const uint32_t lo = uint32_t{b[i + 2]} << 8 | b[i + 3];
      if (lo < 0xDC00 || lo > 0xDFFF) return std::nullopt;
      // The pair D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600. The extra step of i then
      // skips the low half, which would otherwise be refused as unpaired.
      put(0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00));
      i += 2;
    } else {
      put(u);
    }
  }
  return out;
}

std::vector<std::string> content_lang_values(std::span<const uint8_t> b) {
  // The search goes on after each value read: a "/Lang" inside another's
  // value is not one, and no byte is read twice.
  std::vector<std::string> out;
  const size_t n = b.size();
  size_t p = bytes::find(b, "/Lang");
  for (; p != bytes::npos; p = bytes::find(b, "/Lang", p)) {
    size_t i = p + 5;
    // Moving past the slash first lets each continue below resume after this match instead of
    // finding it again.
    p += 1;
    if (i >= n || !ends_lang_key(b[i])) continue;
    while (i < n && is_ws(b[i])) ++i;
    if (i >= n) break;
    std::vector<uint8_t> value;
    if (b[i] == '(') {
      // Parentheses nest in a literal string: "(a(b)c)" takes the depth through 1, 2, 1, 0 and
      // yields "a(b)c". A backslash skips the next byte, so an escaped parenthesis does not count.
      int64_t depth = 0;
      size_t j = i;
      for (; j < n; ++j) {
        if (b[j] == '\\') {
          ++j;
        } else if (b[j] == '(') {
          ++depth;
        } else if (b[j] == ')' && --depth == 0) {
          break;
        }
      }
      // A backslash as the last byte pushes j to n + 1, hence the test with >=.
      if (j >= n) break;  // unclosed: it runs to the end
      value.assign(b.begin() + i + 1, b.begin() + j);
      p = j + 1;
    } else if (b[i] == '<' && !(i + 1 < n && b[i + 1] == '<')) {
      const size_t close = bytes::find(b, ">", i + 1);
      if (close == bytes::npos) break;
      for (size_t j = i + 1; j + 1 < close; j += 2)
        if (is_hex_digit(b[j]) && is_hex_digit(b[j + 1]))
          value.push_back(static_cast<uint8_t>(hex_value(b[j]) << 4 | hex_value(b[j + 1])));
      p = close + 1;
    } else {
      continue;
    }
    if (auto t = decode_pdf_string(value)) out.push_back(std::move(*t));
  }
  return out;
}

// Reports in the order catalog, structure tree, page content. One guard serves the whole tree
// walk, and the root has to enter it before its kids are read.
void check_lang_values(RunContext& run, std::string_view rule) {
  Issues& issues = run.issues();
  if (auto catalog = run.catalog()) {
    if (auto lang = string_text(*catalog, "Lang"); lang && !is_valid_lang_tag(*lang))
      error(issues, rule,
            fmt::format("Catalog /Lang value '{}' is not a valid Language-Tag", *lang));
    if (auto root = dict_node(*catalog, "StructTreeRoot")) {
      constexpr size_t kMaxLangNodes = 10000;
      WalkGuard guard(kMaxLangNodes);
      if (guard.enter(*root)) lang_walk(*root, 0, guard, rule, issues);
    }
  }
  // Five bytes is the length of "/Lang", so shorter content cannot hold the key.
  constexpr size_t kMinContent = 5, kMaxContent = 1000000;
  FindingCap cap(issues);
  ContentMemo<std::shared_ptr<const std::vector<std::string>>> memo;
  const size_t pages = run.pdf().pages().len();
  // The cap is tested between pages, not between values, so a page once begun passes on all its
  // bad values.
  for (size_t i = 0; i < pages && !cap.full(); ++i) {
    auto content = page_content_within(run, i, kMaxContent);
    if (!content || content->size() < kMinContent) continue;
    auto values = memo.get(content, [](Bytes b) {
      auto all = content_lang_values(b);
      std::erase_if(all, [](const std::string& v) { return is_valid_lang_tag(v); });
      return std::make_shared<const std::vector<std::string>>(std::move(all));
    });
    for (const std::string& v : *values)
      error(issues, rule, fmt::format("BDC /Lang value '{}' is not a valid Language-Tag", v));
  }
}

}  // namespace pdf_compliance::check
