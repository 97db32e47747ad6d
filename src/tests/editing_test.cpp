// The editable slot of a Document: a failed load that leaves it empty, edits
// refused once encrypt() has run, and a slot poisoned by an internal fault.
#include <Python.h>
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "document_state.hpp"
#include "mardo/tests/fixture.hpp"
#include "reading.hpp"

namespace tp = tarnwick_py;

namespace {

std::string one_page_pdf() {
  mardo_test::PdfBuilder b;
  b.obj(1, "<< /Type /Catalog /Pages 2 0 R >>");
  b.obj(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  b.obj(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] >>");
  return b.finish(b.table({1, 2, 3}, "<< /Size 4 /Root 1 0 R >>"));
}

PyObject* open_document() {
  const std::string pdf = one_page_pdf();
  PyObject* bytes = PyBytes_FromStringAndSize(pdf.data(), static_cast<Py_ssize_t>(pdf.size()));
  PyObject* doc = PyObject_CallOneArg(reinterpret_cast<PyObject*>(tp::document_type()), bytes);
  Py_DECREF(bytes);
  return doc;
}

// "Type: message" of the pending exception, which is cleared.
std::string take_error() {
  PyObject *type = nullptr, *value = nullptr, *tb = nullptr;
  PyErr_Fetch(&type, &value, &tb);
  std::string out = "<none>";
  if (type) {
    PyObject* name = PyObject_GetAttrString(type, "__name__");
    PyObject* text = value ? PyObject_Str(value) : nullptr;
    out = std::string(PyUnicode_AsUTF8(name)) + ": " + (text ? PyUnicode_AsUTF8(text) : "");
    Py_XDECREF(name);
    Py_XDECREF(text);
  }
  Py_XDECREF(type);
  Py_XDECREF(value);
  Py_XDECREF(tb);
  return out;
}

PyObject* touch(tarnwick_mardo::Document&, tp::EditableSlot&) { Py_RETURN_NONE; }

}  // namespace

TEST(EditableSlot, FailedLoadLeavesTheSlotEmpty) {
  PyObject* doc = open_document();
  ASSERT_NE(doc, nullptr) << take_error();
  // Bytes no road of the editable model reads, as the source of the slot.
  const std::string junk = "%PDF-1.7\nnothing else";
  tp::document_state(doc).source_bytes =
      std::make_shared<const std::vector<std::uint8_t>>(junk.begin(), junk.end());
  const std::string enc = testing::TempDir() + "editing_test_never.pdf";
  const std::string out = testing::TempDir() + "editing_test_junk.pdf";
  for (int i = 0; i < 2; ++i) {  // each editing call tries the load again
    EXPECT_EQ(PyObject_CallMethod(doc, "encrypt", "ss", enc.c_str(), "u"), nullptr);
    EXPECT_EQ(take_error().rfind("RuntimeError: failed to load PDF for mutation: ", 0), 0u);
    // The slot stays empty and its lock free: save copies the bytes as opened.
    PyObject* r = PyObject_CallMethod(doc, "save", "s", out.c_str());
    ASSERT_EQ(r, Py_None) << take_error();
    Py_DECREF(r);
    std::ifstream in(out, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), junk);
  }
  EXPECT_FALSE(std::ifstream(enc).good());
  Py_DECREF(doc);
}

TEST(EditableSlot, EditsAfterEncryptAreRefused) {
  PyObject* doc = open_document();
  ASSERT_NE(doc, nullptr) << take_error();
  // Before encrypt an edit reaches the loaded document.
  PyObject* r = tp::with_editable(doc, tp::EditPurpose::Change, touch);
  ASSERT_EQ(r, Py_None) << take_error();
  Py_DECREF(r);
  const std::string out = testing::TempDir() + "editing_test_enc.pdf";
  r = PyObject_CallMethod(doc, "encrypt", "ss", out.c_str(), "u");
  ASSERT_EQ(r, Py_None) << take_error();
  Py_DECREF(r);
  EXPECT_EQ(tp::with_editable(doc, tp::EditPurpose::Change, touch), nullptr);
  EXPECT_EQ(take_error(),
            "RuntimeError: document was encrypted by encrypt(); it can no longer be edited");
  // encrypt itself still reaches the model, which names the reason.
  r = PyObject_CallMethod(doc, "encrypt", "ss", out.c_str(), "u");
  EXPECT_EQ(r, nullptr);
  EXPECT_EQ(take_error(), "RuntimeError: encryption failed: PDF document is already encrypted");
  Py_DECREF(doc);
}

TEST(EditableSlot, InternalFaultPoisonsTheSlot) {
  PyObject* doc = open_document();
  ASSERT_NE(doc, nullptr) << take_error();
  PyObject* r = tp::guarded([&] {
    return tp::with_editable(doc, tp::EditPurpose::Change,
                             [](tarnwick_mardo::Document&, tp::EditableSlot&) -> PyObject* {
                               throw std::logic_error("broken invariant");
                             });
  });
  EXPECT_EQ(r, nullptr);
  EXPECT_EQ(take_error(), "InternalError: broken invariant");
  // Every later editing call and save fails the same way; nothing resets it.
  EXPECT_EQ(tp::with_editable(doc, tp::EditPurpose::Change, touch), nullptr);
  EXPECT_EQ(take_error().rfind("InternalError: ", 0), 0u);
  const std::string out = testing::TempDir() + "editing_test_save.pdf";
  EXPECT_EQ(PyObject_CallMethod(doc, "save", "s", out.c_str()), nullptr);
  EXPECT_EQ(take_error().rfind("InternalError: ", 0), 0u);
  Py_DECREF(doc);
}
