// The forms a term stands as in bytes, strings and text, and the finder that
// looks for them.
#include <algorithm>
#include <cctype>
#include <functional>

#include "pdf-manip/text_string.hpp"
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

bool ResidueFinder::may_show(std::string_view content) const {
  if (use_regex_) return true;
  if (needles_.empty()) return false;
  // Line ends read otherwise inside strings; case folded past ASCII is the
  // matcher's alone.
  const std::string& text = needles_.front();
  if (text.find_first_of("\r\n") != std::string::npos ||
      (!case_sensitive_ && !pdf_manip::text_string::is_ascii(text)))
    return true;
  if (content.find_first_of("\\#") != std::string_view::npos) return true;
  for (std::size_t at = content.find('<'); at != std::string_view::npos;
       at = content.find('<', at + 2))
    if (at + 1 >= content.size() || content[at + 1] != '<') return true;  // a hexadecimal string
  return in_bytes(content);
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
