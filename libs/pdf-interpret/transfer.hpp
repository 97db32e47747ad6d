// The transfer function of a graphics state.
#pragma once

#include <array>
#include <variant>

#include "pdf-interpret/function/function.hpp"

namespace pdf_interpret::interpret::state {

// One function for red, green and blue, or four in the order of the TR/TR2
// array (the fourth is kept but not used). Copies share the functions.
struct ActiveTransferFunction {
  struct Single {
    function::Function f;
  };
  struct Four {
    std::array<function::Function, 4> f;
  };
  std::variant<Single, Four> v;

  // Straight RGBA in, straight RGBA out; alpha unchanged. A channel whose
  // function fails or gives no value keeps its input.
  std::array<float, 4> apply(std::array<float, 4> rgba) const;
};

}  // namespace pdf_interpret::interpret::state
