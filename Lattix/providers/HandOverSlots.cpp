#include "Lattix/providers/HandOverSlots.h"

#include <algorithm>

namespace lattix {

HandOverSlots::HandOverSlots(std::size_t capacity, std::optional<std::size_t> bulkCapacity)
    : capacity_(std::max<std::size_t>(capacity, 1)), bulkCapacity_(bulkCapacity) {}

bool HandOverSlots::acquire(Line line) {
  std::unique_lock lock(mutex_);
  if (active_ < capacity_) {
    ++active_;
    return true;
  }
  auto& waiters = line == Line::priority ? priorityWaiters_ : bulkWaiters_;
  if (line == Line::bulk && bulkCapacity_ && bulkWaiters_.size() >= *bulkCapacity_) return false;
  auto waiter = std::make_shared<Waiter>();
  waiters.push_back(waiter);
  waiter->wake.wait(lock, [&] { return waiter->resumed; });
  return true;
}

void HandOverSlots::release() {
  std::lock_guard lock(mutex_);
  for (auto* waiters : {&priorityWaiters_, &bulkWaiters_}) {
    if (waiters->empty()) continue;
    auto next = std::move(waiters->front());
    waiters->pop_front();
    next->resumed = true;
    next->wake.notify_one();
    return;
  }
  --active_;
}

HandOverSlots::Load HandOverSlots::load() const {
  std::lock_guard lock(mutex_);
  return {active_, priorityWaiters_.size(), bulkWaiters_.size()};
}

}  // namespace lattix
