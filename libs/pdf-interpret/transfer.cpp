/*
 * Maps colour channels through their transfer functions one at a time, so each result depends on
 * that channel alone.
 */
#include "pdf-interpret/transfer.hpp"

namespace pdf_interpret::interpret::state {

namespace {
float eval_channel(const function::Function& f, float v) {
  auto out = f.eval(function::Values{v});
  // Evaluation can succeed with no outputs, so emptiness is checked before the first is read.
  if (!out || out->empty()) return v;
  return (*out)[0];
}
}  // namespace

std::array<float, 4> ActiveTransferFunction::apply(std::array<float, 4> rgba) const {
  if (auto* s = std::get_if<Single>(&v)) {
    for (int i = 0; i < 3; ++i) rgba[i] = eval_channel(s->f, rgba[i]);
  } else {
    const auto& four = std::get<Four>(v);
    for (int i = 0; i < 3; ++i) rgba[i] = eval_channel(four.f[i], rgba[i]);
  }
  return rgba;
}

}  // namespace pdf_interpret::interpret::state
