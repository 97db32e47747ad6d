#include "errors.hpp"

namespace tarnwick_py {

PyObject* raise(const PendingError& e) {
  PyObject* msg =
      PyUnicode_DecodeUTF8(e.message.data(), static_cast<Py_ssize_t>(e.message.size()), "replace");
  if (!msg) return nullptr;
  PyErr_SetObject(e.type, msg);
  Py_DECREF(msg);
  return nullptr;
}

PyObject* internal_error_type() {
  // Built once under the interpreter lock and kept for the process.
  static PyObject* type = PyErr_NewExceptionWithDoc(
      "tarnwick._native.InternalError", "An internal fault of the engine (a broken invariant).",
      PyExc_BaseException, nullptr);
  return type;
}

void raise_internal_fault(const char* what) noexcept {
  PyObject* type = internal_error_type();
  if (!type) return;  // the exception of the failed creation stays set
  PyErr_SetString(type, what);
}

void raise_out_of_memory() noexcept { PyErr_NoMemory(); }

}  // namespace tarnwick_py
