// A PDF function (FunctionType 0, 2, 3 or 4): parsed once, immutable, shared by
// reference count, evaluated on small vectors of 32-bit floats.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>

#include "pdf-interpret/function/values.hpp"
#include "pdf-interpret/warning.hpp"

namespace pdf_syntax {
class Object;
}

namespace pdf_interpret::function {

// Stitching functions nested deeper than this (counting the outermost as 0)
// make no function, so self-containing functions cannot exhaust the stack.
inline constexpr std::size_t kMaxFunctionNesting = 16;

struct FunctionType;  // function_type.hpp

class Function {
 public:
  explicit Function(FunctionType type);

  // The function of a dictionary or stream; nothing when it is not a usable
  // function. `create` ignores stream-limit warnings.
  static std::optional<Function> create(const pdf_syntax::Object& object);
  static std::optional<Function> create_with_sink(const pdf_syntax::Object& object,
                                                  const interpret::WarningSink& sink);

  // The outputs for `input`, or nothing when the function has no value there.
  std::optional<Values> eval(Values input) const;
  // eval() of many points at once where the function's kind has a batched
  // road (see Type0::eval_many and Type4::eval_many, whose ok[k] of 2 leaves
  // a point to eval()); false, with nothing written, elsewhere.
  bool eval_many(std::span<const float> inputs, std::size_t n_in, std::span<float> out,
                 std::size_t n_out, std::span<std::uint8_t> ok) const;

  const FunctionType& type() const { return *inner_; }
  // True when both handles share one function.
  bool shares(const Function& other) const { return inner_ == other.inner_; }

 private:
  std::shared_ptr<const FunctionType> inner_;
};

}  // namespace pdf_interpret::function
