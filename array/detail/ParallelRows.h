// Spreading the rows of a kernel over the threads of torch's OpenMP pool,
// the pool every other operation of the layer runs on, so no second set of
// threads competes with it for the cores.
//
// Each thread owns a contiguous stretch of rows, the same stretch on every
// call with the same sizes, so the weights a thread read last time may still
// sit in its core's cache. The stretch is cut into a few pieces; a thread
// that has done its own goes on to the pieces of threads that have not
// reached them yet, so a thread the system holds back delays the product by
// little more than a piece. Only as many threads take part as the rows give
// work to: a small product does not wake the whole pool.
#pragma once

#include <ATen/Parallel.h>
#include <omp.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>

namespace nd::detail {

/// Calls body(begin, end) over disjoint ranges covering [0, rows), from
/// several threads at once. Ranges start at multiples of `step` (a tile of
/// rows the body handles together); each thread owns at least
/// `minRowsPerThread` rows where there are that many. Inside another
/// parallel region the calling thread does all the rows.
template <class Body>
void parallelRows(std::int64_t rows, std::int64_t step, std::int64_t minRowsPerThread, const Body& body) {
  constexpr std::int64_t piecesPerThread = 4;
  const std::int64_t wanted = rows / std::max<std::int64_t>(minRowsPerThread, 1);
  const int threads = int(std::clamp<std::int64_t>(wanted, 1, at::get_num_threads()));
  if (threads == 1 || omp_in_parallel()) {
    body(0, rows);
    return;
  }
  // The next unclaimed piece of each thread's stretch, one cache line each
  // so that owners claiming their own pieces do not disturb one another.
  struct alignas(64) NextPiece {
    std::atomic<std::int64_t> value{0};
  };
  const auto next = std::make_unique<NextPiece[]>(std::size_t(threads));
  const std::int64_t pieces = threads * piecesPerThread, steps = (rows + step - 1) / step;
  auto pieceBegin = [&](std::int64_t piece) { return std::min(rows, steps * piece / pieces * step); };
#pragma omp parallel num_threads(threads)
  {
    const int self = omp_get_thread_num();
    for (int offset = 0; offset < threads; ++offset) {
      const int owner = (self + offset) % threads;
      std::atomic<std::int64_t>& claim = next[std::size_t(owner)].value;
      if (offset > 0 && claim.load(std::memory_order_relaxed) >= piecesPerThread) continue;
      for (std::int64_t p = claim.fetch_add(1, std::memory_order_relaxed); p < piecesPerThread;
           p = claim.fetch_add(1, std::memory_order_relaxed)) {
        const std::int64_t piece = owner * piecesPerThread + p;
        const std::int64_t begin = pieceBegin(piece), end = pieceBegin(piece + 1);
        if (begin < end) body(begin, end);
      }
    }
  }
}

}  // namespace nd::detail
