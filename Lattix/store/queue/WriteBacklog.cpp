#include "Lattix/store/queue/WriteBacklog.h"

#include "Lattix/store/queue/WriteBacklogFullError.h"

#include <algorithm>

namespace lattix {

void WriteBacklog::reserve(std::size_t documents) {
  if (documents == 0) return;
  std::unique_lock guard(lock_);
  const auto hasRoom = [&] { return documents_ == 0 || documents_ + documents <= limit_; };
  if (!roomFreed_.wait_for(guard, wait_, hasRoom)) {
    const auto retryAfter = std::max<std::chrono::seconds>(
        std::chrono::seconds(1), std::chrono::ceil<std::chrono::seconds>(wait_));
    throw WriteBacklogFullError(documents_, limit_, retryAfter);
  }
  documents_ += documents;
}

void WriteBacklog::unreserve(std::size_t documents) {
  std::lock_guard guard(lock_);
  free(documents);
}

void WriteBacklog::open(std::uint64_t ticket, std::size_t documents) {
  std::lock_guard guard(lock_);
  open_[ticket] = documents;
}

void WriteBacklog::close(std::uint64_t ticket) {
  std::lock_guard guard(lock_);
  const auto found = open_.find(ticket);
  if (found == open_.end()) return;
  free(found->second);
  open_.erase(found);
}

void WriteBacklog::strand(std::uint64_t ticket) {
  std::lock_guard guard(lock_);
  const auto found = open_.find(ticket);
  if (found == open_.end()) return;
  free(found->second);
  found->second = 0;
}

std::optional<std::uint64_t> WriteBacklog::oldestOpen() const {
  std::lock_guard guard(lock_);
  if (open_.empty()) return std::nullopt;
  return open_.begin()->first;
}

std::size_t WriteBacklog::documents() const {
  std::lock_guard guard(lock_);
  return documents_;
}

void WriteBacklog::free(std::size_t documents) {
  documents_ -= std::min(documents, documents_);
  roomFreed_.notify_all();
}

}  // namespace lattix
