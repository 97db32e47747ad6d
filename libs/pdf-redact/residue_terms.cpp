// The forms a term stands as in bytes, strings and text, and the finder that
// looks for them.
#include <algorithm>
#include <cctype>
#include <functional>

#include "pdf-manip/text_string.hpp"
#include "pdf-redact/presentation_forms.hpp"
#include "pdf-redact/residue.hpp"
#include "support/password.hpp"
#include "support/utf8.hpp"

namespace pdf_redact::search_redact {

namespace {

using pdf_manip::text_string::text_string_to_utf8;

bool fold_equal(char a, char b) {
  return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
}

// The bytes a term stands as in strings and stream data: its UTF-8, its
// PDFDocEncoding where that differs and every character has a code,
// UTF-16BE and UTF-16LE.
std::vector<std::string> term_byte_forms(std::string_view utf8) {
  const std::string text = support::utf8_lossy(utf8);
  std::vector<std::string> forms{text};
  if (auto doc = support::password::pdfdoc(text); doc && *doc != text) forms.push_back(*doc);
  std::string be = pdf_manip::text_string::utf8_to_utf16be(text);
  std::string le = be;
  for (std::size_t i = 0; i + 1 < le.size(); i += 2) std::swap(le[i], le[i + 1]);
  forms.push_back(std::move(be));
  forms.push_back(std::move(le));
  return forms;
}

}  // namespace

ResidueFinder::ResidueFinder(std::string_view term, const TextMatcher& matcher, bool case_sensitive,
                             bool use_regex)
    : matcher_(matcher), case_sensitive_(case_sensitive), use_regex_(use_regex) {
  if (use_regex || term.empty()) return;
  needles_ = term_byte_forms(term);
  // A presentation form stands for its letters, in data as on pages.
  if (const std::string letters = presentation_forms::fold(term); letters != term)
    for (std::string& form : term_byte_forms(letters)) needles_.push_back(std::move(form));
  ascii_literal_ = pdf_manip::text_string::is_ascii(term);
}

bool ResidueFinder::in_bytes(std::string_view bytes) const {
  if (use_regex_) return !matcher_.find_nonempty(support::utf8_lossy(bytes)).empty();
  for (const std::string& n : needles_) {
    const auto it = case_sensitive_
                        ? std::search(bytes.begin(), bytes.end(),
                                      std::boyer_moore_horspool_searcher(n.begin(), n.end()))
                        : std::search(bytes.begin(), bytes.end(), n.begin(), n.end(), fold_equal);
    if (it != bytes.end()) return true;
  }
  return false;
}

std::optional<std::string> ResidueFinder::overwritten(std::string_view bytes) const {
  // Where the term's bytes stand: each form of it, or what the pattern
  // matches with every byte past ASCII kept in its place.
  std::vector<std::pair<std::size_t, std::size_t>> spans;
  if (use_regex_) {
    std::string ascii(bytes);
    for (char& c : ascii)
      if (static_cast<unsigned char>(c) >= 0x80) c = '\x01';
    spans = matcher_.find_nonempty(ascii);
  }
  for (const std::string& n : needles_) {
    if (n.empty()) continue;
    for (auto it = bytes.begin();;) {
      it = case_sensitive_ ? std::search(it, bytes.end(), n.begin(), n.end())
                           : std::search(it, bytes.end(), n.begin(), n.end(), fold_equal);
      if (it == bytes.end()) break;
      const auto at = static_cast<std::size_t>(it - bytes.begin());
      spans.emplace_back(at, at + n.size());
      it += static_cast<std::ptrdiff_t>(n.size());
    }
  }
  for (const char letter : std::string_view("XQZJKV")) {
    std::string out(bytes);
    for (const auto& [s, e] : spans) std::fill(out.begin() + s, out.begin() + e, letter);
    if (!in_bytes(out)) return out;
  }
  return std::nullopt;
}

namespace {

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The bytes with every backslash escape read as a literal string reads it,
// wherever it stands: each string's bytes stand in it whole.
std::string escapes_read(std::string_view b) {
  std::string out;
  out.reserve(b.size());
  for (std::size_t i = 0; i < b.size(); ++i) {
    if (b[i] != '\\' || i + 1 == b.size()) {
      out.push_back(b[i]);
      continue;
    }
    const char c = b[++i];
    if (c >= '0' && c <= '7') {
      int v = c - '0';
      for (int k = 0; k < 2 && i + 1 < b.size() && b[i + 1] >= '0' && b[i + 1] <= '7'; ++k)
        v = v * 8 + (b[++i] - '0');
      out.push_back(static_cast<char>(v));
    } else if (c == '\r') {
      if (i + 1 < b.size() && b[i + 1] == '\n') ++i;  // a line continued
    } else if (c != '\n') {
      static constexpr std::string_view kFrom = "nrtbf", kTo = "\n\r\t\b\f";
      const std::size_t k = kFrom.find(c);
      out.push_back(k == std::string_view::npos ? c : kTo[k]);
    }
  }
  return out;
}

// The bytes with every #xx read as a name reads it: each name's bytes (and
// an operator's, read alike) stand in it whole.
std::string names_read(std::string_view b) {
  std::string out;
  out.reserve(b.size());
  for (std::size_t i = 0; i < b.size(); ++i) {
    const int hi = b[i] == '#' && i + 2 < b.size() ? hex_digit(b[i + 1]) : -1;
    const int lo = hi >= 0 ? hex_digit(b[i + 2]) : -1;
    if (lo < 0) {
      out.push_back(b[i]);
      continue;
    }
    out.push_back(static_cast<char>(hi * 16 + lo));
    i += 2;
  }
  return out;
}

// The hexadecimal strings' bytes, each after a NUL.
std::string hex_strings(std::string_view b) {
  std::string out;
  for (std::size_t at = b.find('<'); at != std::string_view::npos; at = b.find('<', at + 1)) {
    if (at + 1 < b.size() && b[at + 1] == '<') {
      ++at;
      continue;
    }
    out.push_back('\0');
    int high = -1;
    for (++at; at < b.size() && b[at] != '>'; ++at) {
      const int d = hex_digit(b[at]);
      if (d < 0) continue;
      if (high < 0) {
        high = d;
      } else {
        out.push_back(static_cast<char>(high * 16 + d));
        high = -1;
      }
    }
    if (high >= 0) out.push_back(static_cast<char>(high * 16));
    if (at == b.size()) break;
  }
  return out;
}

}  // namespace

bool ResidueFinder::may_show(std::string_view content) const {
  if (use_regex_) return true;
  if (needles_.empty()) return false;
  // Line ends read otherwise inside strings; case folded past ASCII is the
  // matcher's alone.
  const std::string& text = needles_.front();
  if (text.find_first_of("\r\n") != std::string::npos ||
      (!case_sensitive_ && !pdf_manip::text_string::is_ascii(text)))
    return true;
  if (in_bytes(content)) return true;
  // Tokens read otherwise than their bytes stand: strings with escapes,
  // names with #xx, hexadecimal strings.
  if (content.find('\\') != std::string_view::npos && in_bytes(escapes_read(content))) return true;
  if (content.find('#') != std::string_view::npos && in_bytes(names_read(content))) return true;
  return content.find('<') != std::string_view::npos && in_bytes(hex_strings(content));
}

std::size_t ResidueFinder::in_text(std::string_view utf8) const {
  return matcher_.find_nonempty(utf8).size();
}

std::size_t ResidueFinder::in_string(std::string_view bytes) const {
  if (needles_.empty() && !use_regex_) return 0;
  // PDFDocEncoding reads ASCII bytes as themselves: without a byte-order mark
  // an ASCII term is in the text only where its bytes are.
  const bool marked =
      bytes.size() >= 2 &&
      ((bytes[0] == '\xFE' && bytes[1] == '\xFF') || (bytes[0] == '\xFF' && bytes[1] == '\xFE') ||
       bytes.substr(0, std::min<std::size_t>(3, bytes.size())) == "\xEF\xBB\xBF");
  if (ascii_literal_ && !marked) {
    const std::string& n = needles_.front();
    const auto it = case_sensitive_
                        ? std::search(bytes.begin(), bytes.end(), n.begin(), n.end())
                        : std::search(bytes.begin(), bytes.end(), n.begin(), n.end(), fold_equal);
    if (it == bytes.end()) return 0;
  }
  return in_text(text_string_to_utf8(bytes));
}

}  // namespace pdf_redact::search_redact
