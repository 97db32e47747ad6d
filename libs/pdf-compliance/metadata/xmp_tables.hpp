// The fixed name tables of the metadata checks: predefined XMP properties and
// their value kinds, accepted value types, known namespace prefixes, closed
// schemas and the properties newer than XMP 2004.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "pdf-compliance/core/level.hpp"

namespace pdf_compliance::xmp {

// The value form a predefined property requires.
enum PropKind : uint8_t {
  kSimple = 0,
  kLangAlt = 1,
  kSeq = 2,
  kBag = 3,
  kReal = 4,
  kInteger = 5,
  kDate = 6,
  kBoolLower = 7,  // "true" / "false"
  kBoolUpper = 8,  // "True" / "False"
  kStruct = 9,
  kSeqInteger = 10,
  kNotPredefined = 11,
  kAlt = 12,  // an alternative array (rdf:Alt) of values other than text
};

// The kind of a qualified name (prefix included, exact case), 11 when it is
// not one of the 340 predefined properties.
uint8_t predefined_prop_kind(std::string_view name);
// The 340 names with their kinds, in byte order.
struct PropEntry {
  std::string_view name;
  uint8_t kind;
};
std::span<const PropEntry> predefined_properties();

// The 27 properties added after XMP 2004, in the order they are reported.
std::span<const std::string_view> post_2004_properties();
bool is_post_2004(std::string_view name);

// The 30 value types an extension property may declare (exact case).
bool is_schema_value_type(std::string_view type);
// The 42 value types the validator knows, compared ignoring ASCII case.
bool is_known_value_type(std::string_view type);

// The 42 known prefixes and the 7 old ones, each with its colon.
bool is_known_prefix(std::string_view prefix);
bool is_old_prefix(std::string_view prefix);
// The namespace URI of a predefined schema or of one of its field types.
bool is_known_namespace(std::string_view uri);

// The properties a closed schema admits.
std::span<const std::string_view> photoshop_properties();
std::span<const std::string_view> xmp_rights_properties();
// pdfaid:part, :conformance and :amd, then :corr from part 2, then :rev at part 4.
std::span<const std::string_view> pdfaid_properties(PdfALevel level);

struct Deprecated {
  std::string_view property, advice;
};
std::span<const Deprecated> deprecated_properties();

}  // namespace pdf_compliance::xmp
