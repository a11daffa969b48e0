// The inner loop of a partition index's scan: the distance of stored code
// rows to a query, summed from the query's distance table.
#pragma once

#include "Lattix/index/PartitionQuantizer.h"

#include <cstddef>
#include <cstdint>

namespace lattix::detail {

// For each of `Rows` consecutive code rows (table.rows codes each, row after
// row from `codes`), out[r] = the sum over positions m, in increasing m, of
// table[m][code[m]]. The positions are added in the same order as a lone
// running sum would add them, so the result does not depend on `Rows`: the
// rows only share the loop, which lets their additions overlap.
// REQUIRES: every code is below table.stride.
template <std::size_t Rows>
inline void sumCodeRows(const DistanceTable& table, const std::uint16_t* codes, float* out) noexcept {
  const std::size_t m = table.rows;
  const std::size_t stride = table.stride;
  const float* values = table.values.data();
  // Unrolled so that the running sums live in registers.
  float sums[Rows] = {};
  for (std::size_t position = 0; position < m; ++position) {
    const float* row = values + position * stride;
#pragma GCC unroll 16
    for (std::size_t r = 0; r < Rows; ++r) sums[r] += row[codes[r * m + position]];
  }
#pragma GCC unroll 16
  for (std::size_t r = 0; r < Rows; ++r) out[r] = sums[r];
}

}  // namespace lattix::detail
