// Redaction from Python: Document.redact_text and its RedactReport.
#pragma once

#include <Python.h>

namespace tarnwick_py {

PyObject* document_redact_text(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                               PyObject* kw);
extern const char* const kRedactTextDoc;

PyTypeObject* redact_report_type();
PyObject* make_redact_report_class();

}  // namespace tarnwick_py
