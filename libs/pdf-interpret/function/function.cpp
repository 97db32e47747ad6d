/*
 * Holds one parsed function of some kind behind a shared, immutable handle and forwards evaluation
 * to that kind. Single points are dispatched by a visitor, while batches are offered to Type0 and
 * Type4 alone, a false return telling the caller to go through eval() instead.
 */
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
          // Type3 takes one number, so empty input must be refused before input[0] is read;
          // further inputs are ignored.
          if (input.empty()) return std::nullopt;
          return f.eval(input[0]);
        } else {
          return f.eval(std::move(input));
        }
      },
      inner_->kind);
}

bool Function::eval_many(std::span<const float> inputs, std::size_t n_in, std::span<float> out,
                         std::size_t n_out, std::span<std::uint8_t> ok) const {
  if (const auto* f = std::get_if<Type0>(&inner_->kind))
    return f->eval_many(inputs, n_in, out, n_out, ok);
  if (const auto* f = std::get_if<Type4>(&inner_->kind))
    return f->eval_many(inputs, n_in, out, n_out, ok);
  return false;
}

}  // namespace pdf_interpret::function
