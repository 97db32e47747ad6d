// The XMP validator's packet tests, split into the blocks it runs in a fixed
// order, and the value readers they share. Blocks read the issue list the
// earlier ones leave, so the order is part of the result.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "pdf-compliance/core/level.hpp"
#include "pdf-compliance/core/report.hpp"
#include "pdf-syntax/xref/xref.hpp"

namespace pdf_compliance {

class RunContext;

namespace xmp {

inline constexpr std::string_view kRdfNamespace = "http://www.w3.org/1999/02/22-rdf-syntax-ns#";
inline constexpr std::string_view kPdfaidNamespace = "http://www.aiim.org/pdfa/ns/id/";

// Fields of the declaration records are empty when not given.
struct ExtensionProperty {
  std::string name, value_type, category, description;
};
struct ExtensionField {
  std::string name, value_type, description;
};
// A value type an extension schema declares (pdfaType): its name, the
// namespace and prefix its fields are written in, and the fields.
struct ExtensionType {
  std::string type, namespace_uri, prefix, description;
  std::vector<ExtensionField> fields;
};
struct ExtensionSchema {
  std::string namespace_uri, prefix;
  std::vector<ExtensionProperty> properties;
  std::vector<ExtensionType> types;
};

// The trimmed content of the first "<name>" up to the first "</name>" when it
// is neither empty nor markup; else the trimmed text of the first `name="..."`
// (possibly empty); else none. Not entity-decoded; single quotes not read.
std::optional<std::string> extract_nested_value(std::string_view text, std::string_view name);
// The first rdf:li item of the property, trimmed and entity-decoded; none when
// it is empty.
std::optional<std::string> extract_rdf_alt_value(std::string_view text, std::string_view name);

// The packet tests on the packet as the document gives it (`info` is the
// document information they compare with).
void validate_packet(std::span<const uint8_t> packet, PdfALevel level,
                     const pdf_syntax::Metadata& info, Issues& issues);

// The document-level tests that run before the packet is read.
void document_tests(RunContext& run, PdfALevel level);

// The state of one run of the packet tests.
struct PacketRun {
  std::string_view text;  // valid UTF-8
  PdfALevel level;
  const pdf_syntax::Metadata& info;
  Issues& issues;
  // Issue counts just before and just after the extension-schema tests.
  size_t mark_a = 0, mark_b = 0;
  std::vector<ExtensionSchema> schemas;

  uint8_t part() const { return part_of(level); }
  // Parts 2 and 3 take the predefined schemas of the 2005 XMP edition, which
  // adds the post-2004 properties; parts 1 and 4 are read with the 2004 list.
  bool xmp_2005() const { return part() == 2 || part() == 3; }
  // The rule of the level's group: part 1, parts 2 and 3, part 4.
  std::string_view rule(std::string_view part1, std::string_view parts2_3,
                        std::string_view part4) const {
    const uint8_t p = part();
    return p == 1 ? part1 : p == 4 ? part4 : parts2_3;
  }
  bool has_rule(std::string_view rule, size_t from = 0, size_t to = SIZE_MAX) const;
};

// The blocks, in the order validate_packet runs them. serialization_tests
// returns false when the validator stops.
bool serialization_tests(PacketRun& run);
void extension_schema_tests(PacketRun& run);
void prefix_scan(PacketRun& run);
void extension_summary(PacketRun& run);
void info_tests(PacketRun& run);
void date_format_tests(PacketRun& run);
void identification_tests(PacketRun& run);
void deprecated_property_tests(PacketRun& run);
void value_form_tests(PacketRun& run);
void membership_tests(PacketRun& run);
void part1_namespace_tests(PacketRun& run);
void prefix_binding_test(PacketRun& run);

}  // namespace xmp
}  // namespace pdf_compliance
