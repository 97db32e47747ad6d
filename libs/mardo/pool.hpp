// The process-wide worker pool of the reader: created on first use with one
// worker per processor; loops may nest (a worker may run a loop of its own),
// and a thread waiting for a nested loop runs only that loop's work.
#pragma once

#include <cstddef>
#include <functional>

namespace tarnwick_mardo::pool {

// Runs body(begin, end) over disjoint ranges covering [0, n); returns when all are done.
// A small loop runs on the calling thread alone.
void parallel_for(std::size_t n, const std::function<void(std::size_t, std::size_t)>& body);

}  // namespace tarnwick_mardo::pool
