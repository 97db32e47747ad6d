// PDF/A validation from Python: validate_pdfa and the report classes it
// returns.
#pragma once

#include <Python.h>

namespace tarnwick_py {

PyObject* make_compliance_issue_class();
PyObject* make_compliance_report_class();
extern PyMethodDef kValidatePdfaDef;

}  // namespace tarnwick_py
