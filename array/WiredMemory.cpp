#include "array/WiredMemory.h"

#include <algorithm>
#include <string>

namespace nd {

WiredMemoryManager& WiredMemoryManager::shared() {
  static WiredMemoryManager manager;
  return manager;
}

void WiredMemoryManager::setBaseline(std::int64_t bytes) {
  {
    std::lock_guard guard(lock_);
    baseline_ = bytes;
    recomputeLimit();
  }
  // A lower baseline may admit a waiting ticket.
  released_.notify_all();
}

std::int64_t WiredMemoryManager::baseline() const {
  std::lock_guard guard(lock_);
  return baseline_;
}

std::optional<std::int64_t> WiredMemoryManager::currentLimit() const {
  std::lock_guard guard(lock_);
  return limit_;
}

std::size_t WiredMemoryManager::activeTicketCount() const {
  std::lock_guard guard(lock_);
  return active_.size();
}

std::vector<std::int64_t> WiredMemoryManager::activeSizes(const WiredMemoryPolicy& policy) const {
  std::vector<std::int64_t> sizes;
  for (const Active& ticket : active_)
    if (ticket.policy == policy) sizes.push_back(ticket.size);
  return sizes;
}

void WiredMemoryManager::recomputeLimit() {
  limit_.reset();
  for (const Active& ticket : active_) {
    const std::int64_t asked = ticket.policy.limit(baseline_, activeSizes(ticket.policy));
    limit_ = limit_ ? std::max(*limit_, asked) : asked;
  }
}

WiredMemoryManager::Admission WiredMemoryManager::admit(std::int64_t size, const WiredMemoryPolicy& policy) {
  std::unique_lock guard(lock_);
  for (;;) {
    const std::vector<std::int64_t> sizes = activeSizes(policy);
    if (policy.canAdmit(baseline_, sizes, size)) break;
    if (sizes.empty()) {
      throw WiredMemoryError("A wired-memory ticket of " + std::to_string(size) +
                             " bytes exceeds what its policy can ever admit.");
    }
    released_.wait(guard);
  }
  const std::uint64_t id = nextId_++;
  active_.push_back({id, size, policy});
  recomputeLimit();
  return Admission(this, id);
}

void WiredMemoryManager::release(std::uint64_t id) {
  {
    std::lock_guard guard(lock_);
    std::erase_if(active_, [id](const Active& ticket) { return ticket.id == id; });
    recomputeLimit();
  }
  released_.notify_all();
}

WiredMemoryTicket::WiredMemoryTicket(std::int64_t size, WiredMemoryPolicy policy, WiredMemoryManager& manager)
    : size_(std::max<std::int64_t>(0, size)), policy_(std::move(policy)), manager_(&manager) {}

}  // namespace nd
