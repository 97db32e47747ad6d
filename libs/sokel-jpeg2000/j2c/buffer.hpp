// Float buffers of whole tiles and planes, mapped in huge pages from a megabyte up: a
// decode touches hundreds of megabytes once, 4 KiB page faults would dominate it, and
// large blocks freed into the heap would move the host's allocator thresholds.
#pragma once

#include <vector>

#include "support/big_buffer.hpp"

namespace tarnwick_jpeg2000::j2c {

using FloatBuffer = std::vector<float, support::BigAllocator<float>>;

}  // namespace tarnwick_jpeg2000::j2c
