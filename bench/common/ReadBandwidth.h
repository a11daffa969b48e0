// The machine's read bandwidth as the benchmarks measure it: every thread
// of the array layer's OpenMP pool sums its share of a buffer several times
// the last-level cache, best of five runs. Header-only; include it from one
// benchmark program at a time (it uses OpenMP).
#pragma once

#include <omp.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace bench {

inline std::size_t lastLevelCache() {
  const long l3 = ::sysconf(_SC_LEVEL3_CACHE_SIZE);
  return l3 > 0 ? std::size_t(l3) : std::size_t(64) << 20;
}

/// Bytes per second that the pool's threads read from memory together.
inline double readBandwidth(std::size_t bytes) {
  using Clock = std::chrono::steady_clock;
  std::vector<std::uint64_t> buffer(bytes / sizeof(std::uint64_t));
#pragma omp parallel for schedule(static)
  for (std::size_t i = 0; i < buffer.size(); ++i) buffer[i] = i;
  double best = 1e30;
  std::uint64_t sink = 0;
  for (int run = 0; run < 5; ++run) {
    const auto start = Clock::now();
    std::uint64_t total = 0;
#pragma omp parallel for schedule(static) reduction(+ : total)
    for (std::size_t i = 0; i < buffer.size(); ++i) total += buffer[i];
    best = std::min(best, std::chrono::duration<double>(Clock::now() - start).count());
    sink += total;
  }
  if (sink == 42) std::puts("");  // keeps the sums
  return double(buffer.size() * sizeof(std::uint64_t)) / best;
}

}  // namespace bench
