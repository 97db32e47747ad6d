// Namespace prefixes: each prefix used on an element or attribute name is
// declared and belongs to a known or declared schema, and the PDF/A
// identification namespace is bound to "pdfaid".
#include <fmt/format.h>

#include <algorithm>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "pdf-compliance/core/bytes.hpp"
#include "pdf-compliance/metadata/validator.hpp"
#include "pdf-compliance/metadata/xmp_tables.hpp"

namespace pdf_compliance::xmp {

namespace {

constexpr size_t npos = std::string_view::npos;
constexpr std::string_view kXmlns = "xmlns:";

bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_alnum(char c) { return is_letter(c) || (c >= '0' && c <= '9'); }
bool is_name_char(char c) { return is_alnum(c) || c == '-' || c == '_'; }
bool all_name_chars(std::string_view s) {
  for (char c : s)
    if (!is_name_char(c)) return false;
  return true;
}

// The name an "xmlns:" at `at` declares: the name characters up to an "="
// less than 40 bytes on; none otherwise.
std::optional<std::string_view> declared_name(std::string_view text, size_t at, size_t& eq) {
  const size_t from = at + kXmlns.size();
  size_t within = text.substr(from, 40).find('=');
  if (within == npos) return std::nullopt;
  eq = from + within;
  std::string_view name = text.substr(from, eq - from);
  if (!all_name_chars(name)) return std::nullopt;
  return name;
}

// The quoted value right after the "=" at `eq`, up to its closing quote (or
// the end of the text); none when no quote follows the "=". The quote
// searches only move forward, as the declarations come in text order.
struct Quotes {
  explicit Quotes(std::string_view text)
      : bytes(reinterpret_cast<const uint8_t*>(text.data()), text.size()) {}
  bytes::Bytes bytes;
  bytes::Occurrences double_quote{bytes, "\""}, single_quote{bytes, "'"};

  std::optional<std::string_view> value_after(std::string_view text, size_t eq) {
    if (eq + 1 >= text.size()) return std::nullopt;
    const char q = text[eq + 1];
    if (q != '"' && q != '\'') return std::nullopt;
    size_t end = (q == '"' ? double_quote : single_quote).next(eq + 2);
    return text.substr(eq + 2, end == bytes::npos ? npos : end - eq - 2);
  }
};

// The spans of the packet's elements of extension properties a schema
// declares: from "<prefix:name" to the end of its closing tag, or of the tag
// itself when it closes itself. Merged and in order. One pass over the tags;
// each name's closing-tag search only moves forward.
std::vector<std::pair<size_t, size_t>> declared_property_spans(std::string_view text,
                                                               const PacketRun& run) {
  struct Closing {
    size_t searched_from = npos, found = npos;
  };
  std::unordered_map<std::string, Closing> names;  // "prefix:name"
  for (const auto& s : run.schemas)
    if (!s.prefix.empty())
      for (const auto& p : s.properties)
        names.emplace(fmt::format("{}:{}", s.prefix, p.name), Closing{});
  std::vector<std::pair<size_t, size_t>> spans;
  for (size_t a = text.find('<'); a != npos; a = text.find('<', a + 1)) {
    const size_t end_of_name = std::min(text.find_first_of(" \t\r\n/>", a + 1), text.size());
    auto it = names.find(std::string(text.substr(a + 1, end_of_name - a - 1)));
    if (it == names.end()) continue;
    const size_t gt = text.find('>', end_of_name);
    if (gt == npos) break;
    size_t end = gt + 1;
    if (text[gt - 1] != '/') {
      Closing& c = it->second;
      if (c.searched_from == npos || gt < c.searched_from || (c.found != npos && c.found < gt)) {
        c.searched_from = gt;
        c.found = text.find(fmt::format("</{}>", it->first), gt);
      }
      end = c.found == npos ? text.size() : c.found + it->first.size() + 3;
    }
    spans.emplace_back(a, end);
  }
  std::vector<std::pair<size_t, size_t>> merged;
  for (const auto& s : spans) {
    if (!merged.empty() && s.first <= merged.back().second)
      merged.back().second = std::max(merged.back().second, s.second);
    else
      merged.push_back(s);
  }
  return merged;
}

}  // namespace

void prefix_scan(PacketRun& run) {
  const std::string_view text = run.text;
  // A prefix is the packet's own name for a namespace: one bound to the
  // namespace of a predefined schema (xapG: for the graphics fields, say) is
  // as good as the usual one.
  std::unordered_set<std::string> declared{"xml:"}, predefined, extension, reported;
  // Prefixes as bound to namespaces, for the fields of declared value types.
  std::unordered_set<std::string> bindings;
  Quotes quotes(text);
  for (size_t at = text.find(kXmlns); at != npos; at = text.find(kXmlns, at + 1)) {
    size_t eq;
    auto name = declared_name(text, at, eq);
    if (!name) continue;
    std::string prefix = fmt::format("{}:", *name);
    auto uri = quotes.value_after(text, eq);
    if (uri && is_known_namespace(*uri)) predefined.insert(prefix);
    if (uri) bindings.insert(fmt::format("{} {}", prefix, *uri));
    declared.insert(std::move(prefix));
  }
  for (const auto& s : run.schemas)
    if (!s.prefix.empty()) extension.insert(fmt::format("{}:", s.prefix));

  // A field of a value type an extension schema declares is declared where
  // it stands inside a declared property's value, written in the type's own
  // prefix bound to the type's own namespace.
  std::unordered_set<std::string> type_fields;  // "prefix:field"
  for (const auto& s : run.schemas)
    for (const auto& t : s.types)
      if (bindings.contains(fmt::format("{}: {}", t.prefix, t.namespace_uri)))
        for (const auto& f : t.fields) type_fields.insert(fmt::format("{}:{}", t.prefix, f.name));
  const auto spans = type_fields.empty() ? std::vector<std::pair<size_t, size_t>>{}
                                         : declared_property_spans(text, run);
  auto declared_field = [&](size_t start, std::string_view name) {
    if (!type_fields.contains(std::string(name))) return false;
    auto it = std::upper_bound(spans.begin(), spans.end(), std::pair{start, npos});
    return it != spans.begin() && start < std::prev(it)->second;
  };

  const std::string_view old_rule = run.rule("6.7.9.2", "6.6.2.3.1", "6.5.2");
  const std::string_view other_rule = run.rule("6.7.9.1", "6.6.2.3.1", "6.5.2");
  auto candidate = [&](size_t start) {
    if (start >= text.size() || !is_letter(text[start])) return;
    size_t colon = text.substr(start, 30).find(':');
    if (colon == npos) return;
    colon += start;
    for (size_t i = start; i < colon; ++i)
      if (!is_alnum(text[i])) return;
    std::string prefix(text.substr(start, colon + 1 - start));
    if (prefix == kXmlns || reported.contains(prefix)) return;
    const bool undeclared = !declared.contains(prefix);
    const bool unlisted =
        !is_known_prefix(prefix) && !predefined.contains(prefix) && !extension.contains(prefix);
    const bool old = is_old_prefix(prefix);
    if (old ? !undeclared : !(undeclared || unlisted)) return;
    size_t end = colon + 1;
    while (end < text.size() && is_name_char(text[end])) ++end;
    if (!old && declared_field(start, text.substr(start, end - start))) return;
    check::error(run.issues, old ? old_rule : other_rule,
                 fmt::format("XMP property '{}' uses undeclared namespace prefix '{}'",
                             text.substr(start, end - start), text.substr(start, colon - start)));
    reported.insert(std::move(prefix));
  };
  bool in_tag = false;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '<') {
      in_tag = true;
      candidate(i + 1);
    } else if (text[i] == '>') {
      in_tag = false;
    } else if (text[i] == ' ' && in_tag) {
      candidate(i + 1);
    }
  }
}

