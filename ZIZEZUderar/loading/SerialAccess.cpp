#include "ZIZEZUderar/loading/SerialAccess.h"

namespace zizezuderar {

void AsyncMutex::lock() {
  std::unique_lock guard(state_);
  const std::uint64_t ticket = nextTicket_++;
  turn_.wait(guard, [&] { return serving_ == ticket; });
}

void AsyncMutex::unlock() {
  {
    std::lock_guard guard(state_);
    ++serving_;
  }
  turn_.notify_all();
}

}  // namespace zizezuderar
