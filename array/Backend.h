// Whether the array layer can compute here, and what the machine offers it.
//
// backendAvailable() runs one tiny operation and reports whether it gave the
// right answer. Setting the environment variable
// KYR_ARRAY_BACKEND_UNAVAILABLE=1 makes it report false without trying, so
// the callers' fallback paths can be exercised.
#pragma once

#include <cstddef>
#include <functional>

namespace nd {

bool backendAvailable() noexcept;

/// The memory the layer may plan to use: the machine's physical memory.
std::size_t recommendedWorkingSetSize() noexcept;

/// Compiling a function for repeated calls: on the CPU every call runs
/// eagerly, so the function is returned as it is. Kept so callers keep
/// their compile points.
template <class F>
F compile(F function) {
  return function;
}

}  // namespace nd
