// The annotation subtypes the system tells apart, and their names.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace pdf_annot::types {

enum class AnnotationType : uint8_t {
  Text,
  Link,
  FreeText,
  Line,
  Square,
  Circle,
  Polygon,
  PolyLine,
  Highlight,
  Underline,
  Squiggly,
  StrikeOut,
  Stamp,
  Caret,
  Ink,
  Popup,
  FileAttachment,
  Sound,
  Widget,
  Watermark,
  Redact,
  Movie,
  Unknown,
};

// The type whose name equals `name` exactly (case and length count); Unknown
// for anything else.
AnnotationType annotation_type_from_name(std::span<const uint8_t> name);
AnnotationType annotation_type_from_name(std::string_view name);

// The /Subtype name of a type, which is also how it is shown ("Unknown" for
// Unknown).
std::string_view annotation_type_name(AnnotationType t);

}  // namespace pdf_annot::types
