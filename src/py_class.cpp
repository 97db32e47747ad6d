#include "py_class.hpp"

#include <fmt/core.h>

#include <string>

namespace tarnwick_py {

PyObject* no_constructor(PyTypeObject* type, PyObject*, PyObject*) {
  return raise(type_error(fmt::format("No constructor defined for {}", type->tp_name)));
}

PyTypeObject* create_class(const ClassSpec& spec) {
  std::vector<PyType_Slot> slots;
  slots.push_back({Py_tp_doc, const_cast<char*>(spec.doc)});
  slots.push_back({Py_tp_dealloc, reinterpret_cast<void*>(spec.dealloc)});
  slots.push_back(
      {Py_tp_new, reinterpret_cast<void*>(spec.constructor ? spec.constructor : &no_constructor)});
  if (spec.methods) slots.push_back({Py_tp_methods, spec.methods});
  if (spec.getset) slots.push_back({Py_tp_getset, spec.getset});
  for (const auto& s : spec.extra_slots) slots.push_back(s);
  slots.push_back({0, nullptr});

  // The spec's name decides tp_name, __name__ and __qualname__ (the part after
  // the last dot); the bare name keeps them all equal to the Python name, and
  // __module__ is set explicitly below.
  PyType_Spec type_spec{spec.name, static_cast<int>(spec.basicsize), 0,
                        // No Py_TPFLAGS_BASETYPE: the class is final.
                        Py_TPFLAGS_DEFAULT | Py_TPFLAGS_IMMUTABLETYPE, slots.data()};
  PyObject* type = PyType_FromSpec(&type_spec);
  if (!type) return nullptr;
  // Immutable types refuse attribute sets, so __module__ goes into the dict.
  PyObject* module_name = PyUnicode_FromString("tarnwick._native");
  const int rc = module_name ? PyDict_SetItemString(reinterpret_cast<PyTypeObject*>(type)->tp_dict,
                                                    "__module__", module_name)
                             : -1;
  Py_XDECREF(module_name);
  if (rc < 0) {
    Py_DECREF(type);
    return nullptr;
  }
  PyType_Modified(reinterpret_cast<PyTypeObject*>(type));
  return reinterpret_cast<PyTypeObject*>(type);
}

}  // namespace tarnwick_py
