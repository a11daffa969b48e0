// What a write meets when the store holds as many accepted-but-unfiled
// documents as its backlog allows and no room came free within the wait:
// the write is refused, nothing of it is kept, and the caller may send it
// again shortly (HTTP answers 503 with Retry-After, gRPC RESOURCE_EXHAUSTED).
#pragma once

#include <chrono>
#include <cstddef>
#include <stdexcept>
#include <string>

namespace lattix {

class WriteBacklogFullError : public std::runtime_error {
 public:
  WriteBacklogFullError(std::size_t waiting, std::size_t limit, std::chrono::seconds retryAfter)
      : std::runtime_error("The document store is busy: " + std::to_string(waiting) +
                           " document(s) are waiting to be filed (limit " + std::to_string(limit) +
                           "). Try again in " + std::to_string(retryAfter.count()) + " second(s)."),
        retryAfter_(retryAfter) {}

  // How long the caller should wait before sending the write again.
  std::chrono::seconds retryAfter() const noexcept { return retryAfter_; }

 private:
  std::chrono::seconds retryAfter_;
};

}  // namespace lattix
