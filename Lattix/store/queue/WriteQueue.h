// The database's serial write queue: jobs are applied one at a time, in the
// order they were enqueued, on one worker thread; consecutive puts for the
// same owner, lane and group are merged into one batch (a batch takes whole
// jobs until it holds 100 or more items, so 99 + 50 runs as 149).
//
// Thread-safe: any thread may enqueue, and enqueue never waits for a job.
// The awaited removals return a future that the job's execution fulfils
// exactly once, after every job queued before it has run. close() and the
// destructor let every queued job run before they return: nothing accepted
// is dropped. After close() every enqueue is refused.
#pragma once

#include "Lattix/store/queue/WriteJob.h"

#include <condition_variable>
#include <deque>
#include <future>
#include <mutex>
#include <thread>

namespace lattix {

class WriteQueue {
 public:
  // Merged puts stop taking jobs once they hold this many items.
  static constexpr std::size_t mergeLimit = 100;

  explicit WriteQueue(WriteJobRunner& runner);
  ~WriteQueue();
  WriteQueue(const WriteQueue&) = delete;
  WriteQueue& operator=(const WriteQueue&) = delete;

  // Throws DatabaseClosedError once the queue is closed.
  void enqueue(WriteJob job);

  std::future<std::int64_t> removeAll(std::string ownerId, DatabaseRequest request);
  std::future<GroupRemoval> removeGroups(std::vector<std::string> groupIds, std::string ownerId, kyr::LaneID lane);

  // Blocks until no job is queued or running.
  void waitUntilIdle();
  bool isIdle() const;
  // Refuses further jobs and returns once every accepted one has run.
  // Idempotent.
  void close();

 private:
  void drain();
  void execute(WriteJob& job);

  WriteJobRunner& runner_;
  mutable std::mutex lock_;
  std::condition_variable changed_;
  std::deque<WriteJob> pending_;
  bool isProcessing_ = false;
  bool closed_ = false;
  bool stopping_ = false;
  std::thread worker_;
};

}  // namespace lattix
