// Failures on their way to Python: a pending exception is a built-in type and
// one message, raised only when the call returns to the host.
#pragma once

#include <Python.h>

#include <string>

namespace tarnwick_py {

struct PendingError {
  PyObject* type;  // borrowed: a built-in exception type
  std::string message;
};

inline PendingError value_error(std::string m) { return {PyExc_ValueError, std::move(m)}; }
inline PendingError index_error(std::string m) { return {PyExc_IndexError, std::move(m)}; }
inline PendingError runtime_error(std::string m) { return {PyExc_RuntimeError, std::move(m)}; }
inline PendingError os_error(std::string m) { return {PyExc_OSError, std::move(m)}; }
inline PendingError permission_error(std::string m) {
  return {PyExc_PermissionError, std::move(m)};
}
inline PendingError type_error(std::string m) { return {PyExc_TypeError, std::move(m)}; }
inline PendingError overflow_error(std::string m) { return {PyExc_OverflowError, std::move(m)}; }

// Sets the exception with the message as its single argument; returns nullptr.
PyObject* raise(const PendingError& e);

// The class of internal faults: derives directly from BaseException so that
// `except Exception` does not swallow a broken invariant. Not a module attribute.
PyObject* internal_error_type();

// Runs `body` (returning a new reference or nullptr with an exception set);
// any C++ exception becomes MemoryError (allocation) or the internal fault.
template <typename F>
PyObject* guarded(F&& body) noexcept;

void raise_internal_fault(const char* what) noexcept;
void raise_out_of_memory() noexcept;

template <typename F>
PyObject* guarded(F&& body) noexcept {
  try {
    return body();
  } catch (const std::bad_alloc&) {
    raise_out_of_memory();
  } catch (const std::exception& e) {
    raise_internal_fault(e.what());
  } catch (...) {
    raise_internal_fault("unknown internal fault");
  }
  return nullptr;
}

}  // namespace tarnwick_py
