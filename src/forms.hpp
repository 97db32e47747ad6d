// Form fields and annotations: the FormField and Annotation classes and the
// four Document methods that list, fill and add them.
#pragma once

#include <Python.h>

namespace tarnwick_py {

PyObject* document_get_form_fields(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                                   PyObject* kw);
PyObject* document_set_form_field(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                                  PyObject* kw);
PyObject* document_get_annotations(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                                   PyObject* kw);
PyObject* document_add_annotation(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                                  PyObject* kw);

extern const char* const kGetFormFieldsDoc;
extern const char* const kSetFormFieldDoc;
extern const char* const kGetAnnotationsDoc;
extern const char* const kAddAnnotationDoc;

// Registration entries: new references to the type objects.
PyObject* make_form_field_class();
PyObject* make_annotation_class();

}  // namespace tarnwick_py
