// Binding-layer behaviour checked inside an embedded interpreter.
#include <Python.h>
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "args.hpp"
#include "errors.hpp"
#include "lib.hpp"
#include "py_class.hpp"

namespace tp = tarnwick_py;

namespace {

// Keeps one interpreter alive for the whole test run, started before the first test and finalised
// after the last, so type objects cached in function statics stay valid between tests.
class PythonEnv : public ::testing::Environment {
 public:
  void SetUp() override { Py_InitializeEx(0); }
  void TearDown() override { Py_FinalizeEx(); }
};
// Registration happens in this variable's initialiser, before main can start the tests; GoogleTest
// takes ownership of the environment and deletes it.
const auto* const kEnv = ::testing::AddGlobalTestEnvironment(new PythonEnv);

// Runs `code` with `obj` bound to the name `x`; returns the value of `result`.
std::string run(const std::string& code, PyObject* obj) {
  PyObject* globals = PyDict_New();
  PyDict_SetItemString(globals, "__builtins__", PyEval_GetBuiltins());
  PyDict_SetItemString(globals, "x", obj);
  // One dict serves as both globals and locals, so functions defined in the code can see x and
  // each other when they are called.
  PyObject* r = PyRun_String(code.c_str(), Py_file_input, globals, globals);
  std::string out;
  if (!r) {
    // Printing also clears the exception, so the next snippet starts without one; the marker text
    // then fails the caller's comparison.
    PyErr_Print();
    out = "<python error>";
  } else {
    PyObject* v = PyDict_GetItemString(globals, "result");
    // str() of a tuple shows its items as repr does, which is why the expected texts contain inner
    // quotes.
    out = v ? PyUnicode_AsUTF8(PyObject_Str(v)) : "<no result>";
  }
  Py_XDECREF(r);
  Py_DECREF(globals);
  return out;
}

struct Payload {
  int n;
};

// The name Page given here is what the expected texts show. Omitted fields keep their defaults, so
// there is no constructor and calling the class ends in no_constructor.
PyTypeObject* payload_class() {
  static PyTypeObject* type = tp::create_class(tp::ClassSpec{
      "Page", "A test class.", sizeof(tp::Boxed<Payload>), &tp::boxed_dealloc<Payload>});
  return type;
}

// The exception type name and message raised by calling `f()` in Python.
const char* kCatch = R"(
def catch(f):
    try:
        f()
    except BaseException as e:
        return f"{type(e).__name__}: {e}"
    return "no exception"
)";

}  // namespace

// The first three snippets receive the type as x, the last two the instance.
TEST(Classes, FinalWithoutDictAndNoConstructor) {
  PyTypeObject* type = payload_class();
  ASSERT_NE(type, nullptr);
  PyObject* inst = tp::box(type, Payload{7});
  ASSERT_NE(inst, nullptr);
  EXPECT_EQ(tp::unbox<Payload>(inst).n, 7);
  PyObject* t = reinterpret_cast<PyObject*>(type);
  EXPECT_EQ(run(std::string(kCatch) + "result = catch(lambda: x())", t),
            "TypeError: No constructor defined for Page");
  EXPECT_EQ(run(std::string(kCatch) + "result = catch(lambda: type('Sub', (x,), {}))", t),
            "TypeError: type 'tarnwick._native.Page' is not an acceptable base type");
  EXPECT_EQ(run("result = (x.__qualname__, x.__name__, x.__module__)", t),
            "('Page', 'Page', 'tarnwick._native')");
  EXPECT_EQ(run("result = (hasattr(x, '__dict__'), '__weakref__' in dir(type(x)))", inst),
            "(False, False)");
  EXPECT_EQ(run(std::string(kCatch) + "def f(): x.extra = 1\nresult = catch(f)", inst)
                .rfind("AttributeError", 0),
            0u);
  Py_DECREF(inst);
}

TEST(Registration, AllListsNamesInOrderOfAddition) {
  PyObject* m = PyModule_New("scratch");
  // add_to_module takes over the new integer, so nothing is released here.
  ASSERT_EQ(tp::add_to_module(m, "Document", PyLong_FromLong(1)), 0);
  ASSERT_EQ(tp::add_to_module(m, "open_pdf", PyLong_FromLong(2)), 0);
  EXPECT_EQ(run("result = (x.__all__, x.Document, x.open_pdf)", m),
            "(['Document', 'open_pdf'], 1, 2)");
  Py_DECREF(m);
  // The table keeps the host-visible order of every entry.
  std::string names;
  for (const auto& e : tp::registration_table()) names += std::string(e.name) + " ";
  EXPECT_EQ(names,
            "Document Page RenderedImage TextBlock TextSpan DocumentInfo Bookmark PageGeometry "
            "ComplianceIssue ComplianceReport FormField Annotation RedactReport open_pdf "
            "merge_pdfs validate_pdfa decrypt_pdf ");
}

