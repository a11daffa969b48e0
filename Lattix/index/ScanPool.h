// The worker pool of the searches' parallel scans: one Asio thread pool per
// process, as wide as the machine, started on first use.
#pragma once

#include <cstddef>
#include <functional>

namespace lattix {

// Runs body(i) for every i in [0, count) on the pool and returns when all
// have finished. Bodies must not throw and must not call parallelFor.
void parallelFor(std::size_t count, const std::function<void(std::size_t)>& body);

}  // namespace lattix
