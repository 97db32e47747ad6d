// The module function merge_pdfs: files joined by the editing library and
// written through the editable model's writer.
#pragma once

#include <Python.h>

namespace tarnwick_py {

extern PyMethodDef kMergePdfsDef;

}  // namespace tarnwick_py
