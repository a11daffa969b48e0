// The background write queue of the service core: index writes and
// owner-wide removals do not run inside the request that asks for them but
// are queued and carried out one at a time, in queue order, by a single
// drain thread that exists only while the queue has work.
//
// Consecutive put jobs are merged into one batch while they share the owner,
// the group id (or both have none), the calling app (or both have none) and
// the requested memory-node ids (or both name none), and while the batch
// holds at most 99 items before the next job is added; a job that differs
// ends the merge, so jobs never run out of order. Keying on the node ids
// keeps a later job's documents off a node its caller did not choose.
//
// The gauge "quib.index.queue_depth" always shows the number of queued jobs.
// The runner's operations handle and log their own failures; a job is taken
// off the queue before it runs and never retried. The drain thread carries
// no vendor-egress refusal, so background writes queued by an on-device turn
// are never refused for it.
//
// Thread-safe. Destroying the queue (or drainAndStop) runs every job already
// queued before it returns; jobs offered after that are refused. The runner
// and the metrics must outlive the queue.
#pragma once

#include "Quib/core/BatchPutItem.h"
#include "Quib/core/QuibRequest.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace quib {

class Metrics;

class WriteQueue {
 public:
  // What the drain runs for each job.
  class Runner {
   public:
    virtual ~Runner() = default;
    virtual void putBatch(const std::vector<BatchPutItem>& items, const QuibRequest& request) = 0;
    // Removes every document of the owner; returns the count to hand back.
    virtual std::int64_t removeAllNow(const std::string& ownerId, const QuibRequest& request) = 0;
  };

  static constexpr const char* kDepthGauge = "quib.index.queue_depth";

  WriteQueue(Runner& runner, Metrics& metrics) : runner_(runner), metrics_(metrics) {}
  WriteQueue(const WriteQueue&) = delete;
  WriteQueue& operator=(const WriteQueue&) = delete;
  ~WriteQueue();

  // Queues a put job and returns at once; false (nothing queued) once the
  // queue has stopped.
  bool enqueuePut(std::vector<BatchPutItem> items, QuibRequest request);

  // Queues an owner-wide removal behind every job queued before it; the
  // future receives the runner's count once it has run (a broken promise
  // when the queue was already stopped).
  std::future<std::int64_t> enqueueRemoveAll(std::string ownerId, QuibRequest request);

  // Runs every queued job, then refuses new ones. Idempotent.
  void drainAndStop();

  std::size_t depth() const;

 private:
  struct Job {
    enum class Kind { put, removeAll } kind;
    std::vector<BatchPutItem> items;
    QuibRequest request;
    std::string ownerId;
    std::shared_ptr<std::promise<std::int64_t>> done;
  };

  bool enqueue(Job job);
  void drain();
  // Takes the next job (merged with the put jobs that may join it) off the
  // queue. Requires the lock and a non-empty queue.
  Job takeNext();
  void publishDepth();

  Runner& runner_;
  Metrics& metrics_;

  mutable std::mutex lock_;
  std::condition_variable idle_;
  std::deque<Job> pending_;
  bool isProcessing_ = false;
  bool stopped_ = false;
  std::thread drainer_;
};

}  // namespace quib
