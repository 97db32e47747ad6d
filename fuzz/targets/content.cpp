// Content tokenizing: the input as a content stream, read to the end once as
// untyped instructions (with their debug form) and once as typed operators.
#include <cstddef>
#include <cstdint>

#include "pdf-syntax/content/instruction.hpp"
#include "pdf-syntax/content/ops.hpp"
#include "pdf-syntax/content/tokenizer.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace pdf_syntax;
  Bytes content(data, size);
  // Every step consumes input or ends, so the budget only guards a regression.
  size_t budget = 4 * size + 64;
  UntypedIter untyped(content);
  while (budget-- > 0) {
    auto op = untyped.next_in_place();
    if (!op) break;
    (void)debug_string(*op);
  }
  budget = 4 * size + 64;
  TypedIter typed(content);
  while (budget-- > 0 && typed.next()) {
  }
  return 0;
}
