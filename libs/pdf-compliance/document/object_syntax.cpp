// Indirect-object headers and "endobj" as the raw bytes write them.
#include "pdf-compliance/document/object_syntax.hpp"

#include <fmt/format.h>

#include "pdf-compliance/core/bytes.hpp"
#include "pdf-compliance/core/run_context.hpp"
#include "pdf-compliance/document/checks.hpp"

namespace pdf_compliance {

namespace {

using bytes::npos;

bool is_space(uint8_t b) { return bytes::is_white(b); }
bool is_eol(uint8_t b) { return b == '\n' || b == '\r'; }
bool is_digit(uint8_t b) { return b >= '0' && b <= '9'; }

enum class Header { None, Ok, Reported };

// Reads "N G obj" backwards from the keyword at `k` inside the 30 bytes
// before it; the window's first byte never joins a run.
Header read_header(pdf_syntax::Bytes file, size_t k, std::string_view rule, Issues& issues) {
  const size_t floor = k >= 30 ? k - 30 : 0;  // runs stay above it
  size_t p = k;
  // Each call starts where the last one stopped and moves p, so the calls must follow the header
  // from right to left. On a line "12 0 obj" they take one space, "0", one space and "12", which
  // leaves p just after the preceding line end.
  auto run_back = [&](bool (*pred)(uint8_t)) {
    size_t start = p;
    while (p > floor + 1 && pred(file[p - 1])) --p;
    return start - p;
  };
  size_t spaces = run_back(is_space);
  if (spaces != 1) {
    check::error(issues, rule,
                 fmt::format("Extra spacing before 'obj' keyword ({} whitespace chars, expected 1)",
                             spaces));
    return Header::Reported;
  }
  // Without a number here the keyword belongs to no header. None lets the caller search on, while
  // Reported ends its work.
  if (run_back(is_digit) == 0) return Header::None;
  spaces = run_back(is_space);
  if (spaces == 0) return Header::None;
  if (spaces > 1) {
    check::error(issues, rule,
                 fmt::format("Extra spacing between object number and generation number ({} "
                             "whitespace chars, expected 1)",
                             spaces));
    return Header::Reported;
  }
  if (run_back(is_digit) == 0) return Header::None;
  if (p == 0 || !is_eol(file[p - 1])) {
    check::error(issues, rule, "Object number not preceded by EOL marker");
    return Header::Reported;
  }
  // A keyword that ends the file has no following byte to judge.
  if (k + 3 < file.size()) {
    // White space other than an EOL is left to the object-syntax scan.
    if (!is_space(file[k + 3])) {
      check::error(issues, rule, "Keyword 'obj' not followed by proper whitespace/EOL");
      return Header::Reported;
    }
  }
  return Header::Ok;
}

}  // namespace

namespace check {

// Runs two passes, headers first and then "endobj". The first finding ends both, so a bad header
// keeps the second pass from running.
void check_object_syntax_spacing(RunContext& run, uint8_t part) {
  const pdf_syntax::Bytes file = run.file();
  const size_t n = file.size();
  if (n < 6) return;
  const std::string_view rule = part == 2 || part == 3 ? "6.1.9" : "6.1.8";
  for (size_t k = bytes::find(file, "obj"); k != npos; k = bytes::find(file, "obj", k + 3)) {
    // Leaves out "endobj" and longer words that end in "obj", since the byte before the keyword
    // must be white space.
    const bool candidate =
        k > 0 && !(k >= 3 && bytes::starts_with_at(file, k - 3, "end")) && is_space(file[k - 1]);
    if (candidate && read_header(file, k, rule, run.issues()) == Header::Reported) return;
    if (k + 8 >= n) break;
  }
  if (n <= 6) return;
  for (size_t m = bytes::find(file, "endobj"); m != npos; m = bytes::find(file, "endobj", m + 6)) {
    // An "endobj" at the very start or end of the file has no neighbour on that side, and that
    // side is not tested.
    if (m > 0 && !is_eol(file[m - 1])) {
      error(run.issues(), rule, "Keyword 'endobj' not preceded by EOL marker");
      return;
    }
    if (m + 6 < n && !is_eol(file[m + 6])) {
      error(run.issues(), rule, "Keyword 'endobj' not followed by EOL marker");
      return;
    }
    if (m + 12 >= n) break;
  }
}

}  // namespace check

namespace pdfa {

void check_object_syntax(RunContext& run, PdfALevel level) {
  Issues& issues = run.issues();
  // Findings made before this call may carry the same rule, so only those from this index on are
  // renamed or looked at.
  const size_t before = issues.size();
  const uint8_t part = part_of(level);
  check::check_object_syntax_spacing(run, part);
  if (part == 4)
    for (size_t i = before; i < issues.size(); ++i)
      if (issues[i].rule == "6.1.8") issues[i].rule = "6.1.8-obj";
  const std::string_view rule = part == 1 ? "6.1.8" : part == 4 ? "6.1.8-obj" : "6.1.9";
  // A finding from the spacing pass ends the check here, so the second scan does not report the
  // same rule again. The comparison uses the renamed rule, so the part 4 loop has to come first.
  for (size_t i = before; i < issues.size(); ++i)
    if (issues[i].rule == rule) return;
  const pdf_syntax::Bytes file = run.file();
  const size_t n = file.size();
  if (n < 4) return;
  for (size_t i = bytes::find(file, "obj"); i != npos && i + 3 < n;
       i = bytes::find(file, "obj", i + 3)) {
    if (i < 2 || (i >= 3 && bytes::starts_with_at(file, i - 3, "end"))) continue;
    // This is the case read_header lets through: "1 0 obj" followed by white space, such as a
    // blank, that is no line end. The digit two bytes back keeps other words out.
    if (is_space(file[i - 1]) && is_digit(file[i - 2]) && is_space(file[i + 3]) &&
        !is_eol(file[i + 3])) {
      check::error(issues, rule,
                   fmt::format("Keyword 'obj' not followed by EOL marker (PDF/A \u00a7{})",
                               part == 4 ? "6.1.8" : "6.1.9"));
      return;
    }
  }
}

}  // namespace pdfa

}  // namespace pdf_compliance
