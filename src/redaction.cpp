/*
 * Implements Document.redact_text and the report object it returns. document_redact_text binds and
 * converts its arguments, builds the search options and runs the search inside with_editable,
 * which supplies the editable document and its slot. When something matched, the slot is marked
 * changed and its name index dropped. The counts are then boxed as RedactCounts in a RedactReport,
 * whose getters read them back as Python integers.
 */
#include "redaction.hpp"

#include <fmt/core.h>

#include "args.hpp"
#include "document_state.hpp"
#include "pdf-redact/search_redact.hpp"
#include "py_class.hpp"

namespace tarnwick_py {

namespace {

// Plain numbers copied out of the library's report, so a RedactReport holds no reference to the
// document.
struct RedactCounts {
  std::size_t matches_found = 0;
  std::size_t areas_redacted = 0;
  std::size_t pages_affected = 0;
  std::size_t images_blanked = 0;
};

PyObject* count(std::size_t v) { return PyLong_FromSize_t(v); }

PyObject* report_matches(PyObject* self, void*) {
  return count(unbox<RedactCounts>(self).matches_found);
}
PyObject* report_areas(PyObject* self, void*) {
  return count(unbox<RedactCounts>(self).areas_redacted);
}
PyObject* report_pages(PyObject* self, void*) {
  return count(unbox<RedactCounts>(self).pages_affected);
}

// The repr leaves this count out, so code that needs it has to read the attribute.
PyObject* report_blanked(PyObject* self, void*) {
  return count(unbox<RedactCounts>(self).images_blanked);
}

PyObject* report_repr(PyObject* self) {
  const RedactCounts& r = unbox<RedactCounts>(self);
  const std::string text = fmt::format("RedactReport(matches={}, redacted={}, pages={})",
                                       r.matches_found, r.areas_redacted, r.pages_affected);
  return PyUnicode_FromStringAndSize(text.data(), static_cast<Py_ssize_t>(text.size()));
}

// The null after each getter means there is no setter, so the attributes are read-only; the
// all-null row ends the table.
PyGetSetDef kReportGetset[] = {
    {"matches_found", report_matches, nullptr,
     "Occurrences of the term found: on the pages (each place a "
     "reader reads it once) and in the file's other texts and data.",
     nullptr},
    {"areas_redacted", report_areas, nullptr,
     "Places redacted: the black boxes painted, one for each line an "
     "occurrence on a page runs over, and the occurrences taken out of "
     "pattern cells, glyph procedures and appearances no page draws; "
     "it can exceed matches_found.",
     nullptr},
    {"pages_affected", report_pages, nullptr, "Pages whose drawing changed.", nullptr},
    {"images_blanked", report_blanked, nullptr,
     "Images and masks under an area whose data did not decode, "
     "replaced whole.",
     nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr}};

const char* const kRedactParams[] = {"search_term", "page"};
const Signature kRedactSig{"redact_text", kRedactParams, 1};

}  // namespace

PyTypeObject* redact_report_type() {
  // The static local builds the class on the first call, and later calls return the same pointer
  // as a borrowed reference. With no constructor given, calling RedactReport from Python raises
  // TypeError.
  static PyTypeObject* type =
      create_class(ClassSpec{"RedactReport",
                             "Result of a search-and-redact operation.",
                             sizeof(Boxed<RedactCounts>),
                             boxed_dealloc<RedactCounts>,
                             nullptr,
                             kReportGetset,
                             {PyType_Slot{Py_tp_repr, reinterpret_cast<void*>(&report_repr)}}});
  return type;
}

PyObject* make_redact_report_class() {
  PyTypeObject* t = redact_report_type();
  if (!t) return nullptr;
  // The caller receives its own reference, which add_to_module gives up once the attribute is set.
  Py_INCREF(t);
  return reinterpret_cast<PyObject*>(t);
}

PyObject* document_redact_text(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                               PyObject* kw) {
  return guarded([&]() -> PyObject* {
    PyObject* a[2];
    if (!bind_args(kRedactSig, args, nargs, kw, a)) return nullptr;
    auto term = to_utf8(a[0], "search_term");
    if (!term) return nullptr;
    // There are two layers of optional: the outer one is empty when the conversion failed, the
    // inner one when no page was given. Page 0 is thus a real value and becomes page number 1
    // below.
    auto page = optional_arg<std::uint32_t>(
        a[1], [](PyObject* o) { return to_integer<std::uint32_t>(o, "page"); });
    if (!page) return nullptr;
    pdf_redact::search_redact::RedactSearchOptions options;
    options.fill_color = {0, 0, 0};
    // The term is taken literally and with its case: "a.c" does not match "abc", nor "Total" match
    // "total".
    options.case_sensitive = true;
    options.use_regex = false;
    // The 1-based number of page index 2^32 - 1 wraps to 0, which is refused
    // as out of range like every index past the end.
    if (*page) options = options.with_pages({**page + 1u});
    // The options are captured by reference because the callback may still fill in as_loaded
    // before it searches.
    return with_editable(
        self, EditPurpose::Change,
        [&](tarnwick_mardo::Document& doc, EditableSlot& slot) -> PyObject* {
          // While the document is as opened, its pages are the engine's.
          if (!slot.changed) options.as_loaded = document_state(self).engine.get();
          auto report = pdf_redact::search_redact::search_and_redact(doc, *term, options);
          // A failure, or no match, leaves the document (and so the index) as
          // it was.
          if (!report) return raise(runtime_error(pdf_redact::error::to_string(report.error())));
          // Finding nothing is a normal result, not an error: a report is still returned, while
          // the changed flag and the name index stay untouched.
          if (report->matches_found > 0) {
            slot.changed = true;
            // A redaction rewrites content, copies forms and appearances for
            // a page, scrubs and prunes all over the document; the objects it
            // touched are not told, and refreshing the index object by object
            // would cost a walk of the whole document anyway.
            slot.names.reset();
          }
          PyTypeObject* type = redact_report_type();
          if (!type) return nullptr;
          return box(type, RedactCounts{report->matches_found, report->areas_redacted,
                                        report->pages_affected, report->images_blanked});
        });
  });
}

// The interpreter reads the text before the "--" line as the call signature; $self marks the bound
// argument.
const char* const kRedactTextDoc =
    "redact_text($self, search_term, page=None)\n--\n\nSearch for text and redact all "
    "occurrences.\n\nParameters\n----------\nsearch_term : str\n    Text to search for.\n"
    "page : int, optional\n    0-based page index to limit search to. ``None`` searches all "
    "pages.\n\nReturns\n-------\nRedactReport\n\nRaises\n------\nRuntimeError\n"
    "    The document cannot be loaded for editing, the page is out of range, or the term "
    "cannot be\n    removed everywhere a reader would find it (\"term cannot be redacted: "
    "...\",\n    \"term still present ...\"). The document is then left as it was before "
    "the call.\nTypeError\n    ``search_term`` is not a str or ``page`` not an int.";

}  // namespace tarnwick_py
