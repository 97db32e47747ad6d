#include "pdf-interpret/function/function.hpp"

#include <type_traits>

#include "pdf-interpret/function/function_type.hpp"

namespace pdf_interpret::function {

Function::Function(FunctionType type)
    : inner_(std::make_shared<const FunctionType>(std::move(type))) {}

std::optional<Values> Function::eval(Values input) const {
  return std::visit(
      [&](const auto& f) -> std::optional<Values> {
        using T = std::decay_t<decltype(f)>;
        if constexpr (std::is_same_v<T, Type2>) {
          return f.eval(input);
        } else if constexpr (std::is_same_v<T, Type3>) {
          if (input.empty()) return std::nullopt;
          return f.eval(input[0]);
        } else {
          return f.eval(std::move(input));
        }
      },
      inner_->kind);
}

}  // namespace pdf_interpret::function
