/*
 * Exposes the PDF engine to Python as a Document, its Page objects and a page iterator. Both ways
 * of opening end in open_document, which boxes the engine with the source bytes and the password.
 * Pages and iterators hold their own handle to that engine plus an index, and ask the engine again
 * on each access instead of caching results. Arguments are bound and converted first, then the
 * engine is called, then its result is wrapped for Python. Engine failures pass through
 * engine_err_to_py, which picks the Python exception type.
 */
#include <fmt/core.h>

#include <vector>

#include "args.hpp"
#include "document_state.hpp"
#include "editing.hpp"
#include "files.hpp"
#include "forms.hpp"
#include "py_class.hpp"
#include "reading.hpp"
#include "redaction.hpp"
#include "support/big_buffer.hpp"

namespace tarnwick_py {

namespace {

using pdf_engine::EngineError;
using pdf_engine::document::PdfDocument;

// A page is just a position in a shared engine. Copying the handle lets a Page go on working after
// the Python Document it came from is gone.
struct PageState {
  EnginePtr engine;
  // Zero-based and already checked against the page count by whoever calls make_page.
  std::size_t index = 0;
};

// The iterator holds the engine, not the Python Document, so it can outlive the Document object.
struct IteratorState {
  EnginePtr engine;
  // Index of the next page to hand out; iteration ends once it reaches total.
  std::size_t current = 0;
  // Page count taken when the iterator was made, and not read again while iterating.
  std::size_t total = 0;
};

// PyCFunction names a two-argument function, so the cast goes through void* to keep the compiler
// from complaining about mismatched types. The interpreter learns the real signature from the
// flags alone, so each function wrapped here must be registered with METH_FASTCALL |
// METH_KEYWORDS.
PyCFunction fastcall(PyObject* (*f)(PyObject*, PyObject* const*, Py_ssize_t, PyObject*)) {
  return reinterpret_cast<PyCFunction>(reinterpret_cast<void*>(f));
}

// Invalid UTF-8 is replaced with U+FFFD, so badly encoded text from a PDF still yields a str
// instead of an exception.
PyObject* str_of(std::string_view s) {
  return PyUnicode_DecodeUTF8(s.data(), static_cast<Py_ssize_t>(s.size()), "replace");
}

// ---- opening

// Any sequence of integers 0..255; nullopt (no exception set) otherwise.
std::optional<std::vector<std::uint8_t>> sequence_bytes(PyObject* obj) {
  // bytes and bytearray are copied as one block, which spares creating and checking a Python
  // integer for each byte. Other sequences take the slow loop below.
  if (PyBytes_Check(obj)) {
    const auto* p = reinterpret_cast<const std::uint8_t*>(PyBytes_AS_STRING(obj));
    return std::vector<std::uint8_t>(p, p + PyBytes_GET_SIZE(obj));
  }
  if (PyByteArray_Check(obj)) {
    const auto* p = reinterpret_cast<const std::uint8_t*>(PyByteArray_AS_STRING(obj));
    return std::vector<std::uint8_t>(p, p + PyByteArray_GET_SIZE(obj));
  }
  if (!PySequence_Check(obj)) return std::nullopt;
  const Py_ssize_t n = PySequence_Size(obj);
  if (n < 0) {
    // The caller raises its own ValueError, so the exception left by the failed size call has to
    // be cleared first.
    PyErr_Clear();
    return std::nullopt;
  }
  std::vector<std::uint8_t> out;
  out.reserve(static_cast<std::size_t>(n));
  for (Py_ssize_t i = 0; i < n; ++i) {
    PyObject* item = PySequence_GetItem(obj, i);
    if (!item) {
      PyErr_Clear();
      return std::nullopt;
    }
    // -1 doubles as the mark for a bad item. A non-integer leaves it untouched, and an integer too
    // large for long makes PyLong_AsLong return it with an exception set. The range test then
    // rejects both, so [37, 80] gives two bytes while [37, 256] and [37, "a"] give nullopt.
    long v = -1;
    if (PyLong_Check(item)) v = PyLong_AsLong(item);
    // PySequence_GetItem returned a new reference, released before the range test so that the
    // early return does not leak it.
    Py_DECREF(item);
    // Only the overflow case has an exception pending here. A genuine -1 has none and is turned
    // down by the range test alone.
    if (v == -1 && PyErr_Occurred()) PyErr_Clear();
    if (v < 0 || v > 255) return std::nullopt;
    out.push_back(static_cast<std::uint8_t>(v));
  }
  return out;
}

// Shared last step of Document() and open_pdf. It takes over the data and returns a new Document,
// or nullptr with a Python exception set.
PyObject* open_document(std::vector<std::uint8_t> data,
                        const std::optional<std::string>& password) {
  auto bytes = std::make_shared<const std::vector<std::uint8_t>>(std::move(data));
  // What counts is whether a password was given, not whether it has characters: an empty string
  // still goes through open_with_password. bytes is passed without a move because the state below
  // needs it too.
  auto opened =
      password ? PdfDocument::open_with_password(bytes, *password) : PdfDocument::open(bytes);
  if (!opened) return raise(engine_err_to_py(std::move(opened.error())));
  PyTypeObject* type = document_type();
  if (!type) return nullptr;
  EnginePtr engine(new PdfDocument(std::move(*opened)));
  // The state keeps the source bytes and the password next to the engine; its last three members
  // start out empty.
  return box(type, DocumentState{std::move(engine), std::move(bytes), password, nullptr,
                                 std::nullopt, std::nullopt});
}

// Password first: a wrong password type is reported before the source is looked at.
bool convert_password(PyObject* obj, std::optional<std::string>& out) {
  // Two results are kept apart here: an empty pw means the conversion failed, while a successful
  // conversion may still leave out empty, meaning no password. On false the caller just returns
  // nullptr.
  auto pw = optional_arg<std::string>(obj, [](PyObject* o) { return to_utf8(o, "password"); });
  if (!pw) return false;
  out = std::move(*pw);
  return true;
}

const char* const kDocumentParams[] = {"source", "password"};
// Of the two parameters only the first is required. The slot of an omitted optional argument is
// left null, which the methods below test for.
const Signature kDocumentSig{"Document", kDocumentParams, 1};

PyObject* document_new(PyTypeObject*, PyObject* args, PyObject* kwargs) {
  return guarded([&]() -> PyObject* {
    // Flatten into the fast-call layout so one binder serves every callable.
    std::vector<PyObject*> flat;
    const Py_ssize_t nargs = PyTuple_GET_SIZE(args);
    // Only borrowed references go into flat. The args tuple and kwargs dict own the objects and
    // stay alive for the whole call.
    for (Py_ssize_t i = 0; i < nargs; ++i) flat.push_back(PyTuple_GET_ITEM(args, i));
    PyObject* kwnames = nullptr;
    if (kwargs && PyDict_GET_SIZE(kwargs) > 0) {
      // Fast-call layout puts keyword values after the positional ones and their names in a
      // separate tuple, with nargs counting only the positional ones. Document("a.pdf",
      // password="x") becomes flat = {"a.pdf", "x"}, nargs = 1 and kwnames = ("password",).
      // Without keywords kwnames stays null.
      kwnames = PyTuple_New(PyDict_GET_SIZE(kwargs));
      if (!kwnames) return nullptr;
      Py_ssize_t pos = 0, k = 0;
      PyObject *key = nullptr, *value = nullptr;
      while (PyDict_Next(kwargs, &pos, &key, &value)) {
        // PyTuple_SET_ITEM steals a reference while PyDict_Next only lends one, so the key needs
        // its own increment.
        Py_INCREF(key);
        PyTuple_SET_ITEM(kwnames, k++, key);
        flat.push_back(value);
      }
    }
    PyObject* a[2];
    const bool bound = bind_args(kDocumentSig, flat.data(), nargs, kwnames, a);
    // Released before bound is tested, so that both outcomes free it. The bound values belong to
    // args and kwargs, not to this tuple.
    Py_XDECREF(kwnames);
    if (!bound) return nullptr;
    std::optional<std::string> password;
    if (!convert_password(a[1], password)) return nullptr;
    // A str is always taken as a path, never as PDF content. This test must come before
    // sequence_bytes, since a str is a Python sequence as well.
    if (PyUnicode_Check(a[0])) {
      Py_ssize_t size = 0;
      const char* p = PyUnicode_AsUTF8AndSize(a[0], &size);
      if (!p) {
        // A str with lone surrogates cannot be encoded as UTF-8. The encoding error is dropped so
        // that the caller gets the same ValueError as for other unusable sources.
        PyErr_Clear();
        return raise(value_error("source must be a file path (str) or bytes"));
      }
      auto data = read_file(std::string(p, static_cast<std::size_t>(size)));
      if (!data) return nullptr;
      return open_document(std::move(*data), password);
    }
    auto data = sequence_bytes(a[0]);
    if (!data) return raise(value_error("source must be a file path (str) or bytes"));
    return open_document(std::move(*data), password);
  });
}

const char* const kOpenPdfParams[] = {"path", "password"};
const Signature kOpenPdfSig{"open_pdf", kOpenPdfParams, 1};

PyObject* open_pdf(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kw) {
  return guarded([&]() -> PyObject* {
    PyObject* a[2];
    if (!bind_args(kOpenPdfSig, args, nargs, kw, a)) return nullptr;
    auto path = to_utf8(a[0], "path");
    if (!path) return nullptr;
    std::optional<std::string> password;
    // Both arguments are converted before the file is read, so a password of the wrong type is
    // reported without touching the disk.
    if (!convert_password(a[1], password)) return nullptr;
    auto data = read_file(*path);
    if (!data) return nullptr;
    return open_document(std::move(*data), password);
  });
}

// ---- Document

const EnginePtr& engine_of(PyObject* self) { return unbox<DocumentState>(self).engine; }

// Does no range check of its own: document_subscript and iterator_next make sure that index is
// below the page count.
PyObject* make_page(const EnginePtr& engine, std::size_t index) {
  PyTypeObject* type = page_type();
  if (!type) return nullptr;
  return box(type, PageState{engine, index});
}

PyObject* document_page_count(PyObject* self, void*) {
  return PyLong_FromSize_t(engine_of(self)->page_count());
}
PyObject* document_metadata(PyObject* self, void*) {
  return guarded([&] { return wrap_document_info(engine_of(self)->info()); });
}
PyObject* document_bookmarks(PyObject* self, void*) {
  return guarded([&]() -> PyObject* {
    auto items = engine_of(self)->bookmarks();
    return build_list(items.size(),
                      [&](std::size_t i) { return wrap_bookmark(std::move(items[i])); });
  });
}

Py_ssize_t document_len(PyObject* self) {
  return static_cast<Py_ssize_t>(engine_of(self)->page_count());
}

PyObject* document_subscript(PyObject* self, PyObject* key) {
  return guarded([&]() -> PyObject* {
    auto index = to_integer<std::int64_t>(key, "index");
    if (!index) return nullptr;
    const auto count = static_cast<std::int64_t>(engine_of(self)->page_count());
    // Negative indices count from the end, as in a Python list. With 5 pages, -1 becomes 4, while
    // -6 becomes -1 and is refused below. The error message shows the index as the caller wrote
    // it, not the shifted one.
    const std::int64_t effective = *index < 0 ? *index + count : *index;
    if (effective < 0 || effective >= count)
      return raise(
          index_error(fmt::format("page index {} out of range ({} pages)", *index, count)));
    return make_page(engine_of(self), static_cast<std::size_t>(effective));
  });
}

PyObject* document_iter(PyObject* self) {
  PyTypeObject* type = page_iterator_type();
  if (!type) return nullptr;
  const EnginePtr& engine = engine_of(self);
  return box(type, IteratorState{engine, 0, engine->page_count()});
}

PyObject* document_repr(PyObject* self) {
  return str_of(fmt::format("Document(pages={})", engine_of(self)->page_count()));
}

// C++ has no zero-length arrays, so this one has a filler entry. Signatures without parameters
// take a span of length 0 over it and never read that entry.
const char* const kNone[] = {""};
const Signature kEnterSig{"__enter__", std::span<const char* const>(kNone, 0), 0};
const char* const kExitParams[] = {"_exc_type", "_exc_val", "_exc_tb"};
const Signature kExitSig{"__exit__", kExitParams, 0};

PyObject* document_enter(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kw) {
  if (!bind_args(kEnterSig, args, nargs, kw, nullptr)) return nullptr;
  // The with statement receives the same Document, and the returned pointer needs a reference of
  // its own.
  Py_INCREF(self);
  return self;
}

PyObject* document_exit(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kw) {
  PyObject* a[3];
  if (!bind_args(kExitSig, args, nargs, kw, a)) return nullptr;
  // False tells Python to let an exception from the with block carry on. Nothing is closed here,
  // so the Document can still be used after the block.
  Py_RETURN_FALSE;
}

const char* const kDpiParams[] = {"dpi"};
const Signature kRenderAllSig{"render_all", kDpiParams, 0};

PyObject* document_render_all(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                              PyObject* kw) {
  return guarded([&]() -> PyObject* {
    PyObject* a[1];
    if (!bind_args(kRenderAllSig, args, nargs, kw, a)) return nullptr;
    pdf_engine::render::PageRenderOptions options;
    // When dpi is omitted the engine's own default in PageRenderOptions applies. None is not
    // treated as omitted here, unlike width and height in page_render.
    if (a[0]) {
      auto dpi = to_positive_double(a[0], "dpi");
      if (!dpi) return nullptr;
      options.dpi = *dpi;
    }
    auto pages = engine_of(self)->render_all(options);
    if (!pages) return raise(engine_err_to_py(std::move(pages.error())));
    return build_list(pages->size(),
                      [&](std::size_t i) { return wrap_rendered(std::move((*pages)[i])); });
  });
}

const char* const kQueryParams[] = {"query"};
const Signature kSearchSig{"search", kQueryParams, 1};

PyObject* document_search(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kw) {
  return guarded([&]() -> PyObject* {
    PyObject* a[1];
    if (!bind_args(kSearchSig, args, nargs, kw, a)) return nullptr;
    auto query = to_utf8(a[0], "query");
    if (!query) return nullptr;
    const auto hits = engine_of(self)->search_text(*query);
    // The hits are page indices, which a script can pass back to doc[i] or extract_text.
    return build_list(hits.size(), [&](std::size_t i) { return PyLong_FromSize_t(hits[i]); });
  });
}

const char* const kPageNumParams[] = {"page_num"};
const Signature kDocExtractSig{"extract_text", kPageNumParams, 1};

PyObject* document_extract_text(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                                PyObject* kw) {
  return guarded([&]() -> PyObject* {
    PyObject* a[1];
    if (!bind_args(kDocExtractSig, args, nargs, kw, a)) return nullptr;
    // Read as unsigned, so there is no counting from the end as in doc[-1]. The upper bound is
    // left to the engine, whose error becomes the Python exception.
    auto page = to_integer<std::uint64_t>(a[0], "page_num");
    if (!page) return nullptr;
    auto text = engine_of(self)->extract_text(static_cast<std::size_t>(*page));
    if (!text) return raise(engine_err_to_py(std::move(text.error())));
    return str_of(*text);
  });
}

PyGetSetDef kDocumentGetset[] = {
    {"page_count", document_page_count, nullptr, "Number of pages.", nullptr},
    {"metadata", document_metadata, nullptr, "Document metadata.", nullptr},
    {"bookmarks", document_bookmarks, nullptr, "Document outline / bookmarks.", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr}};

// CPython keeps pointers into method tables, so this array has to live as long as the type. The
// all-null last entry marks its end, so new methods go before it.
PyMethodDef kDocumentMethods[] = {
    {"__enter__", fastcall(document_enter), METH_FASTCALL | METH_KEYWORDS,
     "__enter__($self)\n--\n\nContext manager entry."},
    {"__exit__", fastcall(document_exit), METH_FASTCALL | METH_KEYWORDS,
     "__exit__($self, _exc_type=None, _exc_val=None, _exc_tb=None)\n--\n\nContext manager exit."},
    {"render_all", fastcall(document_render_all), METH_FASTCALL | METH_KEYWORDS,
     "render_all($self, dpi=150.0)\n--\n\nRender all pages, one after another.\n\nArgs:\n    "
     "dpi: Resolution (default 150).\n\nReturns:\n    list[RenderedImage]"},
    {"search", fastcall(document_search), METH_FASTCALL | METH_KEYWORDS,
     "search($self, query)\n--\n\nSearch for text across all pages.\n\nReturns a list of 0-based "
     "page indices containing the query."},
    {"extract_text", fastcall(document_extract_text), METH_FASTCALL | METH_KEYWORDS,
     "extract_text($self, page_num)\n--\n\nExtract all text from a specific page (0-based index)."},
    {"save", fastcall(document_save), METH_FASTCALL | METH_KEYWORDS, kSaveDoc},
    {"encrypt", fastcall(document_encrypt), METH_FASTCALL | METH_KEYWORDS, kEncryptDoc},
    {"decrypt", fastcall(document_decrypt), METH_FASTCALL | METH_KEYWORDS, kDecryptDoc},
    {"get_form_fields", fastcall(document_get_form_fields), METH_FASTCALL | METH_KEYWORDS,
     kGetFormFieldsDoc},
    {"set_form_field", fastcall(document_set_form_field), METH_FASTCALL | METH_KEYWORDS,
     kSetFormFieldDoc},
    {"get_annotations", fastcall(document_get_annotations), METH_FASTCALL | METH_KEYWORDS,
     kGetAnnotationsDoc},
    {"add_annotation", fastcall(document_add_annotation), METH_FASTCALL | METH_KEYWORDS,
     kAddAnnotationDoc},
    {"redact_text", fastcall(document_redact_text), METH_FASTCALL | METH_KEYWORDS, kRedactTextDoc},
    {nullptr, nullptr, 0, nullptr}};

// ---- page iterator

PyObject* iterator_self(PyObject* self) {
  Py_INCREF(self);
  return self;
}

PyObject* iterator_next(PyObject* self) {
  auto& it = unbox<IteratorState>(self);
  // Returning nullptr with no exception set is how tp_iternext reports the end, so nothing may be
  // raised on this path.
  if (it.current >= it.total) return nullptr;  // StopIteration
  // The index moves on as the page is made. For two pages the calls yield 0, then 1, then the end,
  // and every later call ends again.
  return make_page(it.engine, it.current++);
}

// ---- Page

const PageState& page_of(PyObject* self) { return unbox<PageState>(self); }

// On failure the Python exception is already set, so the getters that get nullopt return nullptr
// without raising again.
std::optional<pdf_engine::PageGeometry> geometry_of(PyObject* self) {
  const PageState& p = page_of(self);
  auto g = p.engine->page_geometry(p.index);
  if (!g) {
    raise(engine_err_to_py(std::move(g.error())));
    return std::nullopt;
  }
  return std::move(*g);
}

// Comes straight from the page's own state, so it works even when the engine cannot supply the
// geometry.
PyObject* page_index(PyObject* self, void*) { return PyLong_FromSize_t(page_of(self).index); }
PyObject* page_width(PyObject* self, void*) {
  return guarded([&]() -> PyObject* {
    auto g = geometry_of(self);
    return g ? PyFloat_FromDouble(effective_size(*g).first) : nullptr;
  });
}
PyObject* page_height(PyObject* self, void*) {
  return guarded([&]() -> PyObject* {
    auto g = geometry_of(self);
    return g ? PyFloat_FromDouble(effective_size(*g).second) : nullptr;
  });
}
PyObject* page_rotation(PyObject* self, void*) {
  return guarded([&]() -> PyObject* {
    auto g = geometry_of(self);
    // The rotation value counts quarter turns, so 1 gives 90 and 3 gives 270 degrees.
    return g ? PyLong_FromLong(static_cast<long>(g->rotation) * 90) : nullptr;
  });
}
PyObject* page_geometry(PyObject* self, void*) {
  return guarded([&]() -> PyObject* {
    auto g = geometry_of(self);
    return g ? wrap_page_geometry(std::move(*g)) : nullptr;
  });
}
PyObject* page_repr(PyObject* self) {
  return guarded([&]() -> PyObject* {
    auto g = geometry_of(self);
    if (!g) return nullptr;
    // Uses the same effective_size as the width and height getters, so the repr agrees with them
    // apart from rounding.
    const auto [w, h] = effective_size(*g);
    return str_of(fmt::format("Page(index={}, width={}, height={})", page_of(self).index,
                              one_decimal(w), one_decimal(h)));
  });
}

const char* const kRenderParams[] = {"dpi", "width", "height", "background"};
const Signature kRenderSig{"render", kRenderParams, 0};

std::optional<std::array<float, 4>> to_background(PyObject* obj) {
  if (!PySequence_Check(obj)) {
    raise(type_error(
        fmt::format("argument 'background': must be a sequence, not {}", Py_TYPE(obj)->tp_name)));
    return std::nullopt;
  }
  const Py_ssize_t n = PySequence_Size(obj);
  // Unlike sequence_bytes, the exception raised by the object itself is left in place, because
  // page_render returns nullptr without raising another.
  if (n < 0) return std::nullopt;
  if (n != 4) {
    raise(value_error(fmt::format("expected a sequence of length {} (got {})", 4, n)));
    return std::nullopt;
  }
  std::array<float, 4> out{};
  // The loop runs over the four expected items, which the length test above has confirmed. Each
  // item is a new reference, released as soon as it is converted and before the result is checked.
  for (Py_ssize_t i = 0; i < 4; ++i) {
    PyObject* item = PySequence_GetItem(obj, i);
    if (!item) return std::nullopt;
    auto v = to_double(item, "background");
    Py_DECREF(item);
    if (!v) return std::nullopt;
    out[static_cast<std::size_t>(i)] = static_cast<float>(*v);
  }
  return out;
}

PyObject* page_render(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kw) {
  return guarded([&]() -> PyObject* {
    PyObject* a[4];
    if (!bind_args(kRenderSig, args, nargs, kw, a)) return nullptr;
    pdf_engine::render::PageRenderOptions options;
    if (a[0]) {
      auto dpi = to_positive_double(a[0], "dpi");
      if (!dpi) return nullptr;
      options.dpi = *dpi;
    }
    // Converted one by one: a nested optional trips a false uninitialised warning.
    for (int i : {1, 2}) {
      // Both an omitted argument and an explicit None keep the default of the options struct.
      if (!a[i] || a[i] == Py_None) continue;
      // The target type limits each side to 65535 pixels, and the name is passed along so that an
      // error points at the right argument.
      auto side = to_positive_integer<std::uint16_t>(a[i], i == 1 ? "width" : "height");
      if (!side) return nullptr;
      (i == 1 ? options.width : options.height) = *side;
    }
    if (a[3] && a[3] != Py_None) {
      auto bg = to_background(a[3]);
      if (!bg) return nullptr;
      options.background = *bg;
    }
    // The engine is reached only after all four arguments have been converted, so a bad argument
    // costs no rendering work.
    const PageState& p = page_of(self);
    auto page = p.engine->render_page_held(p.index, options);
    if (!page) return raise(engine_err_to_py(std::move(page.error())));
    return wrap_rendered(std::move(*page));
  });
}

const char* const kThumbParams[] = {"max_dimension"};
const Signature kThumbSig{"thumbnail", kThumbParams, 0};

PyObject* page_thumbnail(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kw) {
  return guarded([&]() -> PyObject* {
    PyObject* a[1];
    if (!bind_args(kThumbSig, args, nargs, kw, a)) return nullptr;
    pdf_engine::render::ThumbnailOptions options;
    // Without an argument the default in ThumbnailOptions is used. The converter's target type
    // caps a given value at the 32-bit unsigned limit.
    if (a[0]) {
      auto m = to_positive_integer<std::uint32_t>(a[0], "max_dimension");
      if (!m) return nullptr;
      options.max_dimension = *m;
    }
    const PageState& p = page_of(self);
    auto page = p.engine->thumbnail(p.index, options);
    if (!page) return raise(engine_err_to_py(std::move(page.error())));
    return wrap_rendered(std::move(*page));
  });
}

const Signature kPageExtractSig{"extract_text", std::span<const char* const>(kNone, 0), 0};
const Signature kPageBlocksSig{"extract_text_blocks", std::span<const char* const>(kNone, 0), 0};

PyObject* page_extract_text(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kw) {
  return guarded([&]() -> PyObject* {
    // There are no parameters to fill, so no output array is passed; the call is there to refuse
    // unexpected arguments.
    if (!bind_args(kPageExtractSig, args, nargs, kw, nullptr)) return nullptr;
    const PageState& p = page_of(self);
    auto text = p.engine->extract_text(p.index);
    if (!text) return raise(engine_err_to_py(std::move(text.error())));
    return str_of(*text);
  });
}

PyObject* page_extract_text_blocks(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                                   PyObject* kw) {
  return guarded([&]() -> PyObject* {
    if (!bind_args(kPageBlocksSig, args, nargs, kw, nullptr)) return nullptr;
    const PageState& p = page_of(self);
    auto blocks = p.engine->extract_text_blocks(p.index);
    if (!blocks) return raise(engine_err_to_py(std::move(blocks.error())));
    // The blocks are moved out one by one as the list is built, so each index may be visited only
    // once.
    return build_list(blocks->size(),
                      [&](std::size_t i) { return wrap_text_block(std::move((*blocks)[i])); });
  });
}

PyGetSetDef kPageGetset[] = {
    {"index", page_index, nullptr, "Page index (0-based).", nullptr},
    {"width", page_width, nullptr, "Page width in points.", nullptr},
    {"height", page_height, nullptr, "Page height in points.", nullptr},
    {"rotation", page_rotation, nullptr, "Page rotation in degrees.", nullptr},
    {"geometry", page_geometry, nullptr, "Full page geometry.", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr}};

PyMethodDef kPageMethods[] = {
    {"render", fastcall(page_render), METH_FASTCALL | METH_KEYWORDS,
     "render($self, dpi=150.0, width=None, height=None, background=None)\n--\n\n"
     "Render this page to a RenderedImage.\n\nArgs:\n    dpi: Resolution (default 150).\n    "
     "width: Force output width in pixels.\n    height: Force output height in pixels.\n    "
     "background: RGBA background color (0.0-1.0). Default: opaque white.\n\nReturns:\n    "
     "RenderedImage"},
    {"thumbnail", fastcall(page_thumbnail), METH_FASTCALL | METH_KEYWORDS,
     "thumbnail($self, max_dimension=256)\n--\n\nGenerate a thumbnail for this page.\n\nArgs:\n"
     "    max_dimension: Maximum pixel size on the longest side (default 256)."},
    {"extract_text", fastcall(page_extract_text), METH_FASTCALL | METH_KEYWORDS,
     "extract_text($self)\n--\n\nExtract all text from this page as a string."},
    {"extract_text_blocks", fastcall(page_extract_text_blocks), METH_FASTCALL | METH_KEYWORDS,
     "extract_text_blocks($self)\n--\n\nExtract structured text blocks from this page."},
    {nullptr, nullptr, 0, nullptr}};

// The type functions below keep their own pointer in a static, so the caller needs a separate
// reference. Null is allowed and comes back as null.
PyObject* new_ref(PyTypeObject* t) {
  Py_XINCREF(t);
  return reinterpret_cast<PyObject*>(t);
}

}  // namespace

// Gives code outside this unit direct access to the boxed state. It is a reference, not a copy, so
// changes affect the live Document, and it must not be kept beyond the life of self.
DocumentState& document_state(PyObject* self) { return unbox<DocumentState>(self); }

PendingError engine_err_to_py(EngineError error) {
  std::string message = pdf_engine::to_string(error);
  PyObject* type = PyExc_RuntimeError;
  // The case numbers are positions in the error variant, so adding or reordering alternatives
  // there silently changes the mapping here. A page out of range sits at position 2 and becomes
  // IndexError; positions not listed stay RuntimeError.
  switch (error.v.index()) {
    case 1:  // InvalidPdf
    case 6:  // InvalidGeometry
      type = PyExc_ValueError;
      break;
    case 2:
      type = PyExc_IndexError;
      break;  // PageOutOfRange
    case 4:
      type = PyExc_OSError;
      break;  // Io
    case 5:
      type = PyExc_PermissionError;
      break;  // Encrypted
    default:
      break;  // Limit, Render, XfaFlatten
  }
  return {type, std::move(message)};
}

// Of the three types only this one gets a constructor function. Length and indexing use the
// mapping slots, so negative indices reach document_subscript unchanged, and iteration has its own
// slot.
PyTypeObject* document_type() {
  static PyTypeObject* type = create_class(ClassSpec{
      "Document",
      "Document(source, password=None)\n--\n\nA PDF document.\n\nOpen from a file path or bytes. "
      "Supports context manager protocol.\n\nExample:\n    with Document(\"file.pdf\") as doc:\n"
      "        print(doc.page_count)",
      sizeof(Boxed<DocumentState>),
      boxed_dealloc<DocumentState>,
      kDocumentMethods,
      kDocumentGetset,
      {{Py_tp_repr, reinterpret_cast<void*>(&document_repr)},
       {Py_mp_length, reinterpret_cast<void*>(&document_len)},
       {Py_mp_subscript, reinterpret_cast<void*>(&document_subscript)},
       {Py_tp_iter, reinterpret_cast<void*>(&document_iter)}},
      &document_new});
  return type;
}

PyTypeObject* page_type() {
  static PyTypeObject* type = create_class(
      ClassSpec{"Page",
                "A single page in a PDF document.\n\nPages are reached by indexing a Document "
                "(doc[0], doc[-1]) or by iterating over it.",
                sizeof(Boxed<PageState>),
                boxed_dealloc<PageState>,
                kPageMethods,
                kPageGetset,
                {{Py_tp_repr, reinterpret_cast<void*>(&page_repr)}}});
  return type;
}

// Python requires an iterator to return itself from iter(), so both slots are filled. That lets a
// for loop accept the iterator directly as well as the Document.
PyTypeObject* page_iterator_type() {
  static PyTypeObject* type =
      create_class(ClassSpec{"PyPageIterator",
                             "Iterator over the pages of a Document.",
                             sizeof(Boxed<IteratorState>),
                             boxed_dealloc<IteratorState>,
                             nullptr,
                             nullptr,
                             {{Py_tp_iter, reinterpret_cast<void*>(&iterator_self)},
                              {Py_tp_iternext, reinterpret_cast<void*>(&iterator_next)}}});
  return type;
}

PyObject* make_document_class() { return new_ref(document_type()); }
PyObject* make_page_class() { return new_ref(page_type()); }

PyMethodDef kOpenPdfDef = {
    "open_pdf", fastcall(open_pdf), METH_FASTCALL | METH_KEYWORDS,
    "open_pdf(path, password=None)\n--\n\nOpen a PDF from a file path.\n\nEquivalent to "
    "Document(path, password).\n\nArgs:\n    path: File-system path of the PDF.\n    password: "
    "Password for an encrypted document, or None.\n\nReturns:\n    Document"};

}  // namespace tarnwick_py
