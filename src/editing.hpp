// Saving, encryption and decryption: the Document methods and the module
// function that write files through the editable model.
#pragma once

#include <Python.h>

namespace tarnwick_py {

PyObject* document_save(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kw);
PyObject* document_encrypt(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kw);
PyObject* document_decrypt(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kw);

extern const char* const kSaveDoc;
extern const char* const kEncryptDoc;
extern const char* const kDecryptDoc;
extern PyMethodDef kDecryptPdfDef;

}  // namespace tarnwick_py
