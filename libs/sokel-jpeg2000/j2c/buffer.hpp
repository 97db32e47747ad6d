// Float buffers of whole tiles and planes: large ones are mapped in huge pages, since a
// decode touches hundreds of megabytes once and 4 KiB page faults would dominate it.
#pragma once

#include <vector>

#include "support/big_buffer.hpp"

namespace tarnwick_jpeg2000::j2c {

using FloatBuffer = std::vector<float, support::BigAllocator<float>>;

}  // namespace tarnwick_jpeg2000::j2c
