// One validation's findings: the issue record, the report, and the three
// append operations every check reports through.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pdf-compliance/core/level.hpp"

namespace pdf_compliance {

enum class Severity : uint8_t { Error = 0, Warning = 1, Info = 2 };

// "error", "warning", "info".
std::string_view to_string(Severity s);

struct ComplianceIssue {
  // While the checks run an internal id; the level's clause number after the
  // run's renumbering.
  std::string rule;
  std::string message;
  std::optional<std::string> location;
  Severity severity = Severity::Error;
};

using Issues = std::vector<ComplianceIssue>;

struct ComplianceReport {
  Issues issues;
  // Set by the driver at the end of the run: no remaining issue is an Error.
  bool is_compliant = true;
  // The level the caller asked for.
  PdfALevel pdfa_level = PdfALevel::A2b;

  size_t error_count() const;
  size_t warning_count() const;
  // The rule behind is_compliant, computed from the issues.
  bool compliant() const;
};

namespace check {

// A message or location: a literal or view is copied, a formatted string moved in.
struct Text {
  std::string value;
  Text(std::string s) : value(std::move(s)) {}
  Text(std::string_view s) : value(s) {}
  Text(const char* s) : value(s) {}
};

// Each appends exactly one issue at the end of the list.
void error(Issues& issues, std::string_view rule, Text message);
void warning(Issues& issues, std::string_view rule, Text message);
void error_at(Issues& issues, std::string_view rule, Text message, Text location);

}  // namespace check

}  // namespace pdf_compliance
