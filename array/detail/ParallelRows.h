// Spreading the rows of a kernel over the threads of torch's OpenMP pool,
// the pool every other operation of the layer runs on, so no second set of
// threads competes with it for the cores.
//
// Each thread takes one contiguous stretch of rows, the same stretch on
// every call with the same sizes, so the weights a thread read last time may
// still sit in its core's cache. Only as many threads take part as the rows
// give work to: a small product does not wake the whole pool.
#pragma once

#include <ATen/Parallel.h>
#include <omp.h>

#include <algorithm>
#include <cstdint>

namespace nd::detail {

/// Calls body(begin, end) over disjoint ranges covering [0, rows), from
/// several threads at once. Ranges start at multiples of `step` (a tile of
/// rows the body handles together) and hold at least `minRowsPerThread`
/// rows where there are that many. Inside another parallel region the
/// calling thread does all the rows.
template <class Body>
void parallelRows(std::int64_t rows, std::int64_t step, std::int64_t minRowsPerThread, const Body& body) {
  const std::int64_t wanted = rows / std::max<std::int64_t>(minRowsPerThread, 1);
  const int threads = int(std::clamp<std::int64_t>(wanted, 1, at::get_num_threads()));
  if (threads == 1 || omp_in_parallel()) {
    body(0, rows);
    return;
  }
  const std::int64_t steps = (rows + step - 1) / step;
#pragma omp parallel num_threads(threads)
  {
    const std::int64_t team = omp_get_num_threads(), self = omp_get_thread_num();
    const std::int64_t begin = std::min(rows, steps * self / team * step);
    const std::int64_t end = std::min(rows, steps * (self + 1) / team * step);
    if (begin < end) body(begin, end);
  }
}

}  // namespace nd::detail
