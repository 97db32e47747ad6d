// Argument binding for functions and methods with the fast-call-with-keywords
// convention. Every parameter is positional-or-keyword.
#pragma once

#include <Python.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <type_traits>
#include <vector>

namespace tarnwick_py {

struct Signature {
  const char* function;                 // name used in messages, e.g. "render"
  std::span<const char* const> params;  // parameter names in order
  std::size_t required;                 // the first `required` have no default
};

// Fills out[i] (borrowed, nullptr when not given) for every parameter.
// On a missing, surplus, unknown or doubled argument: TypeError set, false.
bool bind_args(const Signature& sig, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames,
               PyObject** out);

// Converters: a wrong type raises TypeError naming the parameter; other failed
// conversions (OverflowError, ValueError) are raised without the name.
std::optional<double> to_double(PyObject* obj, const char* param);
std::optional<std::string> to_utf8(PyObject* obj, const char* param);
std::optional<bool> to_bool(PyObject* obj, const char* param);
// A list or tuple of str (a str itself is refused, not split into characters).
std::optional<std::vector<std::string>> to_utf8_list(PyObject* obj, const char* param);

// Integer of type T; out of range gives OverflowError
// "out of range integral type conversion attempted".
template <typename T>
std::optional<T> to_integer(PyObject* obj, const char* param);

extern template std::optional<std::int32_t> to_integer<std::int32_t>(PyObject*, const char*);
extern template std::optional<std::uint32_t> to_integer<std::uint32_t>(PyObject*, const char*);
extern template std::optional<std::int64_t> to_integer<std::int64_t>(PyObject*, const char*);
extern template std::optional<std::uint64_t> to_integer<std::uint64_t>(PyObject*, const char*);
extern template std::optional<std::uint8_t> to_integer<std::uint8_t>(PyObject*, const char*);
extern template std::optional<std::uint16_t> to_integer<std::uint16_t>(PyObject*, const char*);

// A resolution or size must be a finite number above zero: zero, a negative
// number, NaN or an infinity raises ValueError naming the parameter.
std::optional<double> to_positive_double(PyObject* obj, const char* param);
// The same for a whole number of type T, which keeps the OverflowError above
// T's maximum. A float that is not a finite number above zero is refused for
// its value too; any other float is the wrong type.
template <typename T>
std::optional<T> to_positive_integer(PyObject* obj, const char* param);

extern template std::optional<std::uint16_t> to_positive_integer<std::uint16_t>(PyObject*,
                                                                                const char*);
extern template std::optional<std::uint32_t> to_positive_integer<std::uint32_t>(PyObject*,
                                                                                const char*);

// `None` or absent → an engaged outer optional holding nullopt.
template <typename T, typename Conv>
std::optional<std::optional<T>> optional_arg(PyObject* obj, Conv&& conv) {
  if (obj == nullptr || obj == Py_None) return std::optional<T>{};
  auto v = conv(obj);
  if (!v) return std::nullopt;
  return std::optional<T>{std::move(*v)};
}

}  // namespace tarnwick_py
