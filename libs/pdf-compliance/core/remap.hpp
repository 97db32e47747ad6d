// Rewriting internal rule ids into the clause numbers of the validated part
// family, and dropping the findings that do not apply to it.
#pragma once

#include <span>
#include <string_view>

#include "pdf-compliance/core/level.hpp"
#include "pdf-compliance/core/report.hpp"

namespace pdf_compliance {

// The rule id of findings that do not apply to a family; removed after the rewrite.
inline constexpr std::string_view kSuppress = "SUPPRESS";

struct RenumberRow {
  std::string_view internal;
  std::string_view part1;     // 1a, 1b
  std::string_view parts2_3;  // 2a to 3u
  std::string_view part4;     // 4, 4f, 4e
};

// Every internal id that some family renumbers.
std::span<const RenumberRow> renumbering_table();

// The id a family reports for `internal`: the table's entry, or `internal`
// itself when the table does not name it. One exact lookup, never chained.
std::string_view renumber(std::string_view internal, PdfALevel level);

namespace pdfa {

// Rewrites every rule id in place, then removes the issues marked kSuppress,
// keeping the order of the others.
void remap_clause_numbers(Issues& issues, PdfALevel level);

}  // namespace pdfa

}  // namespace pdf_compliance
