// What a write to the document store meets once the store has shut down:
// the service is stopping, what is on disk is final, and the write is not
// applied.
#pragma once

#include <stdexcept>

namespace lattix {

class DatabaseClosedError : public std::runtime_error {
 public:
  DatabaseClosedError() : std::runtime_error("The document store has shut down and accepts no more writes.") {}
};

}  // namespace lattix
