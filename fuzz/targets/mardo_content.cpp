// The editable model's content decode, and encoding what it decoded.
#include <cstddef>
#include <cstdint>
#include <span>

#include "mardo/content.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto content = tarnwick_mardo::Content::decode(std::span(data, size));
  if (content) (void)content->encode();
  return 0;
}
