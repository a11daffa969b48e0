#include "Lattix/providers/enrichment/CodeRelationQueue.h"

#include "Lattix/logging/ServiceLogging.h"

#include <spdlog/spdlog.h>

#include <algorithm>

namespace lattix {
namespace {

std::shared_ptr<spdlog::logger> relationsLogger() {
  auto logger = serviceLogger("lattix-relations");
  logger->set_level(spdlog::level::info);
  return logger;
}

}  // namespace

CodeRelationQueue::CodeRelationQueue(Relate relate, std::int64_t capacity, Accepts accepts)
    : CodeRelationQueue(std::move(relate), capacity, std::move(accepts), relationsLogger()) {}

CodeRelationQueue::CodeRelationQueue(Relate relate, std::int64_t capacity, Accepts accepts,
                                     std::shared_ptr<spdlog::logger> logger)
    : relate_(std::move(relate)),
      accepts_(std::move(accepts)),
      capacity_(static_cast<std::size_t>(std::max<std::int64_t>(capacity, 1))),
      logger_(std::move(logger)) {}

CodeRelationQueue::~CodeRelationQueue() {
  if (worker_.joinable()) {
    worker_.request_stop();
    worker_.join();
  }
}

void CodeRelationQueue::enqueue(const std::vector<BatchPutItem>& items, const DatabaseRequest& request) {
  std::vector<const BatchPutItem*> code;
  for (const auto& item : items) {
    if (item.mediaType == MediaType::code) code.push_back(&item);
  }
  if (code.empty() || !accepts_()) return;

  std::lock_guard lock(mutex_);
  for (const auto* item : code) {
    auto [entry, isNew] = waiting_.insert_or_assign(item->id, Reading{*item, request});
    if (isNew) order_.push_back(item->id);
  }
  trimToCapacityLocked();
  startWorkerLocked();
}

void CodeRelationQueue::trimToCapacityLocked() {
  if (waiting_.size() <= capacity_) return;
  auto excess = waiting_.size() - capacity_;
  std::size_t removed = 0;
  while (removed < excess && head_ < order_.size()) {
    if (waiting_.erase(order_[head_++]) > 0) ++removed;
  }
  dropped_ += static_cast<std::int64_t>(removed);
  compactLocked();
  logger_->warn("Code relations: {} waiting reading(s) dropped, the line holds {}", removed, capacity_);
}

std::optional<CodeRelationQueue::Reading> CodeRelationQueue::nextLocked() {
  while (head_ < order_.size()) {
    auto found = waiting_.find(order_[head_++]);
    if (found == waiting_.end()) continue;
    auto reading = std::move(found->second);
    waiting_.erase(found);
    compactLocked();
    return reading;
  }
  order_.clear();
  head_ = 0;
  return std::nullopt;
}

void CodeRelationQueue::compactLocked() {
  if (head_ > 1024 && order_.size() < 2 * head_) {
    order_.erase(order_.begin(), order_.begin() + static_cast<std::ptrdiff_t>(head_));
    head_ = 0;
  }
}

void CodeRelationQueue::startWorkerLocked() {
  if (draining_) return;
  // A worker that found nothing has left drain(); joining it is immediate.
  if (worker_.joinable()) worker_.join();
  draining_ = true;
  worker_ = std::jthread([this](std::stop_token stop) { drain(stop); });
}

void CodeRelationQueue::drain(std::stop_token stop) {
  while (!stop.stop_requested()) {
    std::optional<Reading> reading;
    {
      std::lock_guard lock(mutex_);
      reading = nextLocked();
      if (!reading) {
        draining_ = false;
        return;
      }
    }
    relate_(reading->item, reading->request);
    std::lock_guard lock(mutex_);
    ++read_;
  }
  std::lock_guard lock(mutex_);
  draining_ = false;
}

std::int64_t CodeRelationQueue::clear() {
  std::lock_guard lock(mutex_);
  auto count = static_cast<std::int64_t>(waiting_.size());
  waiting_.clear();
  order_.clear();
  head_ = 0;
  return count;
}

std::int64_t CodeRelationQueue::pending() const {
  std::lock_guard lock(mutex_);
  return static_cast<std::int64_t>(waiting_.size());
}

std::int64_t CodeRelationQueue::read() const {
  std::lock_guard lock(mutex_);
  return read_;
}

std::int64_t CodeRelationQueue::dropped() const {
  std::lock_guard lock(mutex_);
  return dropped_;
}

}  // namespace lattix
