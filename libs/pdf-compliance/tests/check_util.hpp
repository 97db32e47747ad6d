// Running one check on a fixture and reading what it appended.
#pragma once

#include <string>
#include <vector>

#include "fixture.hpp"

namespace pdfa_fixture {

// "rule|message" for each issue, with "@location" when present and "(w)" for
// a warning.
inline std::vector<std::string> lines(const pdf_compliance::Issues& issues) {
  std::vector<std::string> out;
  for (const auto& i : issues) {
    std::string s = i.rule + "|" + i.message;
    if (i.location) s += "@" + *i.location;
    if (i.severity == pdf_compliance::Severity::Warning) s += "(w)";
    out.push_back(s);
  }
  return out;
}

// Opens `bytes` as they are and runs `check` on a fresh run at `level`.
template <class F>
std::vector<std::string> run_check_bytes(const std::string& bytes, pdf_compliance::PdfALevel level,
                                         F&& check) {
  auto pdf = open_expanded(bytes);
  pdf_compliance::RunContext run(pdf, level);
  check(run);
  return lines(run.issues());
}

// The same on an expanded template.
template <class F>
std::vector<std::string> run_check(const std::string& tmpl, pdf_compliance::PdfALevel level,
                                   F&& check) {
  return run_check_bytes(fixture::expand(tmpl), level, std::forward<F>(check));
}

using Lines = std::vector<std::string>;

}  // namespace pdfa_fixture
