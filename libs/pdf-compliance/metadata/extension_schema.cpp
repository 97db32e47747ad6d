// The written form of the packet's PDF/A extension schema declarations.
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <unordered_set>

#include "pdf-compliance/core/bytes.hpp"
#include "pdf-compliance/core/run_context.hpp"
#include "pdf-compliance/core/text.hpp"
#include "pdf-compliance/metadata/checks.hpp"
#include "pdf-compliance/metadata/packet_checks.hpp"
#include "pdf-compliance/metadata/xmp_tables.hpp"
#include "pdf-compliance/metadata/xmp_text.hpp"

namespace pdf_compliance {

namespace {

constexpr size_t npos = std::string_view::npos;

// Whether the extension-schema vocabulary `prefix` defines `field`: the
// schema, property, value-type and field records share some field names
// (a value type has its own namespaceURI and prefix), and a field is only
// misplaced under a vocabulary that lacks it.
bool defines_field(std::string_view prefix, std::string_view field) {
  struct Vocabulary {
    std::string_view prefix;
    std::array<std::string_view, 5> fields;
  };
  static constexpr Vocabulary kVocabularies[] = {
      {"pdfaSchema", {"schema", "namespaceURI", "prefix", "property", "valueType"}},
      {"pdfaProperty", {"name", "valueType", "category", "description"}},
      {"pdfaType", {"type", "namespaceURI", "prefix", "description", "field"}},
      {"pdfaField", {"name", "valueType", "description"}},
  };
  for (const auto& v : kVocabularies)
    if (v.prefix == prefix)
      return std::find(v.fields.begin(), v.fields.end(), field) != v.fields.end();
  return false;
}

// The first tag "<...:field>" whose prefix starts with "pdfa" but is not
// `expected`: its prefix. Closing tags and other prefixes pass.
std::optional<std::string_view> wrong_field_prefix(std::string_view text, std::string_view field,
                                                   std::string_view expected) {
  const std::string pattern = fmt::format(":{}>", field);
  const std::string wanted = fmt::format("{}:{}", expected, field);
  bytes::Occurrences lt(bytes::Bytes(reinterpret_cast<const uint8_t*>(text.data()), text.size()),
                        "<");
  size_t last_lt = npos, last_colon = npos;
  for (size_t at = text.find(pattern); at != npos; at = text.find(pattern, at + 1)) {
    size_t open = lt.last_before(0, at);
    if (open == bytes::npos || (open + 1 < text.size() && text[open + 1] == '/')) continue;
    std::string_view name = text.substr(open + 1, at + 1 + field.size() - open - 1);
    if (name == wanted) continue;
    // Many occurrences may share one "<": its first colon is found once.
    if (open != last_lt) {
      last_lt = open;
      last_colon = name.find(':');
    }
    std::string_view prefix = name.substr(0, last_colon);
    if (prefix.size() >= 4 && prefix.starts_with("pdfa") && prefix != expected &&
        !(name.size() == prefix.size() + 1 + field.size() && defines_field(prefix, field)))
      return prefix;
  }
  return std::nullopt;
}

}  // namespace

namespace check {

void extension_schema_text(std::string_view text, Issues& issues) {
  // Dynamic Media is one of the predefined schemas, so its properties need no
  // declaration; their value forms are checked with the other predefined ones.
  if (text.find("pdfaExtension:schemas") == npos && text.find("pdfaSchema:") == npos) return;
  if (text.find("pdfaExt:schemas") != npos && text.find("pdfaExtension:schemas") == npos) {
    error(issues, "6.7.8",
          "Extension schema container uses wrong prefix (expected 'pdfaExtension')");
    return;
  }
  for (std::string_view field : {"schema", "namespaceURI", "prefix"}) {
    if (auto prefix = wrong_field_prefix(text, field, "pdfaSchema")) {
      error(
          issues, "6.6.2.3.3",
          fmt::format("Extension schema field '{}' uses wrong prefix '{}' (expected 'pdfaSchema')",
                      field, *prefix));
      return;
    }
  }
  for (std::string_view field : {"name", "valueType", "category", "description"}) {
    if (auto prefix = wrong_field_prefix(text, field, "pdfaProperty")) {
      error(issues, "6.7.8",
            fmt::format("Extension schema property field '{}' uses wrong prefix '{}' (expected "
                        "'pdfaProperty')",
                        field, *prefix));
      return;
    }
  }
  std::unordered_set<std::string_view> custom;
  auto types = find_xml_element_values(text, "pdfaType:type");
  while (auto r = types.next())
    custom.insert(text::trim(text.substr(r->first, r->second - r->first)));
  auto values = find_xml_element_values(text, "pdfaProperty:valueType");
  while (auto r = values.next()) {
    std::string_view v = text::trim(text.substr(r->first, r->second - r->first));
    if (v.empty() || xmp::is_schema_value_type(v) || custom.contains(v)) continue;
    error(issues, "6.7.8",
          fmt::format("Extension schema property valueType '{}' is not defined", v));
    return;
  }
  if ((text.find("pdfaType:type") != npos || text.find("<pdfaType:") != npos) &&
      text.find("pdfaType:namespaceURI") == npos)
    error(issues, "6.7.8", "Extension schema value type missing required pdfaType:namespaceURI");
}

void check_xmp_extension_schema(RunContext& run) {
  const auto& packet = get_xmp_metadata(run);
  if (!packet) return;
  extension_schema_text(text::lossy(*packet), run.issues());
}

}  // namespace check

namespace pdfa {

void check_xmp_extension_schema_pdfa(RunContext& run) {
  Issues& issues = run.issues();
  const size_t before = issues.size();
  check::check_xmp_extension_schema(run);
  bool malformed = false;
  for (size_t i = before; i < issues.size(); ++i) malformed |= issues[i].rule == "6.7.8";
  if (!malformed) return;
  for (size_t i = 0; i < before; ++i)
    if (issues[i].rule.starts_with("6.7.9")) return;
  check::error(issues, "6.7.9",
               "Extension namespace properties have undefined or invalid value type due to "
               "malformed extension schema");
}

}  // namespace pdfa

}  // namespace pdf_compliance
