// The reading surface: Document, Page and the value classes that carry
// their results.
#pragma once

#include <Python.h>

#include <memory>
#include <string>
#include <string_view>

#include "errors.hpp"
#include "pdf-engine/document.hpp"
#include "pdf-engine/geometry.hpp"
#include "pdf-engine/info.hpp"
#include "pdf-engine/outline.hpp"
#include "pdf-engine/render.hpp"
#include "pdf-engine/text_span.hpp"

namespace tarnwick_py {

using EnginePtr = std::shared_ptr<const pdf_engine::document::PdfDocument>;

// The exception type and message of an engine failure.
PendingError engine_err_to_py(pdf_engine::EngineError error);

// The text between double quotes, with control, format, separator and
// combining characters escaped.
std::string quoted(std::string_view text);
// A float with one digit after the decimal point, never in exponent form.
std::string one_decimal(double v);

// Type objects, built once per process (borrowed references).
PyTypeObject* document_type();
PyTypeObject* page_type();
PyTypeObject* page_iterator_type();
PyTypeObject* rendered_image_type();
PyTypeObject* text_block_type();
PyTypeObject* text_span_type();
PyTypeObject* document_info_type();
PyTypeObject* bookmark_type();
PyTypeObject* page_geometry_type();

// Registration entries: new references to the type objects.
PyObject* make_document_class();
PyObject* make_page_class();
PyObject* make_rendered_image_class();
PyObject* make_text_block_class();
PyObject* make_text_span_class();
PyObject* make_document_info_class();
PyObject* make_bookmark_class();
PyObject* make_page_geometry_class();
extern PyMethodDef kOpenPdfDef;

// New value objects; nullptr with an exception set on failure.
PyObject* wrap_rendered(pdf_engine::render::RenderedPage page);
PyObject* wrap_rendered(pdf_render::raster::PageImage page);
PyObject* wrap_text_block(pdf_engine::TextBlock block);
PyObject* wrap_document_info(pdf_engine::DocumentInfo info);
PyObject* wrap_bookmark(pdf_engine::BookmarkItem item);
PyObject* wrap_page_geometry(pdf_engine::PageGeometry geometry);

// Effective page size: the crop box, sides exchanged on a quarter turn.
std::pair<double, double> effective_size(const pdf_engine::PageGeometry& g);

// A new list from `n` items made by `make(i)`; nullptr on the first failure.
template <typename F>
PyObject* build_list(std::size_t n, F&& make) {
  PyObject* list = PyList_New(static_cast<Py_ssize_t>(n));
  if (!list) return nullptr;
  for (std::size_t i = 0; i < n; ++i) {
    PyObject* item = make(i);
    if (!item) {
      Py_DECREF(list);
      return nullptr;
    }
    PyList_SET_ITEM(list, static_cast<Py_ssize_t>(i), item);
  }
  return list;
}

}  // namespace tarnwick_py
