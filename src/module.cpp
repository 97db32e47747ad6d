// Entry point of the extension module tarnwick._native.
#include <Python.h>

#include <atomic>
#include <cstdint>

#include "errors.hpp"
#include "lib.hpp"

namespace {

PyModuleDef g_module_def = {
    PyModuleDef_HEAD_INIT,
    "_native",
    nullptr,  // set from kModuleDoc before first use
    0,        // no per-module state
    nullptr,  // functions are added by the initialiser
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};

// The interpreter that first built the module; -1 while none has.
std::atomic<std::int64_t> g_owner_interpreter{-1};
// Built once; later imports in the same interpreter get the same object.
PyObject* g_module = nullptr;

PyObject* build_module() {
  PyInterpreterState* interp = PyInterpreterState_Get();
  const std::int64_t id = PyInterpreterState_GetID(interp);
  if (id < 0) return nullptr;
  std::int64_t expected = -1;
  if (!g_owner_interpreter.compare_exchange_strong(expected, id) && expected != id) {
    PyErr_SetString(PyExc_ImportError,
                    "tarnwick._native does not support loading in sub-interpreters");
    return nullptr;
  }
  if (g_module) {
    Py_INCREF(g_module);
    return g_module;
  }
  g_module_def.m_doc = tarnwick_py::kModuleDoc;
  PyObject* module = PyModule_Create(&g_module_def);
  if (!module) return nullptr;
  if (tarnwick_py::init_native_module(module) < 0) {
    Py_DECREF(module);
    return nullptr;
  }
  Py_INCREF(module);
  g_module = module;
  return module;
}

}  // namespace

PyMODINIT_FUNC PyInit__native() {
  return tarnwick_py::guarded([] { return build_module(); });
}
