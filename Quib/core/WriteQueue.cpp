#include "Quib/core/WriteQueue.h"

#include "Quib/providers/Metrics.h"

namespace quib {
namespace {

constexpr std::size_t kMergeLimit = 100;

bool mergeable(const QuibRequest& first, const QuibRequest& next) {
  const bool sameGroup = (!first.group && !next.group) ||
                         (first.group && next.group && first.group->id == next.group->id);
  return first.ownerId == next.ownerId && sameGroup && first.callerApp == next.callerApp &&
         first.lattixIds == next.lattixIds;
}

}  // namespace

WriteQueue::~WriteQueue() { drainAndStop(); }

bool WriteQueue::enqueuePut(std::vector<BatchPutItem> items, QuibRequest request) {
  return enqueue({Job::Kind::put, std::move(items), std::move(request), {}, nullptr});
}

std::future<std::int64_t> WriteQueue::enqueueRemoveAll(std::string ownerId, QuibRequest request) {
  auto done = std::make_shared<std::promise<std::int64_t>>();
  auto result = done->get_future();
  enqueue({Job::Kind::removeAll, {}, std::move(request), std::move(ownerId), std::move(done)});
  return result;
}

bool WriteQueue::enqueue(Job job) {
  std::lock_guard guard(lock_);
  if (stopped_) return false;  // a removal's promise breaks with the refused job
  pending_.push_back(std::move(job));
  publishDepth();
  if (isProcessing_) return true;
  isProcessing_ = true;
  // The previous drain thread has already cleared isProcessing_ and only
  // returns; joining it here is immediate.
  if (drainer_.joinable()) drainer_.join();
  drainer_ = std::thread([this] { drain(); });
  return true;
}

void WriteQueue::drain() {
  std::unique_lock guard(lock_);
  for (;;) {
    if (pending_.empty()) {
      publishDepth();
      isProcessing_ = false;
      idle_.notify_all();
      return;
    }
    Job job = takeNext();
    publishDepth();
    guard.unlock();
    if (job.kind == Job::Kind::removeAll) {
      try {
        job.done->set_value(runner_.removeAllNow(job.ownerId, job.request));
      } catch (...) {
        job.done->set_exception(std::current_exception());
      }
    } else {
      try {
        runner_.putBatch(job.items, job.request);
      } catch (...) {
        // The runner logs its own failures; the queue goes on.
      }
    }
    guard.lock();
  }
}

WriteQueue::Job WriteQueue::takeNext() {
  Job first = std::move(pending_.front());
  pending_.pop_front();
  if (first.kind != Job::Kind::put) return first;
  while (!pending_.empty() && first.items.size() < kMergeLimit) {
    Job& next = pending_.front();
    if (next.kind != Job::Kind::put || !mergeable(first.request, next.request)) break;
    first.items.insert(first.items.end(), std::make_move_iterator(next.items.begin()),
                       std::make_move_iterator(next.items.end()));
    pending_.pop_front();
  }
  return first;
}

void WriteQueue::drainAndStop() {
  std::unique_lock guard(lock_);
  stopped_ = true;
  idle_.wait(guard, [this] { return !isProcessing_; });
  if (drainer_.joinable()) drainer_.join();
}

std::size_t WriteQueue::depth() const {
  std::lock_guard guard(lock_);
  return pending_.size();
}

void WriteQueue::publishDepth() { metrics_.setGauge(kDepthGauge, static_cast<std::int64_t>(pending_.size())); }

}  // namespace quib
