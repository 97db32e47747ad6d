/*
 * Gives Python the form fields and annotations of a Document, and the two calls that change them.
 * Both getters read the engine's read-only document and copy what they find into boxed values, so
 * they show the file as opened and not the edits made since. The two editing calls check their
 * arguments first, then work on the editable document inside with_editable, which holds the slot's
 * lock. They set slot.changed once something was written, because save chooses between the edited
 * document and the original bytes by it. The parsed form and its name map are cached in
 * DocumentState and shared by the form calls.
 */
#include "forms.hpp"

#include <fmt/core.h>
#include <unicode/ustring.h>

#include <array>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "args.hpp"
#include "document_state.hpp"
#include "pdf-annot/annotation.hpp"
#include "pdf-annot/builder.hpp"
#include "pdf-annot/builder/page_attach.hpp"
#include "pdf-forms/fill.hpp"
#include "pdf-forms/parse.hpp"
#include "pdf-syntax/pdf.hpp"
#include "py_class.hpp"
#include "reading.hpp"

namespace tarnwick_py {

namespace {

using tarnwick_forms::tree::FieldTree;
using tarnwick_forms::tree::FieldType;
using tarnwick_forms::tree::FieldValue;

// Owns copies of its strings, so a FormField stays valid apart from the tree it was read from. An
// empty value or page reaches Python as None.
struct FormFieldValue {
  std::string name;
  std::string field_type;
  std::optional<std::string> value;
  std::optional<std::size_t> page;
};

// The rect stays (0, 0, 0, 0) when the annotation yields none; missing contents or author become
// None instead.
struct AnnotationValue {
  std::size_t page = 0;
  std::string annot_type;
  std::array<double, 4> rect{};
  std::optional<std::string> contents;
  std::optional<std::string> author;
};

// Bytes that are not valid UTF-8 become U+FFFD instead of raising, so odd text in a file cannot
// make an attribute or a repr fail.
PyObject* str_of(std::string_view s) {
  return PyUnicode_DecodeUTF8(s.data(), static_cast<Py_ssize_t>(s.size()), "replace");
}

// Keeps a missing string apart from an empty one: the first gives None, the second ''.
PyObject* optional_str(const std::optional<std::string>& s) {
  if (!s) Py_RETURN_NONE;
  return str_of(*s);
}

std::string some_or_none(const std::optional<std::string>& s) {
  return s ? fmt::format("Some({})", quoted(*s)) : "None";
}

// The reference belongs to the Document's engine, so it must not be kept longer than self is
// alive.
const pdf_syntax::Pdf& pdf_of(PyObject* self) { return document_state(self).engine->pdf(); }

// The form is read from the pages' annotations too: once per Document, not per call.
const std::optional<FieldTree>& form_of(PyObject* self) {
  // The outer optional tells whether parsing has been done, the inner one whether there is a form.
  // A document without a form is therefore parsed only once too. If parsing throws, the outer one
  // stays empty and the next call parses again.
  DocumentState& state = document_state(self);
  if (!state.form) state.form.emplace(tarnwick_forms::parse::parse_acroform(pdf_of(self)));
  return *state.form;
}

// The terminal field of that full name, as FieldTree::find_by_name finds it,
// without a walk of the whole form per call.
std::optional<std::size_t> field_named(PyObject* self, const FieldTree& tree,
                                       const std::string& name) {
  // The map is built from the tree of the first call and then reused, so `tree` must be the one
  // form_of gives for the same self. The result is an index into that tree's nodes.
  DocumentState& state = document_state(self);
  if (!state.field_names) state.field_names.emplace(tree.terminals_by_name());
  const auto it = state.field_names->find(name);
  if (it == state.field_names->end()) return std::nullopt;
  return it->second;
}

// ---- FormField

const char* type_text(FieldType t) {
  // There is no default label, so a compiler can warn when a new enumerator is not handled here.
  // Unknown, and any value outside the enumerators, reaches the return below the switch.
  switch (t) {
    case FieldType::Text:
      return "text";
    case FieldType::Button:
      return "button";
    case FieldType::Choice:
      return "choice";
    case FieldType::Signature:
      return "signature";
    case FieldType::Unknown:
      break;
  }
  return "unknown";
}

// A field with several values is shown as one string: {"Red", "Blue"} gives "Red, Blue", and an
// empty list gives "". Commas inside an item are not escaped, so the result cannot be split back
// reliably.
std::string value_text(const FieldValue& v) {
  if (const auto* one = std::get_if<std::string>(&v)) return *one;
  std::string out;
  for (const auto& item : std::get<std::vector<std::string>>(v)) {
    if (!out.empty()) out += ", ";
    out += item;
  }
  return out;
}

// Type and value come from the tree's inherited lookups, while the page is taken from the node
// itself. A null value pointer leaves the value empty, which Python sees as None.
FormFieldValue form_field(const FieldTree& tree, std::size_t index) {
  FormFieldValue out{tree.fully_qualified_name(index), type_text(tree.inherited_type(index)),
                     std::nullopt, tree.nodes[index].page};
  if (const FieldValue* v = tree.inherited_value(index)) out.value = value_text(*v);
  return out;
}

PyObject* field_name(PyObject* self, void*) { return str_of(unbox<FormFieldValue>(self).name); }
PyObject* field_type(PyObject* self, void*) {
  return str_of(unbox<FormFieldValue>(self).field_type);
}
PyObject* field_value(PyObject* self, void*) {
  return optional_str(unbox<FormFieldValue>(self).value);
}
PyObject* field_page(PyObject* self, void*) {
  const auto& page = unbox<FormFieldValue>(self).page;
  if (!page) Py_RETURN_NONE;
  return PyLong_FromSize_t(*page);
}
PyObject* field_repr(PyObject* self) {
  const auto& f = unbox<FormFieldValue>(self);
  return str_of(fmt::format("FormField(name={}, type={}, value={})", quoted(f.name),
                            quoted(f.field_type), some_or_none(f.value)));
}

// The null second function in each entry is the setter, so assigning to these attributes raises
// AttributeError. The all-null entry ends the table for CPython and has to stay last.
PyGetSetDef kFieldGetset[] = {{"name", field_name, nullptr, nullptr, nullptr},
                              {"field_type", field_type, nullptr, nullptr, nullptr},
                              {"value", field_value, nullptr, nullptr, nullptr},
                              {"page", field_page, nullptr, nullptr, nullptr},
                              {nullptr, nullptr, nullptr, nullptr, nullptr}};

// The class is made on the first call and kept in the static, so the pointer returned is borrowed.
// The size, the deallocator and the type the getters unbox must all name the same value struct, or
// the object's memory would be misread.
PyTypeObject* form_field_type() {
  static PyTypeObject* type =
      create_class(ClassSpec{"FormField",
                             "An interactive form field (AcroForm widget).",
                             sizeof(Boxed<FormFieldValue>),
                             boxed_dealloc<FormFieldValue>,
                             nullptr,
                             kFieldGetset,
                             {{Py_tp_repr, reinterpret_cast<void*>(&field_repr)}}});
  return type;
}

// ---- Annotation

PyObject* annot_page(PyObject* self, void*) {
  return PyLong_FromSize_t(unbox<AnnotationValue>(self).page);
}
PyObject* annot_type(PyObject* self, void*) {
  return str_of(unbox<AnnotationValue>(self).annot_type);
}
// Builds a new tuple of four floats on each access, in the stored order x0, y0, x1, y1.
PyObject* annot_rect(PyObject* self, void*) {
  const auto& r = unbox<AnnotationValue>(self).rect;
  return Py_BuildValue("(dddd)", r[0], r[1], r[2], r[3]);
}
PyObject* annot_contents(PyObject* self, void*) {
  return optional_str(unbox<AnnotationValue>(self).contents);
}
PyObject* annot_author(PyObject* self, void*) {
  return optional_str(unbox<AnnotationValue>(self).author);
}
PyObject* annot_repr(PyObject* self) {
  const auto& a = unbox<AnnotationValue>(self);
  return str_of(fmt::format("Annotation(page={}, type={}, contents={})", a.page,
                            quoted(a.annot_type), some_or_none(a.contents)));
}

PyGetSetDef kAnnotGetset[] = {
    {"page", annot_page, nullptr, nullptr, nullptr},
    {"annot_type", annot_type, nullptr, nullptr, nullptr},
    {"rect", annot_rect, nullptr, "Bounding box as (x0, y0, x1, y1) in PDF user-space points.",
     nullptr},
    {"contents", annot_contents, nullptr, nullptr, nullptr},
    {"author", annot_author, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr}};

// Kept and borrowed in the same way as form_field_type, with AnnotationValue as the boxed struct.
PyTypeObject* annotation_type() {
  static PyTypeObject* type =
      create_class(ClassSpec{"Annotation",
                             "A PDF annotation (highlight, freetext, etc.).",
                             sizeof(Boxed<AnnotationValue>),
                             boxed_dealloc<AnnotationValue>,
                             nullptr,
                             kAnnotGetset,
                             {{Py_tp_repr, reinterpret_cast<void*>(&annot_repr)}}});
  return type;
}

// Turns the borrowed class pointer into a reference the caller owns. The X form lets a null from a
// failed class creation pass through as nullptr.
PyObject* new_ref(PyTypeObject* t) {
  Py_XINCREF(t);
  return reinterpret_cast<PyObject*>(t);
}

// ---- arguments

// Unicode lower-casing with full case mapping, as str.lower does.
std::optional<std::string> lower(const std::string& utf8) {
  UErrorCode status = U_ZERO_ERROR;
  // UTF-16 never needs more units than UTF-8 has bytes: an ASCII byte gives one unit and a
  // four-byte sequence gives two.
  std::u16string in(utf8.size(), u'\0');
  int32_t len = 0;
  u_strFromUTF8Lenient(in.data(), static_cast<int32_t>(in.size()), &len, utf8.data(),
                       static_cast<int32_t>(utf8.size()), &status);
  if (U_FAILURE(status)) return std::nullopt;
  in.resize(static_cast<std::size_t>(len));
  // Full lower-casing grows a string at most threefold.
  std::u16string out(in.size() * 3 + 1, u'\0');
  // ICU calls do nothing when handed a failing status, and a warning can be left over here:
  // "highlight" fills its 9 units exactly, which ICU reports as not terminated. U_FAILURE does not
  // count that as an error.
  status = U_ZERO_ERROR;
  // The empty locale name selects the root locale, so the result does not depend on the process's
  // settings. Under Turkish rules "HIGHLIGHT" would get dotless i's and no longer match
  // "highlight".
  len = u_strToLower(out.data(), static_cast<int32_t>(out.size()), in.data(),
                     static_cast<int32_t>(in.size()), "", &status);
  if (U_FAILURE(status)) return std::nullopt;
  // One UTF-16 unit becomes at most three UTF-8 bytes, and a surrogate pair four for its two
  // units. For "highlight" 27 bytes are reserved and the resize below keeps 9.
  std::string result(static_cast<std::size_t>(len) * 3, '\0');
  int32_t bytes = 0;
  status = U_ZERO_ERROR;
  u_strToUTF8(result.data(), static_cast<int32_t>(result.size()), &bytes, out.data(), len, &status);
  if (U_FAILURE(status)) return std::nullopt;
  result.resize(static_cast<std::size_t>(bytes));
  return result;
}

// Takes a tuple only, so a list of four numbers is a TypeError. The type and length checks must
// come before the GET_SIZE and GET_ITEM macros, which do no checking of their own. The numbers are
// kept in the order given; corners are neither sorted nor compared.
std::optional<pdf_annot::builder::Rect> to_rect(PyObject* obj) {
  if (!PyTuple_Check(obj)) {
    raise(type_error(fmt::format("argument 'rect': must be tuple, not {}", Py_TYPE(obj)->tp_name)));
    return std::nullopt;
  }
  if (PyTuple_GET_SIZE(obj) != 4) {
    raise(
        type_error(fmt::format("argument 'rect': expected tuple of length 4, but got tuple of "
                               "length {}",
                               PyTuple_GET_SIZE(obj))));
    return std::nullopt;
  }
  pdf_annot::builder::Rect r{};
  for (Py_ssize_t i = 0; i < 4; ++i) {
    auto v = to_double(PyTuple_GET_ITEM(obj, i), "rect");
    if (!v) return std::nullopt;
    r[static_cast<std::size_t>(i)] = *v;
  }
  return r;
}

// C++ has no arrays of length zero, so this holds one placeholder that the zero-length span in the
// next line leaves out.
const char* const kNoParams[] = {""};
const Signature kGetFormFieldsSig{"get_form_fields", std::span<const char* const>(kNoParams, 0), 0};
const char* const kSetFormFieldParams[] = {"name", "value"};
const Signature kSetFormFieldSig{"set_form_field", kSetFormFieldParams, 2};
const char* const kGetAnnotationsParams[] = {"page"};
const Signature kGetAnnotationsSig{"get_annotations", kGetAnnotationsParams, 1};
const char* const kAddAnnotationParams[] = {"page", "annot_type", "rect", "content"};
// The last number counts the required parameters: of these four names the first three must be
// given, and content may be left out.
const Signature kAddAnnotationSig{"add_annotation", kAddAnnotationParams, 3};

}  // namespace

// Lists the terminal fields with the values of the file as opened; a value written by
// set_form_field does not show here. A document without a form gives an empty list, not an error.
PyObject* document_get_form_fields(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                                   PyObject* kw) {
  return guarded([&]() -> PyObject* {
    if (!bind_args(kGetFormFieldsSig, args, nargs, kw, nullptr)) return nullptr;
    PyTypeObject* type = form_field_type();
    if (!type) return nullptr;
    const auto& tree = form_of(self);
    if (!tree) return PyList_New(0);
    const auto terminals = tree->terminal_fields();
    return build_list(terminals.size(),
                      [&](std::size_t i) { return box(type, form_field(*tree, terminals[i])); });
  });
}

// Returns False when there is no form, no field of that name, no fill target for it, or when
// write_value reports nothing written. A value the button refuses raises ValueError. All but the
// last False are decided from the read-only form without touching the slot, so they come out the
// same after encrypt() has sealed the document.
PyObject* document_set_form_field(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                                  PyObject* kw) {
  return guarded([&]() -> PyObject* {
    PyObject* a[2];
    if (!bind_args(kSetFormFieldSig, args, nargs, kw, a)) return nullptr;
    auto name = to_utf8(a[0], "name");
    if (!name) return nullptr;
    auto value = to_utf8(a[1], "value");
    if (!value) return nullptr;
    const auto& tree = form_of(self);
    if (!tree) Py_RETURN_FALSE;
    const auto node = field_named(self, *tree, *name);
    // The target is worked out on the engine's tree but used on the editable document. That fits
    // because both are loaded from the same source bytes.
    const auto target = node ? tarnwick_forms::fill::fill_target(*tree, *node) : std::nullopt;
    if (!target) Py_RETURN_FALSE;
    // Refused before the editable document is built, so nothing changes.
    if (auto states = tarnwick_forms::fill::button_states(pdf_of(self), *target))
      if (auto why = tarnwick_forms::fill::refusal(*states, *name, *value))
        return raise(value_error(*why));
    const auto fill = [&](tarnwick_mardo::Document& doc, EditableSlot& slot) {
      // False changes nothing; true has changed the field, and the index
      // heard of every reference that went with it.
      const bool written = tarnwick_forms::fill::write_value(doc, *target, *value,
                                                             slot.names ? &*slot.names : nullptr);
      // Only ever set to true here: a fill that writes nothing must not hide the change of an
      // earlier call.
      if (written) slot.changed = true;
      return PyBool_FromLong(written);
    };
    // With EditPurpose::Change a document sealed by encrypt() gives RuntimeError before the lambda
    // runs. The lambda may capture locals by reference because it is run before this call returns.
    return with_editable(self, EditPurpose::Change, fill);
  });
}

PyObject* document_get_annotations(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                                   PyObject* kw) {
  return guarded([&]() -> PyObject* {
    PyObject* a[1];
    if (!bind_args(kGetAnnotationsSig, args, nargs, kw, a)) return nullptr;
    auto page = to_integer<std::uint64_t>(a[0], "page");
    if (!page) return nullptr;
    PyTypeObject* type = annotation_type();
    if (!type) return nullptr;
    const auto& pages = pdf_of(self).pages();
    // The range is checked on the 64-bit number before it is narrowed to size_t. With 2 pages, 0
    // and 1 pass and 2 raises IndexError.
    if (*page >= pages.len())
      return raise(index_error(fmt::format("page {} out of range ({} pages)", *page, pages.len())));
    const auto index = static_cast<std::size_t>(*page);
    const auto annots = pdf_annot::annotation::Annotation::from_page(pages.get(index));
    return build_list(annots.size(), [&](std::size_t i) {
      const auto& an = annots[i];
      AnnotationValue v;
      v.page = index;
      v.annot_type = pdf_annot::types::annotation_type_name(an.annotation_type());
      if (auto r = an.rect()) v.rect = {r->x0, r->y0, r->x1, r->y1};
      v.contents = an.contents();
      v.author = an.author();
      return box(type, std::move(v));
    });
  });
}

// Arguments, annotation type and builder are settled before with_editable, so a wrong type neither
// loads the editable document nor takes its lock. The page is checked inside, against the editable
// document; a page out of range is therefore a RuntimeError here, where get_annotations raises
// IndexError.
PyObject* document_add_annotation(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                                  PyObject* kw) {
  namespace builder = pdf_annot::builder;
  return guarded([&]() -> PyObject* {
    PyObject* a[4];
    if (!bind_args(kAddAnnotationSig, args, nargs, kw, a)) return nullptr;
    auto page = to_integer<std::uint64_t>(a[0], "page");
    if (!page) return nullptr;
    auto kind = to_utf8(a[1], "annot_type");
    if (!kind) return nullptr;
    auto rect = to_rect(a[2]);
    if (!rect) return nullptr;
    // Two optionals are nested: the outer one is empty when conversion failed, the inner one when
    // no content was given.
    auto content =
        optional_arg<std::string>(a[3], [](PyObject* o) { return to_utf8(o, "content"); });
    if (!content) return nullptr;

    // Lower-casing makes the comparison ignore case, so "Highlight" and "FREE_TEXT" are accepted.
    // The error for an unsupported type quotes the lowered form, not the caller's spelling.
    auto lowered = lower(*kind);
    if (!lowered) return raise(value_error("annot_type is not valid text"));
    std::optional<builder::AnnotationBuilder> b;
    if (*lowered == "highlight") {
      // A highlight carries quad points besides its rect, both from the same four numbers. Its
      // contents are set only when given, while a free text always gets a string, empty if need
      // be.
      b = builder::quad_points_from_rect(builder::highlight(*rect), *rect);
      if (*content) b = builder::contents(std::move(*b), **content);
    } else if (*lowered == "freetext" || *lowered == "free_text") {
      b = builder::free_text(*rect, content->value_or(""), 12);
    } else {
      return raise(value_error(fmt::format(
          "unsupported annotation type {}; use 'highlight' or 'freetext'", quoted(*lowered))));
    }
    return with_editable(
        self, EditPurpose::Change,
        [&](tarnwick_mardo::Document& doc, EditableSlot& slot) -> PyObject* {
          // Needs the filled slot, so it can only be called in here. The reference points into
          // slot.names and is dead once that is reset.
          auto& index = indexed(slot);
          // The model counts pages from 1; a number past the last never names one.
          const std::uint64_t number =
              *page < std::numeric_limits<std::uint64_t>::max() ? *page + 1 : *page;
          const auto build_failed = [](const pdf_annot::error::AnnotBuildError& e) {
            return raise(runtime_error(
                fmt::format("annotation build failed: {}", pdf_annot::error::to_string(e))));
          };
          // The page is checked before anything changes, so that a call that
          // fails leaves the document as it was. A build error still comes
          // first: the annotation is built apart to learn it.
          if (auto p = builder::page_attach::page_for_annotation(doc, number, &index); !p) {
            // Only the build's error matters, so the objects go into a document that is thrown
            // away. When both the build and the page are at fault, the caller sees the build
            // error. Moving the builder out is fine since this branch always returns.
            tarnwick_mardo::Document scratch;
            if (auto id = builder::build(std::move(*b), scratch); !id)
              return build_failed(id.error());
            return raise(runtime_error(
                fmt::format("add to page failed: {}", pdf_annot::error::to_string(p.error()))));
          }
          auto id = builder::build(std::move(*b), doc);
          if (!id) return build_failed(id.error());
          // Set between build and attach because the built objects are already in the document.
          // Should attaching fail, save must still write the edited document and not the original
          // bytes.
          slot.changed = true;
          // Given the index so that it keeps up with the page's new reference; the next editing
          // call may then use it without a rebuild.
          if (auto r = builder::page_attach::add_annotation_to_page(doc, number, *id, &index); !r) {
            // Not reached once the page was checked; should it be, the built
            // objects stay (the document has changed) and the index may not
            // have counted them.
            slot.names.reset();
            return raise(runtime_error(
                fmt::format("add to page failed: {}", pdf_annot::error::to_string(r.error()))));
          }
          Py_RETURN_NONE;
        });
  });
}

// Hands out the same class the getters box their results in, so isinstance checks against it hold
// for the objects they return.
PyObject* make_form_field_class() { return new_ref(form_field_type()); }
PyObject* make_annotation_class() { return new_ref(annotation_type()); }

// CPython takes the part before the "--" line as the signature shown by inspect and help, so the
// first line and the blank line after the dashes must keep this form.
const char* const kGetFormFieldsDoc =
    "get_form_fields($self)\n--\n\nReturn all interactive form fields in the document.\n\n"
    "Returns\n-------\nlist[FormField]";

const char* const kSetFormFieldDoc =
    "set_form_field($self, name, value)\n--\n\nSet the value of a form field by its "
    "fully-qualified name.\n\nParameters\n----------\nname : str\n    Fully-qualified field name "
    "(e.g. ``\"Address.Street\"``).\nvalue : str\n    New text value.\n\nReturns\n-------\nbool\n"
    "    True if the field was found and updated.";

const char* const kGetAnnotationsDoc =
    "get_annotations($self, page)\n--\n\nReturn all annotations on the given page (0-based).\n\n"
    "Parameters\n----------\npage : int\n    0-based page index.\n\nReturns\n-------\n"
    "list[Annotation]";

const char* const kAddAnnotationDoc =
    "add_annotation($self, page, annot_type, rect, content=None)\n--\n\nAdd an annotation to a "
    "page.\n\nParameters\n----------\npage : int\n    0-based page index.\nannot_type : str\n"
    "    ``\"highlight\"`` or ``\"freetext\"``.\nrect : tuple[float, float, float, float]\n"
    "    Bounding box as (x0, y0, x1, y1) in PDF user-space points.\n    Origin is bottom-left of "
    "the page.\ncontent : str, optional\n    Text content of the annotation.";

}  // namespace tarnwick_py
