/*
 * Turns the raw argument array of a Python fast call into C++ values. bind_args first sorts
 * positional and keyword arguments into one slot per parameter, then a converter checks and
 * converts each slot. Failure is reported by a false or empty result with a Python exception set,
 * so callers should stop at the first one. The slots hold borrowed references, valid only while
 * the caller's arguments live.
 */
#include "args.hpp"

#include <fmt/core.h>

#include <cmath>
#include <limits>

#include "errors.hpp"

namespace tarnwick_py {

namespace {

const char* type_name(PyObject* obj) { return Py_TYPE(obj)->tp_name; }

void wrong_type(const char* param, const char* expected, PyObject* obj) {
  raise(type_error(
      fmt::format("argument '{}': must be {}, not {}", param, expected, type_name(obj))));
}

void not_above_zero(const char* param, PyObject* obj) {
  // Stays in the message when the repr fails or cannot be encoded as UTF-8.
  std::string shown = "?";
  if (PyObject* r = PyObject_Repr(obj)) {
    // Copied before the DECREF, since the UTF-8 buffer belongs to the repr string.
    if (const char* s = PyUnicode_AsUTF8(r)) shown = s;
    Py_DECREF(r);
  }
  // Drops an error left by the repr, so that the ValueError below is the one reported.
  PyErr_Clear();
  raise(value_error(
      fmt::format("argument '{}': must be a finite number above zero, not {}", param, shown)));
}

}  // namespace

bool bind_args(const Signature& sig, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames,
               PyObject** out) {
  const auto nparams = static_cast<Py_ssize_t>(sig.params.size());
  // Cleared first because the checks for doubled and missing arguments below read the slots.
  for (Py_ssize_t i = 0; i < nparams; ++i) out[i] = nullptr;
  if (nargs > nparams) {
    raise(type_error(fmt::format("{}() takes at most {} argument{} ({} given)", sig.function,
                                 nparams, nparams == 1 ? "" : "s", nargs)));
    return false;
  }
  for (Py_ssize_t i = 0; i < nargs; ++i) out[i] = args[i];
  // kwnames is null when the call has no keywords.
  const Py_ssize_t nkw = kwnames ? PyTuple_GET_SIZE(kwnames) : 0;
  for (Py_ssize_t k = 0; k < nkw; ++k) {
    PyObject* key = PyTuple_GET_ITEM(kwnames, k);
    const char* name = PyUnicode_AsUTF8(key);
    if (!name) return false;
    Py_ssize_t idx = -1;
    for (Py_ssize_t i = 0; i < nparams; ++i) {
      if (std::string_view(sig.params[i]) == name) {
        idx = i;
        break;
      }
    }
    if (idx < 0) {
      raise(type_error(
          fmt::format("{}() got an unexpected keyword argument '{}'", sig.function, name)));
      return false;
    }
    // A filled slot means the argument was already given: for f(a, b), the call f(1, a=2) finds
    // slot 0 taken and reports position 1.
    if (out[idx]) {
      raise(type_error(fmt::format("argument for {}() given by name ('{}') and position ({})",
                                   sig.function, name, idx + 1)));
      return false;
    }
    // Keyword values follow the positional ones in the same array: with two positional arguments,
    // the first keyword's value is args[2].
    out[idx] = args[nargs + k];
  }
  // Only required slots are checked; an optional one stays null for the caller to replace with its
  // default.
  for (std::size_t i = 0; i < sig.required; ++i) {
    if (!out[i]) {
      raise(type_error(fmt::format("{}() missing required argument '{}' (pos {})", sig.function,
                                   sig.params[i], i + 1)));
      return false;
    }
  }
  return true;
}

std::optional<double> to_double(PyObject* obj, const char* param) {
  // bool passes, being a subclass of int; an object that merely defines __float__ is refused.
  if (!PyFloat_Check(obj) && !PyLong_Check(obj)) {
    wrong_type(param, "real number", obj);
    return std::nullopt;
  }
  const double v = PyFloat_AsDouble(obj);
  // -1.0 is also a valid value, so only a pending exception marks failure, such as an int too
  // large for a double.
  if (v == -1.0 && PyErr_Occurred()) return std::nullopt;
  return v;
}

std::optional<std::string> to_utf8(PyObject* obj, const char* param) {
  if (!PyUnicode_Check(obj)) {
    wrong_type(param, "str", obj);
    return std::nullopt;
  }
  Py_ssize_t size = 0;
  const char* data = PyUnicode_AsUTF8AndSize(obj, &size);
  if (!data) return std::nullopt;
  // The explicit size keeps embedded NUL characters; the copy outlives the str object that owns
  // the buffer.
  return std::string(data, static_cast<std::size_t>(size));
}

std::optional<std::vector<std::string>> to_utf8_list(PyObject* obj, const char* param) {
  if (!PyList_Check(obj) && !PyTuple_Check(obj)) {
    wrong_type(param, "list", obj);
    return std::nullopt;
  }
  // The PySequence_Fast macros need a list or tuple, which the check above ensures.
  const Py_ssize_t n = PySequence_Fast_GET_SIZE(obj);
  std::vector<std::string> out;
  out.reserve(static_cast<std::size_t>(n));
  for (Py_ssize_t i = 0; i < n; ++i) {
    auto s = to_utf8(PySequence_Fast_GET_ITEM(obj, i), param);
    // One bad item fails the whole list; its error names the parameter, not the index.
    if (!s) return std::nullopt;
    out.push_back(std::move(*s));
  }
  return out;
}

std::optional<bool> to_bool(PyObject* obj, const char* param) {
  // Only True and False pass; the ints 0 and 1 are refused.
  if (!PyBool_Check(obj)) {
    wrong_type(param, "bool", obj);
    return std::nullopt;
  }
  return obj == Py_True;
}

// Reads the value as a signed 64-bit integer, then checks it against T's range; only unsigned
// 64-bit targets need a second read for the upper half of their range.
template <typename T>
std::optional<T> to_integer(PyObject* obj, const char* param) {
  if (!PyLong_Check(obj)) {
    wrong_type(param, "int", obj);
    return std::nullopt;
  }
  int overflow = 0;
  const long long v = PyLong_AsLongLongAndOverflow(obj, &overflow);
  // An overflow also returns -1 but sets no exception, so it goes on to the range check.
  if (v == -1 && PyErr_Occurred()) return std::nullopt;
  bool fits = overflow == 0;
  if constexpr (std::is_unsigned_v<T>) {
    // Values from 2^63 to 2^64 - 1 overflow long long yet fit an unsigned 64-bit T.
    if (overflow > 0 && sizeof(T) == 8) {
      const unsigned long long u = PyLong_AsUnsignedLongLong(obj);
      // The all-ones result is both the error value and the valid maximum 18446744073709551615;
      // the pending exception tells them apart.
      if (!(u == static_cast<unsigned long long>(-1) && PyErr_Occurred())) return static_cast<T>(u);
      // Clears Python's own OverflowError so the common message below is raised instead.
      PyErr_Clear();
    }
    // The sign is tested before the cast, which would turn -1 into a huge number. For uint8_t, 255
    // fits and 256 does not.
    fits = fits && v >= 0 && static_cast<unsigned long long>(v) <= std::numeric_limits<T>::max();
  } else {
    fits = fits && v >= std::numeric_limits<T>::min() && v <= std::numeric_limits<T>::max();
  }
  if (!fits) {
    raise(overflow_error("out of range integral type conversion attempted"));
    return std::nullopt;
  }
  return static_cast<T>(v);
}

// The template body is visible only here, so another T needs a line here and its extern twin in
// the header.
template std::optional<std::int32_t> to_integer<std::int32_t>(PyObject*, const char*);
template std::optional<std::uint32_t> to_integer<std::uint32_t>(PyObject*, const char*);
template std::optional<std::int64_t> to_integer<std::int64_t>(PyObject*, const char*);
template std::optional<std::uint64_t> to_integer<std::uint64_t>(PyObject*, const char*);
template std::optional<std::uint8_t> to_integer<std::uint8_t>(PyObject*, const char*);
template std::optional<std::uint16_t> to_integer<std::uint16_t>(PyObject*, const char*);

std::optional<double> to_positive_double(PyObject* obj, const char* param) {
  auto v = to_double(obj, param);
  // Written as a negated condition so NaN is refused too; an empty `v` keeps the error to_double
  // raised.
  if (v && !(std::isfinite(*v) && *v > 0)) {
    not_above_zero(param, obj);
    return std::nullopt;
  }
  return v;
}

template <typename T>
std::optional<T> to_positive_integer(PyObject* obj, const char* param) {
  // For floats the value is judged before the type: 0.0 and NaN give ValueError, while 2.5 and
  // even 2.0 give TypeError.
  if (PyFloat_Check(obj)) {
    const double v = PyFloat_AS_DOUBLE(obj);
    if (!(std::isfinite(v) && v > 0))
      not_above_zero(param, obj);
    else
      wrong_type(param, "int", obj);
    return std::nullopt;
  }
  if (PyLong_Check(obj)) {
    int overflow = 0;
    const long long v = PyLong_AsLongLongAndOverflow(obj, &overflow);
    if (v == -1 && PyErr_Occurred()) return std::nullopt;
    // Negative overflow is below zero whatever `v` holds. Positive overflow passes on, so
    // to_integer raises OverflowError, as it does for 70000 with uint16_t.
    if (overflow < 0 || (overflow == 0 && v <= 0)) {
      not_above_zero(param, obj);
      return std::nullopt;
    }
  }
  return to_integer<T>(obj, param);
}

template std::optional<std::uint16_t> to_positive_integer<std::uint16_t>(PyObject*, const char*);
template std::optional<std::uint32_t> to_positive_integer<std::uint32_t>(PyObject*, const char*);

}  // namespace tarnwick_py
