// Request and response metadata, and the options of one client call.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tunk::wire {

// Call metadata as (key, value) pairs in the order they were added or
// received. Keys are lower-case ASCII; binary values use keys ending in "-bin".
using Metadata = std::vector<std::pair<std::string, std::string>>;

// Options of one client call. The defaults are the runtime's: no deadline.
struct CallOptions {
  // The call fails with DEADLINE_EXCEEDED when it has not ended by then.
  std::optional<std::chrono::system_clock::time_point> deadline;

  // Options whose deadline lies `timeout` from now.
  static CallOptions withTimeout(std::chrono::milliseconds timeout) {
    return CallOptions{std::chrono::system_clock::now() + timeout};
  }
};

}  // namespace tunk::wire