void part1_namespace_tests(PacketRun& run) {
  if (run.part() != 1) return;
  const std::string_view text = run.text;
  constexpr std::string_view kReliability =
      "XMP namespace violations affect PDF/A identification schema reliability";
  if (!run.has_rule("6.7.11", run.mark_b)) {
    for (size_t i = run.mark_b; i < run.issues.size(); ++i) {
      const auto& issue = run.issues[i];
      if (issue.rule.starts_with("6.7.9") &&
          (issue.message.find("pdfaid") != npos || issue.message.find("'dc'") != npos)) {
        check::error(run.issues, "6.7.11", kReliability);
        break;
      }
    }
  }

  // A bare "lang" attribute on a list item. Positions only move forward, so
  // many items sharing one far ">" are still read in linear time.
  bytes::Bytes b(reinterpret_cast<const uint8_t*>(text.data()), text.size());
  bytes::Occurrences gt(b, ">"), lang(b, "xml:lang"), spaced(b, " lang="), tabbed(b, "\tlang=");
  constexpr std::string_view kItem = "<rdf:li";
  for (size_t at = text.find(kItem); at != npos; at = text.find(kItem, at + 1)) {
    size_t end = gt.next(at);
    if (end == bytes::npos) return;
    if (lang.within(at, end + 1)) continue;
    const size_t from = at + kItem.size();
    if (spaced.within(from, end + 1) || tabbed.within(from, end + 1)) {
      check::error(
          run.issues, "6.7.9",
          "rdf:li uses bare 'lang' attribute instead of 'xml:lang' (unregistered attribute "
          "namespace)");
      check::error(run.issues, "6.7.11", kReliability);
      return;
    }
  }
}

void prefix_binding_test(PacketRun& run) {
  const std::string_view text = run.text;
  const std::string_view rule = run.rule("6.7.11", "6.6.4", "6.5.2");
  Quotes quotes(text);
  for (size_t at = text.find(kXmlns); at != npos; at = text.find(kXmlns, at + 1)) {
    size_t eq;
    auto name = declared_name(text, at, eq);
    if (!name) continue;
    auto value = quotes.value_after(text, eq);
    if (value && *value == kPdfaidNamespace && *name != "pdfaid")
      check::error(
          run.issues, rule,
          fmt::format(
              "PDF/A Identification Schema bound to prefix '{}' instead of required 'pdfaid'",
              *name));
  }
}

}  // namespace pdf_compliance::xmp
