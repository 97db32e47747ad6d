/*
 * Runs PDF/A validation on a file and hands the outcome to Python as a report object with a list
 * of issue objects. validate_pdfa reads the file, opens it, picks a level, runs the validator and
 * boxes the issues and level in a ReportState. The report's getters work from that stored state:
 * counts and compliance come from scanning the issues again, and issue objects are built when the
 * list is asked for. Both Python types are created on first use and then reused, so the exported
 * classes and the boxed instances share the same type objects.
 */
#include "compliance.hpp"

#include <fmt/core.h>

#include <memory>
#include <optional>
#include <string>

#include "args.hpp"
#include "files.hpp"
#include "pdf-compliance/compliance.hpp"
#include "py_class.hpp"
#include "reading.hpp"

namespace tarnwick_py {

namespace {

using pdf_compliance::ComplianceIssue;
using pdf_compliance::PdfALevel;
using pdf_compliance::Severity;

// The validator's issues and the level they were checked against.
struct ReportState {
  pdf_compliance::Issues issues;
  // An empty value reaches Python as None through report_pdfa_level.
  std::optional<PdfALevel> level;
};

// Bytes that are not valid UTF-8 become U+FFFD instead of raising, so odd text from a PDF does not
// make a getter fail with a decoding error.
PyObject* str_of(std::string_view s) {
  return PyUnicode_DecodeUTF8(s.data(), static_cast<Py_ssize_t>(s.size()), "replace");
}

// The static in issue_type or report_type keeps its own pointer, so the caller gets an extra
// reference to own. Null passes straight through, leaving a failed class creation visible to the
// caller.
PyObject* new_type_ref(PyTypeObject* t) {
  if (!t) return nullptr;
  Py_INCREF(t);
  return reinterpret_cast<PyObject*>(t);
}

// ---- ComplianceIssue

PyObject* issue_rule(PyObject* self, void*) { return str_of(unbox<ComplianceIssue>(self).rule); }
PyObject* issue_severity(PyObject* self, void*) {
  return str_of(pdf_compliance::to_string(unbox<ComplianceIssue>(self).severity));
}
PyObject* issue_message(PyObject* self, void*) {
  return str_of(unbox<ComplianceIssue>(self).message);
}
PyObject* issue_location(PyObject* self, void*) {
  const auto& location = unbox<ComplianceIssue>(self).location;
  if (!location) Py_RETURN_NONE;
  return str_of(*location);
}
PyObject* issue_repr(PyObject* self) {
  const ComplianceIssue& i = unbox<ComplianceIssue>(self);
  return str_of(fmt::format("ComplianceIssue(severity={}, rule={}, message={})",
                            quoted(pdf_compliance::to_string(i.severity)), quoted(i.rule),
                            quoted(i.message)));
}

// CPython walks this table up to the all-null entry, so new getters go before it. The null setters
// make the attributes read-only.
PyGetSetDef kIssueGetset[] = {
    {"rule", issue_rule, nullptr, "Rule identifier (e.g. \"6.1.2\" for a PDF/A clause).", nullptr},
    {"severity", issue_severity, nullptr, "Severity: \"error\", \"warning\", or \"info\".",
     nullptr},
    {"message", issue_message, nullptr, "Human-readable description of the issue.", nullptr},
    {"location", issue_location, nullptr,
     "Location in the document (object number, page, etc.), or None.", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr}};

// The result is null if class creation failed, so callers test it before boxing.
PyTypeObject* issue_type() {
  static PyTypeObject* type =
      create_class(ClassSpec{"ComplianceIssue",
                             "A single compliance issue found during PDF/A validation.",
                             sizeof(Boxed<ComplianceIssue>),
                             boxed_dealloc<ComplianceIssue>,
                             nullptr,
                             kIssueGetset,
                             {PyType_Slot{Py_tp_repr, reinterpret_cast<void*>(&issue_repr)}}});
  return type;
}

// ---- ComplianceReport

size_t count(const ReportState& r, Severity s) {
  size_t n = 0;
  // The comparison adds 0 or 1. For the severities error, warning, error, counting errors gives 2
  // and counting warnings gives 1.
  for (const auto& i : r.issues) n += i.severity == s;
  return n;
}

// Errors alone decide this: a report with three warnings and no error is compliant.
PyObject* report_is_compliant(PyObject* self, void*) {
  return PyBool_FromLong(count(unbox<ReportState>(self), Severity::Error) == 0);
}
PyObject* report_error_count(PyObject* self, void*) {
  return PyLong_FromSize_t(count(unbox<ReportState>(self), Severity::Error));
}
PyObject* report_warning_count(PyObject* self, void*) {
  return PyLong_FromSize_t(count(unbox<ReportState>(self), Severity::Warning));
}
// Each access builds a new list of newly boxed issues, so a script that changes the list it got
// leaves the report as it was.
PyObject* report_issues(PyObject* self, void*) {
  return guarded([&]() -> PyObject* {
    const auto& issues = unbox<ReportState>(self).issues;
    PyTypeObject* type = issue_type();
    if (!type) return nullptr;
    return build_list(issues.size(), [&](size_t i) { return box(type, issues[i]); });
  });
}

// "PDF/A-2B", "PDF/A-4", "PDF/A-4F".
std::string level_text(PdfALevel level) {
  std::string name(pdf_compliance::level_name(level));  // "2b", "4", "4f"
  // std::toupper is undefined for negative values other than EOF, hence the step through unsigned
  // char. Digits stay as they are, so "2b" becomes "2B" and the result is "PDF/A-2B".
  for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return "PDF/A-" + name;
}

PyObject* report_pdfa_level(PyObject* self, void*) {
  const auto& level = unbox<ReportState>(self).level;
  if (!level) Py_RETURN_NONE;
  return str_of(level_text(*level));
}
PyObject* report_repr(PyObject* self) {
  const ReportState& r = unbox<ReportState>(self);
  const size_t errors = count(r, Severity::Error);
  return str_of(fmt::format("ComplianceReport(compliant={}, errors={}, warnings={})",
                            errors == 0 ? "true" : "false", errors, count(r, Severity::Warning)));
}

PyGetSetDef kReportGetset[] = {
    {"is_compliant", report_is_compliant, nullptr, "True if no conformance errors were found.",
     nullptr},
    {"error_count", report_error_count, nullptr, "Number of conformance errors.", nullptr},
    {"warning_count", report_warning_count, nullptr, "Number of warnings.", nullptr},
    {"issues", report_issues, nullptr, "All issues found during validation.", nullptr},
    {"pdfa_level", report_pdfa_level, nullptr,
     "Detected PDF/A level string (e.g. \"PDF/A-2B\"), or None.", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr}};

PyTypeObject* report_type() {
  static PyTypeObject* type = create_class(ClassSpec{
      "ComplianceReport",
      "Result of a PDF/A compliance validation.\n\nAttributes\n----------\nis_compliant : bool\n"
      "    True if no errors were found (warnings/info are allowed).\nerror_count : int\n"
      "    Number of conformance errors.\nwarning_count : int\n    Number of warnings.\n"
      "issues : list[ComplianceIssue]\n    All issues found.\npdfa_level : str or None\n"
      "    Detected or validated PDF/A level (e.g. \"PDF/A-2B\"), or None.",
      sizeof(Boxed<ReportState>),
      boxed_dealloc<ReportState>,
      nullptr,
      kReportGetset,
      {PyType_Slot{Py_tp_repr, reinterpret_cast<void*>(&report_repr)}}});
  return type;
}

// ---- validate_pdfa

const char* const kValidateParams[] = {"path"};
// The 1 is the number of required arguments, so path has to be given.
const Signature kValidateSig{"validate_pdfa", kValidateParams, 1};

PyObject* validate_pdfa(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kw) {
  return guarded([&]() -> PyObject* {
    PyObject* a[1];
    // When bind_args, to_utf8 or read_file fails, nullptr is returned without raising here, which
    // relies on the helper having set the Python exception. A file that cannot be opened as a PDF
    // is raised below as a ValueError.
    if (!bind_args(kValidateSig, args, nargs, kw, a)) return nullptr;
    auto path = to_utf8(a[0], "path");
    if (!path) return nullptr;
    auto data = read_file(*path);
    if (!data) return nullptr;
    auto bytes = std::make_shared<const std::vector<uint8_t>>(std::move(*data));
    auto pdf = pdf_compliance::open_for_validation(bytes);
    if (!pdf) return raise(value_error("invalid PDF: " + pdf_syntax::to_string(pdf.error())));
    // A document that declares no level is checked as 2b. This local value only steers the check;
    // the level Python sees is the one the validator puts in its report.
    const PdfALevel level = pdf_compliance::detect_pdfa_level(*pdf).value_or(PdfALevel::A2b);
    pdf_compliance::ComplianceReport report = pdf_compliance::validate_pdfa(*pdf, level);
    PyTypeObject* type = report_type();
    if (!type) return nullptr;
    return box(type, ReportState{std::move(report.issues), report.pdfa_level});
  });
}

}  // namespace

PyObject* make_compliance_issue_class() { return new_type_ref(issue_type()); }
PyObject* make_compliance_report_class() { return new_type_ref(report_type()); }

// The flags must match the four-argument signature of validate_pdfa, because the cast hides the
// real type from the compiler. CPython takes the text before the "--" line as the signature shown
// by help().
PyMethodDef kValidatePdfaDef = {
    "validate_pdfa", reinterpret_cast<PyCFunction>(reinterpret_cast<void*>(&validate_pdfa)),
    METH_FASTCALL | METH_KEYWORDS,
    "validate_pdfa(path)\n--\n\nValidate a PDF file against PDF/A conformance requirements.\n\n"
    "Auto-detects the declared PDF/A level from XMP metadata.\nFalls back to PDF/A-2B if no "
    "level is declared.\n\nParameters\n----------\npath : str\n    Path to the PDF file to "
    "validate.\n\nReturns\n-------\nComplianceReport\n\nExamples\n--------\n"
    ">>> report = validate_pdfa(\"document.pdf\")\n>>> if report.is_compliant:\n"
    "...     print(\"PDF/A compliant\")\n... else:\n...     for issue in report.issues:\n"
    "...         print(f\"[{issue.severity}] {issue.rule}: {issue.message}\")"};

}  // namespace tarnwick_py
