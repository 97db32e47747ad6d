// The extension schemas the packet declares: read once for the later prefix
// and membership tests, and checked for their required fields.
#include <fmt/format.h>

#include <unordered_set>

#include "pdf-compliance/core/text.hpp"
#include "pdf-compliance/metadata/pattern_search.hpp"
#include "pdf-compliance/metadata/validator.hpp"
#include "pdf-compliance/metadata/xmp_tables.hpp"

namespace pdf_compliance::xmp {

namespace {

// Reads the extension schemas out of the packet by plain text search and reports declarations that
// are incomplete or use unknown value types. extension_schema_tests stores what read_schemas finds
// in the PacketRun, gathers the custom type names, and then tests each schema, property and value
// type in turn. Missing values are read as empty strings and kept, because the tests report them
// from there. extension_summary runs later and adds one general issue when the issues left since
// mark_a include one on schema structure.
constexpr size_t npos = std::string_view::npos;
constexpr std::string_view kItem = "<rdf:li", kItemEnd = "</rdf:li>";

// The top-level rdf:li items of the schema bag, each from its "<rdf:li" to the
// end of the "</rdf:li>" that brings the depth back to 0.
std::vector<std::string_view> bag_items(std::string_view region) {
  std::vector<std::string_view> items;
  size_t pos = 0;
  while (true) {
    size_t start = region.find(kItem, pos);
    if (start == npos) break;
    // Depth counts the open items, so a nested list stays inside its outer item. For
    // "<rdf:li>a<rdf:li>b</rdf:li></rdf:li>" it goes 1, 2, 1, 0 and one item comes back, not two.
    size_t depth = 0, i = start;
    bool closed = false;
    while (i < region.size()) {
      if (region.substr(i).starts_with(kItem)) {
        ++depth;
        i += kItem.size();
      } else if (region.substr(i).starts_with(kItemEnd)) {
        // This cannot go below zero: the scan starts on an opening tag, which makes the depth 1,
        // and stops as soon as it is back at 0.
        --depth;
        i += kItemEnd.size();
        if (depth == 0) {
          closed = true;
          break;
        }
      } else {
        ++i;
      }
    }
    // An item that never closes ends the reading, and the items already found are kept.
    if (!closed) break;
    // The items are views into the caller's text and are valid only as long as that text is.
    items.push_back(region.substr(start, i - start));
    pos = i;
  }
  return items;
}

// The value types a schema item declares: the top-level items of its
// pdfaSchema:valueType array.
std::vector<ExtensionType> read_types(std::string_view item) {
  std::vector<ExtensionType> types;
  constexpr std::string_view kOpen = "<pdfaSchema:valueType", kClose = "</pdfaSchema:valueType>";
  const size_t a = item.find(kOpen);
  if (a == npos) return types;
  // The search for the closing tag starts at the opening one. If there is none, the array is taken
  // to run to the end of the schema item.
  const size_t b = item.find(kClose, a);
  // A missing value becomes an empty string, which extension_schema_tests later reports as a
  // missing required field.
  auto value = [](std::string_view record, std::string_view name) {
    return extract_nested_value(record, name).value_or("");
  };
  for (std::string_view t : bag_items(item.substr(a, b == npos ? npos : b - a))) {
    ExtensionType type{value(t, "pdfaType:type"),
                       value(t, "pdfaType:namespaceURI"),
                       value(t, "pdfaType:prefix"),
                       value(t, "pdfaType:description"),
                       {}};
    constexpr std::string_view kFields = "<pdfaType:field", kFieldsEnd = "</pdfaType:field>";
    // A type without a field list is kept with no fields. When there is a list, it is cut and
    // split in the same way as the type array around it, one record for each top-level item.
    if (const size_t f = t.find(kFields); f != npos) {
      const size_t e = t.find(kFieldsEnd, f);
      for (std::string_view field : bag_items(t.substr(f, e == npos ? npos : e - f)))
        type.fields.push_back({value(field, "pdfaField:name"), value(field, "pdfaField:valueType"),
                               value(field, "pdfaField:description")});
    }
    types.push_back(std::move(type));
  }
  return types;
}

std::vector<ExtensionSchema> read_schemas(std::string_view text) {
  std::vector<ExtensionSchema> schemas;
  size_t at = text.find("pdfaExtension:schemas");
  // No schema container, no bag after it, or no end of that bag each give an empty list, and the
  // later tests then have no declarations to go by.
  if (at == npos) return schemas;
  size_t bag = text.find("<rdf:Bag", at);
  if (bag == npos) return schemas;
  constexpr std::string_view kBagEnd = "</rdf:Bag>";
  size_t end = text.find(kBagEnd, bag);
  if (end == npos) return schemas;
  for (std::string_view item : bag_items(text.substr(bag, end + kBagEnd.size() - bag))) {
    if (item.find("pdfaSchema:") == npos) continue;
    ExtensionSchema schema;
    schema.namespace_uri = extract_nested_value(item, "pdfaSchema:namespaceURI").value_or("");
    schema.prefix = extract_nested_value(item, "pdfaSchema:prefix").value_or("");
    schema.types = read_types(item);
    if (size_t p = item.find("pdfaSchema:property"); p != npos) {
      std::string_view rest = item.substr(p);
      // The property list is cut at each "<rdf:li" and each piece is read as one property. For
      // "x<rdf:liA<rdf:liB" the pieces are "x", "A" and "B"; the text before the first item
      // normally holds no pdfaProperty name and is passed over below.
      for (size_t from = 0; from <= rest.size();) {
        size_t cut = rest.find(kItem, from);
        std::string_view piece = rest.substr(from, cut == npos ? npos : cut - from);
        // After the last piece the position is set one past the size, which ends the loop. Setting
        // it to the size itself would pass the loop condition and read one more, empty, piece.
        from = cut == npos ? rest.size() + 1 : cut + kItem.size();
        if (text::trim(piece).empty() || piece.find("pdfaProperty:") == npos) continue;
        ExtensionProperty prop{
            extract_nested_value(piece, "pdfaProperty:name").value_or(""),
            extract_nested_value(piece, "pdfaProperty:valueType").value_or(""),
            extract_nested_value(piece, "pdfaProperty:category").value_or(""),
            extract_nested_value(piece, "pdfaProperty:description").value_or("")};
        // A property without a name is dropped, as nothing could refer to it. Other missing values
        // are kept so that they can be reported.
        if (!prop.name.empty()) schema.properties.push_back(std::move(prop));
      }
    }
    // One of the two identifying values is enough to keep the schema, and extension_schema_tests
    // then reports the other as missing. With neither, the record and its properties are dropped.
    if (!schema.namespace_uri.empty() || !schema.prefix.empty())
      schemas.push_back(std::move(schema));
  }
  return schemas;
}

// Every pdfaType:type value of the packet, each element and attribute read
// where it stands.
std::unordered_set<std::string> custom_types(std::string_view text) {
  std::unordered_set<std::string> types;
  constexpr std::string_view kOpen = "<pdfaType:type>", kClose = "</pdfaType:type>",
                             kAttr = "pdfaType:type=\"";
  // Positions only move forward, so a missing closing tag or quote is found
  // missing once, not once per occurrence.
  size_t close = 0;
  for (size_t a = text.find(kOpen); a != npos; a = text.find(kOpen, a + 1)) {
    size_t from = a + kOpen.size();
    // The last closing tag found is reused while it still lies at or after the content's start,
    // and a new search is made only once it has been passed. It starts at 0, before any content,
    // so the first opening tag always triggers a search.
    if (close != npos && close < from) close = text.find(kClose, from);
    if (close == npos) break;
    std::string_view v = text::trim(text.substr(from, close - from));
    // Content that starts with markup is not a type name, and an empty one names nothing.
    if (!v.empty() && v[0] != '<') types.emplace(v);
  }
  size_t quote = 0;
  for (size_t a = text.find(kAttr); a != npos; a = text.find(kAttr, a + 1)) {
    size_t from = a + kAttr.size();
    if (quote != npos && quote < from) quote = text.find('"', from);
    if (quote == npos) break;
    types.emplace(text::trim(text.substr(from, quote - from)));
  }
  return types;
}

bool valid_value_type(std::string_view v, const std::unordered_set<std::string>& custom) {
  if (is_known_value_type(v)) return true;
  auto is_custom = [&](std::string_view s) { return custom.contains(std::string(s)); };
  // One container word is taken off and the rest must be a known or declared type. With a declared
  // type Foo, "Seq Foo" splits into "Seq " and "Foo" and passes; "SEQ Foo" is not split, as only
  // the lower-case and capitalised spellings are accepted.
  if (v.size() >= 4) {
    std::string_view word = v.substr(0, 4), rest = v.substr(4);
    if ((word == "bag " || word == "Bag " || word == "seq " || word == "Seq " || word == "alt " ||
         word == "Alt ") &&
        (is_known_value_type(rest) || is_custom(rest)))
      return true;
  }
  return is_custom(v);
}

}  // namespace

void extension_schema_tests(PacketRun& run) {
  const std::string_view text = run.text;
  run.schemas = read_schemas(text);
  std::unordered_set<std::string> custom;
  // The type names are gathered only when the packet has an extension container; otherwise the set
  // stays empty and only the known types are valid.
  if (text.find("pdfaExtension:schemas") != npos) custom = custom_types(text);

  // Whether each faulty property's key occurs in the packet, all in one pass.
  std::vector<std::string> keys;
  // This pass must pick the same properties, in the same order, as the reporting loop below,
  // because the results are matched to them by position alone. A change to the condition in one
  // place has to be made in the other.
  for (const auto& s : run.schemas)
    for (const auto& p : s.properties)
      if (p.value_type.empty() || !valid_value_type(p.value_type, custom))
        keys.push_back(fmt::format("{}:{}", s.prefix, p.name));
  // The views point into the keys, so nothing may be added to that list from here on.
  std::vector<std::string_view> views(keys.begin(), keys.end());
  const std::vector<size_t> found = check::first_occurrences(text, views);

  const std::string_view missing_type_rule = run.rule("6.7.9.3", "6.6.2.3.3", "6.5.2");
  const std::string_view use_rule = run.rule("6.7.9.2", "6.6.2.3.1", "6.5.2");
  const std::string_view type_use_rule = run.rule("6.7.9.3", "6.6.2.3.1", "6.5.2");
  Issues& issues = run.issues;
  // Index of the next faulty property in both lists. It moves on once for each property with a
  // missing or invalid value type and stays put for the rest.
  size_t key = 0;
  for (const auto& s : run.schemas) {
    if (s.namespace_uri.empty())
      check::error(issues, "6.6.2.3.1",
                   fmt::format("Extension schema with prefix '{}' missing required "
                               "pdfaSchema:namespaceURI",
                               s.prefix));
    if (s.prefix.empty())
      check::error(issues, "6.6.2.3.1",
                   fmt::format("Extension schema for '{}' missing required pdfaSchema:prefix",
                               s.namespace_uri));
    for (const auto& p : s.properties) {
      if (p.value_type.empty()) {
        check::error(
            issues, missing_type_rule,
            fmt::format("Extension property '{}:{}' missing required pdfaProperty:valueType",
                        s.prefix, p.name));
        // The index advances whether or not the key was found, or the following properties would
        // read each other's results. That is why the message below uses the entry before it.
        if (found[key++] != npos)
          check::error(issues, use_rule,
                       fmt::format("Extension property '{}' used with undefined (null) valueType",
                                   keys[key - 1]));
      } else if (!valid_value_type(p.value_type, custom)) {
        check::error(issues, "6.6.2.3.3",
                     fmt::format("Extension property '{}:{}' has invalid valueType '{}'", s.prefix,
                                 p.name, p.value_type));
        if (found[key++] != npos) {
          check::error(issues, use_rule,
                       fmt::format("Extension property '{}' used but declaration has invalid "
                                   "valueType '{}'",
                                   keys[key - 1], p.value_type));
          check::error(issues, type_use_rule,
                       fmt::format("Extension property '{}' value type incorrect: declared as "
                                   "undefined type '{}'",
                                   keys[key - 1], p.value_type));
        }
      }
      // A missing category and a wrong one are told apart, so a property gets at most one issue on
      // it. The comparison is exact, so "Internal" is reported as invalid.
      if (p.category.empty())
        check::error(
            issues, "6.6.2.3.3",
            fmt::format("Extension property '{}:{}' missing required pdfaProperty:category",
                        s.prefix, p.name));
      else if (p.category != "internal" && p.category != "external")
        check::error(issues, "6.6.2.3.3",
                     fmt::format("Extension property '{}:{}' has invalid category '{}' (must be "
                                 "'internal' or 'external')",
                                 s.prefix, p.name, p.category));
      if (p.description.empty())
        check::error(
            issues, "6.6.2.3.3",
            fmt::format("Extension property '{}:{}' missing required pdfaProperty:description",
                        s.prefix, p.name));
    }
    // Every field of a value type's and of its fields' records is required
    // but a type's field list.
    for (const auto& t : s.types) {
      // Pairs each field's name with a pointer to its value, so one loop can test them all without
      // copying the strings. Each empty value gets its own issue.
      const std::pair<std::string_view, const std::string*> type_fields[] = {
          {"type", &t.type},
          {"namespaceURI", &t.namespace_uri},
          {"prefix", &t.prefix},
          {"description", &t.description}};
      for (const auto& [field, v] : type_fields)
        if (v->empty())
          check::error(
              issues, "6.6.2.3.3",
              fmt::format("Extension value type '{}' missing required pdfaType:{}", t.type, field));
      for (const auto& f : t.fields) {
        const std::pair<std::string_view, const std::string*> field_fields[] = {
            {"name", &f.name}, {"valueType", &f.value_type}, {"description", &f.description}};
        for (const auto& [field, v] : field_fields)
          if (v->empty())
            check::error(issues, "6.6.2.3.3",
                         fmt::format("Extension value type '{}' field '{}' missing required "
                                     "pdfaField:{}",
                                     t.type, f.name, field));
      }
    }
  }
}

void extension_summary(PacketRun& run) {
  if (run.part() != 2 && run.part() != 3) return;
  bool structural = false;
  // The scan starts at mark_a but runs to the end of the list, not to mark_b, so issues added by
  // prefix_scan count as well. It stops at the first match.
  for (size_t i = run.mark_a; i < run.issues.size() && !structural; ++i) {
    const std::string& rule = run.issues[i].rule;
    // The prefix takes in the subclauses, such as 6.6.2.3.1 and 6.6.2.3.3.
    structural = rule.size() >= 7 && rule.starts_with("6.6.2.3");
  }
  // The general issue is left out when the list already held one under exactly 6.6.2 before the
  // extension tests began, so the clause is not reported twice on that account.
  if (structural && !run.has_rule("6.6.2", 0, run.mark_a))
    check::error(run.issues, "6.6.2", "XMP extension schema structure violation (\u00a76.6.2)");
}

}  // namespace pdf_compliance::xmp
