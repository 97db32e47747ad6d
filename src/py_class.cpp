#include "py_class.hpp"

#include <fmt/core.h>

#include <forward_list>
#include <string>

namespace tarnwick_py {

PyObject* no_constructor(PyTypeObject* type, PyObject*, PyObject*) {
  PyObject* name = PyType_GetName(type);
  if (!name) return nullptr;
  const char* text = PyUnicode_AsUTF8(name);
  PyObject* result =
      text ? raise(type_error(fmt::format("No constructor defined for {}", text))) : nullptr;
  Py_DECREF(name);
  return result;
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

  // tp_name is the module-qualified name ("tarnwick._native.Page"): the
  // interpreter takes __module__ from the part before the last dot and
  // __name__ and __qualname__ (the bare name) from the part after it. The
  // text must outlive the type, which lives for the process.
  static std::forward_list<std::string> qualified_names;
  qualified_names.push_front(std::string("tarnwick._native.") + spec.name);
  PyType_Spec type_spec{qualified_names.front().c_str(), static_cast<int>(spec.basicsize), 0,
                        // No Py_TPFLAGS_BASETYPE: the class is final.
                        Py_TPFLAGS_DEFAULT | Py_TPFLAGS_IMMUTABLETYPE, slots.data()};
  PyObject* type = PyType_FromSpec(&type_spec);
  if (!type) return nullptr;
  return reinterpret_cast<PyTypeObject*>(type);
}

}  // namespace tarnwick_py
