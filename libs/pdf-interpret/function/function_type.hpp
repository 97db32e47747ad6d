// The four kinds of function a `Function` holds.
#pragma once

#include <variant>

#include "pdf-interpret/function/function.hpp"
#include "pdf-interpret/function/type0.hpp"
#include "pdf-interpret/function/type2.hpp"
#include "pdf-interpret/function/type3.hpp"
#include "pdf-interpret/function/type4.hpp"

namespace pdf_interpret::function {

struct FunctionType {
  std::variant<Type0, Type2, Type3, Type4> kind;
};

}  // namespace pdf_interpret::function
