// A PDF function (FunctionType 0, 2, 3 or 4): parsed once, immutable, shared by
// reference count, evaluated on small vectors of 32-bit floats.
#pragma once

#include <memory>
#include <optional>

#include "pdf-interpret/function/values.hpp"

namespace pdf_interpret::function {

struct FunctionType;  // function_type.hpp

class Function {
 public:
  explicit Function(FunctionType type);

  // The outputs for `input`, or nothing when the function has no value there.
  std::optional<Values> eval(Values input) const;

  const FunctionType& type() const { return *inner_; }
  // True when both handles share one function.
  bool shares(const Function& other) const { return inner_ == other.inner_; }

 private:
  std::shared_ptr<const FunctionType> inner_;
};

}  // namespace pdf_interpret::function
