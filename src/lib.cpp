/*
 * Fills the extension module from one ordered table. init_native_module walks the rows, makes a
 * type object or function for each row that has a source, and hands it to add_to_module, which
 * appends the name to __all__ and then sets the attribute. The row order therefore decides the
 * order of __all__, and the first failure stops the walk with its Python exception left set.
 */
#include "lib.hpp"

#include "compliance.hpp"
#include "editing.hpp"
#include "forms.hpp"
#include "merge.hpp"
#include "reading.hpp"
#include "redaction.hpp"

namespace tarnwick_py {

const char* const kModuleDoc =
    "High-performance PDF engine \xe2\x80\x94 rendering, text extraction, forms, signatures.";

namespace {

// The order is the order of __all__. Rows join as their classes and functions
// are built.
const Registration kTable[] = {
    {EntryKind::Class, "Document", &make_document_class},
    {EntryKind::Class, "Page", &make_page_class},
    {EntryKind::Class, "RenderedImage", &make_rendered_image_class},
    {EntryKind::Class, "TextBlock", &make_text_block_class},
    {EntryKind::Class, "TextSpan", &make_text_span_class},
    {EntryKind::Class, "DocumentInfo", &make_document_info_class},
    {EntryKind::Class, "Bookmark", &make_bookmark_class},
    {EntryKind::Class, "PageGeometry", &make_page_geometry_class},
    {EntryKind::Class, "ComplianceIssue", &make_compliance_issue_class},
    {EntryKind::Class, "ComplianceReport", &make_compliance_report_class},
    {EntryKind::Class, "FormField", &make_form_field_class},
    {EntryKind::Class, "Annotation", &make_annotation_class},
    {EntryKind::Class, "RedactReport", &make_redact_report_class},
    {EntryKind::Function, "open_pdf", nullptr, &kOpenPdfDef},
    {EntryKind::Function, "merge_pdfs", nullptr, &kMergePdfsDef},
    {EntryKind::Function, "validate_pdfa", nullptr, &kValidatePdfaDef},
    {EntryKind::Function, "decrypt_pdf", nullptr, &kDecryptPdfDef},
};
}  // namespace

std::span<const Registration> registration_table() { return kTable; }

// A null value is accepted and reported as failure, so a maker's result can be passed in unchecked
// with its exception still set. Every later exit releases the value, on failure too.
int add_to_module(PyObject* module, const char* name, PyObject* value) {
  if (!value) return -1;
  PyObject* all = PyObject_GetAttrString(module, "__all__");
  if (!all) {
    // The first name added finds no __all__; that lookup error must be cleared before a fresh list
    // is made.
    PyErr_Clear();
    all = PyList_New(0);
    if (!all || PyObject_SetAttrString(module, "__all__", all) < 0) {
      Py_XDECREF(all);
      Py_DECREF(value);
      return -1;
    }
  }
  PyObject* py_name = PyUnicode_FromString(name);
  const int appended = py_name ? PyList_Append(all, py_name) : -1;
  Py_XDECREF(py_name);
  Py_DECREF(all);
  if (appended < 0) {
    Py_DECREF(value);
    return -1;
  }
  const int rc = PyObject_SetAttrString(module, name, value);
  Py_DECREF(value);
  return rc;
}

int init_native_module(PyObject* module) {
  PyObject* module_name = PyModule_GetNameObject(module);
  if (!module_name) return -1;
  int rc = 0;
  for (const auto& entry : kTable) {
    PyObject* value = nullptr;
    if (entry.kind == EntryKind::Class) {
      if (!entry.make_class) continue;
      value = entry.make_class();
    } else {
      if (!entry.function) continue;
      // The function object takes its own references to the module and the name, so module_name
      // can be released after the loop.
      value = PyCFunction_NewEx(entry.function, module, module_name);
    }
    if (add_to_module(module, entry.name, value) < 0) {
      rc = -1;
      break;
    }
  }
  Py_DECREF(module_name);
  return rc;
}

}  // namespace tarnwick_py
