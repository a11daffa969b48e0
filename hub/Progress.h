// How far a long operation (a download) has come, in units of work that the
// operation chooses (bytes of files for the hub client).
#pragma once

#include <cstdint>
#include <functional>

namespace hub {

struct Progress {
  std::int64_t totalUnitCount = 0;
  std::int64_t completedUnitCount = 0;

  // completed / total, or 0 while the total is unknown (0).
  double fractionCompleted() const noexcept {
    return totalUnitCount > 0 ? static_cast<double>(completedUnitCount) / static_cast<double>(totalUnitCount) : 0.0;
  }
};

// Receives progress reports; may be called from any thread.
using ProgressHandler = std::function<void(const Progress&)>;

}  // namespace hub
