// The module's registration table and initialiser.
#pragma once

#include <Python.h>

#include <span>

namespace tarnwick_py {

enum class EntryKind { Class, Function };

// One row of the registration table; `make` is absent until the class or
// function is built, and such rows are skipped.
struct Registration {
  EntryKind kind;
  const char* name;
  // Class: the (cached, once per process) type object, new reference.
  PyObject* (*make_class)() = nullptr;
  // Function: its static method record.
  PyMethodDef* function = nullptr;
};

std::span<const Registration> registration_table();

extern const char* const kModuleDoc;

// Fills `module` in table order; 0 on success, -1 with the first error set.
int init_native_module(PyObject* module);

// Appends `name` to the module's __all__ (creating it) and sets the attribute.
// Steals `value`.
int add_to_module(PyObject* module, const char* name, PyObject* value);

}  // namespace tarnwick_py
