// Building the module's classes: final, no instance dict, no weak-reference
// slot, bare __name__ and __qualname__ under the module "tarnwick._native";
// only a class given a constructor can be called.
#pragma once

#include <Python.h>

#include <new>
#include <utility>
#include <vector>

#include "errors.hpp"

namespace tarnwick_py {

struct ClassSpec {
  const char* name;  // bare Python name, e.g. "Page"
  const char* doc;
  Py_ssize_t basicsize;
  destructor dealloc;
  PyMethodDef* methods = nullptr;
  PyGetSetDef* getset = nullptr;
  std::vector<PyType_Slot> extra_slots = {};  // repr, iter, sequence and mapping slots
  newfunc constructor = nullptr;              // absent: calling raises TypeError
};

// Creates the type object; nullptr with an exception set on failure.
PyTypeObject* create_class(const ClassSpec& spec);

// tp_new of every class without a constructor.
PyObject* no_constructor(PyTypeObject* type, PyObject* args, PyObject* kwargs);

// A Python object holding one C++ value.
template <typename T>
struct Boxed {
  PyObject_HEAD T value;
};

template <typename T>
void boxed_dealloc(PyObject* self) {
  PyTypeObject* type = Py_TYPE(self);
  reinterpret_cast<Boxed<T>*>(self)->value.~T();
  type->tp_free(self);
  Py_DECREF(type);  // heap types are referenced by their instances
}

// Makes a new instance of `type` holding `value`; nullptr with MemoryError set.
template <typename T>
PyObject* box(PyTypeObject* type, T value) {
  PyObject* obj = type->tp_alloc(type, 0);
  if (!obj) return nullptr;
  new (&reinterpret_cast<Boxed<T>*>(obj)->value) T(std::move(value));
  return obj;
}

template <typename T>
T& unbox(PyObject* obj) {
  return reinterpret_cast<Boxed<T>*>(obj)->value;
}

}  // namespace tarnwick_py
