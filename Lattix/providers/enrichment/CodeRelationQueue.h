// The line of stored code documents waiting for code-relation enrichment.
//
// Code items filed by the service are queued here, one reading per
// document id (a later filing of the same id replaces the waiting one and
// keeps its place), at most `capacity` waiting: beyond that the oldest are
// dropped with a warning. One worker thread hands the readings, oldest
// first, to the document store's relate operation, one at a time. Items are
// taken in only while `accepts` answers true (the service ties it to the
// graph-extraction switch); readings already waiting are still handed on.
// Nothing here survives a restart.
//
// Thread-safety: every member may be called from any thread. The worker
// runs only while readings wait; destroying the queue lets the running
// reading finish and drops the rest.
#pragma once

#include "Lattix/records/BatchPutItem.h"
#include "Lattix/records/DatabaseRequest.h"

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace spdlog {
class logger;
}

namespace lattix {

class CodeRelationQueue {
 public:
  // Runs one reading: the document store's relate operation with the
  // service's extractor and embedder, which files what it finds. Never
  // throws.
  using Relate = std::function<void(const BatchPutItem& item, const DatabaseRequest& request)>;
  // Whether new items may be taken in now.
  using Accepts = std::function<bool()>;

  // A queue of at most `capacity` waiting readings (raised to 1), logging to
  // its own "lattix-relations" logger at info level.
  CodeRelationQueue(Relate relate, std::int64_t capacity, Accepts accepts);
  // The same, logging to `logger`.
  CodeRelationQueue(Relate relate, std::int64_t capacity, Accepts accepts, std::shared_ptr<spdlog::logger> logger);
  ~CodeRelationQueue();
  CodeRelationQueue(const CodeRelationQueue&) = delete;
  CodeRelationQueue& operator=(const CodeRelationQueue&) = delete;

  // Queues the code items among `items` for `request`; other media types
  // are passed over, and nothing is taken (nor `accepts` asked) without a
  // code item.
  void enqueue(const std::vector<BatchPutItem>& items, const DatabaseRequest& request);
  // Lets every waiting reading go; returns how many there were. The reading
  // in progress and the counters are left alone.
  std::int64_t clear();

  std::int64_t pending() const;
  // Readings handed to the document store.
  std::int64_t read() const;
  // Readings dropped for capacity.
  std::int64_t dropped() const;

 private:
  struct Reading {
    BatchPutItem item;
    DatabaseRequest request;
  };

  void trimToCapacityLocked();
  std::optional<Reading> nextLocked();
  void compactLocked();
  void startWorkerLocked();
  void drain(std::stop_token stop);

  const Relate relate_;
  const Accepts accepts_;
  const std::size_t capacity_;
  const std::shared_ptr<spdlog::logger> logger_;

  mutable std::mutex mutex_;
  std::vector<std::string> order_;  // ids in the order they first came
  std::size_t head_ = 0;            // index in order_ of the next id to look at
  std::map<std::string, Reading> waiting_;
  bool draining_ = false;
  std::int64_t read_ = 0;
  std::int64_t dropped_ = 0;
  std::jthread worker_;  // last member: stopped and joined first
};

}  // namespace lattix
