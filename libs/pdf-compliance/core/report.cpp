/*
 * Counts findings by severity and appends new ones to the list. The counts and the verdict are
 * computed from the issues at each call, so they follow any later removal or renumbering.
 */
#include "pdf-compliance/core/report.hpp"

#include <algorithm>

namespace pdf_compliance {

std::string_view to_string(Severity s) {
  switch (s) {
    case Severity::Error:
      return "error";
    case Severity::Warning:
      return "warning";
    case Severity::Info:
      return "info";
  }
  // Reached only by a value outside the enumerators, such as one cast from an integer.
  return "info";
}

size_t ComplianceReport::error_count() const {
  return static_cast<size_t>(std::count_if(
      issues.begin(), issues.end(), [](const auto& i) { return i.severity == Severity::Error; }));
}

size_t ComplianceReport::warning_count() const {
  return static_cast<size_t>(std::count_if(
      issues.begin(), issues.end(), [](const auto& i) { return i.severity == Severity::Warning; }));
}

bool ComplianceReport::compliant() const {
  // Warnings and infos do not count against the document, and an empty list is compliant.
  return std::none_of(issues.begin(), issues.end(),
                      [](const auto& i) { return i.severity == Severity::Error; });
}

namespace check {

void error(Issues& issues, std::string_view rule, Text message) {
  // The rule id is copied, so the caller's view need not outlive the call; the message is moved
  // from the by-value Text.
  issues.push_back({std::string(rule), std::move(message.value), std::nullopt, Severity::Error});
}

void warning(Issues& issues, std::string_view rule, Text message) {
  issues.push_back({std::string(rule), std::move(message.value), std::nullopt, Severity::Warning});
}

void error_at(Issues& issues, std::string_view rule, Text message, Text location) {
  issues.push_back(
      {std::string(rule), std::move(message.value), std::move(location.value), Severity::Error});
}

}  // namespace check

}  // namespace pdf_compliance