namespace {

const char* const kParams[] = {"dpi", "width", "height"};
const tp::Signature kSig{"render", kParams, 1};

// Echoes the converted arguments so that a test can compare them: dpi is cut to an integer, so
// 72.5 prints as 72, and -1 stands for a width that is absent or None. height is bound but not
// converted.
PyObject* call_render(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  PyObject* bound[3];
  if (!tp::bind_args(kSig, args, nargs, kwnames, bound)) return nullptr;
  auto dpi = tp::to_double(bound[0], "dpi");
  if (!dpi) return nullptr;
  auto width = tp::optional_arg<std::uint32_t>(
      bound[1], [](PyObject* o) { return tp::to_integer<std::uint32_t>(o, "width"); });
  if (!width) return nullptr;
  return PyUnicode_FromFormat("%d %d", static_cast<int>(*dpi),
                              width->has_value() ? static_cast<int>(**width) : -1);
}

PyMethodDef kRenderDef = {
    "render", reinterpret_cast<PyCFunction>(reinterpret_cast<void*>(&call_render)),
    METH_FASTCALL | METH_KEYWORDS, "render(dpi, width=None, height=None)\n--\n\n"};

}  // namespace

TEST(Arguments, BindingAndConversionErrors) {
  PyObject* f = PyCFunction_NewEx(&kRenderDef, nullptr, nullptr);
  struct Row {
    const char* call;
    const char* expected;
  };
  // width must fit an unsigned 32-bit integer: -1 falls below that range and 2**40 lies above its
  // top, 4294967295.
  const Row rows[] = {
      {"x(72)", "72 -1"},
      {"x(dpi=72.5, width=10)", "72 10"},
      {"x(72, None)", "72 -1"},
      {"x()", "TypeError: render() missing required argument 'dpi' (pos 1)"},
      {"x(1, 2, 3, 4)", "TypeError: render() takes at most 3 arguments (4 given)"},
      {"x(1, dpy=2)", "TypeError: render() got an unexpected keyword argument 'dpy'"},
      {"x(1, dpi=2)", "TypeError: argument for render() given by name ('dpi') and position (1)"},
      {"x('a')", "TypeError: argument 'dpi': must be real number, not str"},
      {"x(1, width=-1)", "OverflowError: out of range integral type conversion attempted"},
      {"x(1, width=2**40)", "OverflowError: out of range integral type conversion attempted"},
  };
  for (const auto& row : rows) {
    // catch reports only exceptions, so g stores the call's value in the global r. For x(72), res
    // is "no exception" and result becomes r, "72 -1"; for x(), res holds the TypeError text and
    // is used itself.
    EXPECT_EQ(run(std::string(kCatch) + "def g():\n    global r\n    r = " + row.call +
                      "\nres = catch(g)\nresult = r if res == 'no exception' else res",
                  f),
              row.expected)
        << row.call;
  }
  EXPECT_EQ(run("result = x.__text_signature__", f), "(dpi, width=None, height=None)");
  Py_DECREF(f);
}

// The internal error derives from BaseException but not from Exception, so a Python "except
// Exception" does not swallow it. std::bad_alloc is mapped separately, to MemoryError.
TEST(Errors, StrayExceptionsBecomeInternalFaultOutsideException) {
  PyObject* r = tp::guarded([]() -> PyObject* { throw std::logic_error("broken invariant"); });
  EXPECT_EQ(r, nullptr);
  ASSERT_TRUE(PyErr_ExceptionMatches(tp::internal_error_type()));
  EXPECT_FALSE(PyErr_ExceptionMatches(PyExc_Exception));
  EXPECT_TRUE(PyErr_ExceptionMatches(PyExc_BaseException));
  PyErr_Clear();
  r = tp::guarded([]() -> PyObject* { throw std::bad_alloc(); });
  EXPECT_EQ(r, nullptr);
  EXPECT_TRUE(PyErr_ExceptionMatches(PyExc_MemoryError));
  PyErr_Clear();
  // A pending error's message is the exception's single argument.
  tp::raise(tp::os_error("no such file"));
  PyObject *type, *value, *tb;
  // Fetching clears the pending error, which must be gone before run executes code, and hands over
  // the references released at the end. Normalising makes value a real exception instance, so
  // x.args exists.
  PyErr_Fetch(&type, &value, &tb);
  PyErr_NormalizeException(&type, &value, &tb);
  EXPECT_EQ(run("result = (type(x).__name__, x.args)", value), "('OSError', ('no such file',))");
  Py_XDECREF(type);
  Py_XDECREF(value);
  Py_XDECREF(tb);
}
