#include "Quib/core/WriteQueue.h"
#include "Quib/providers/Metrics.h"
#include "Quib/providers/VendorEgress.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

namespace quib {
namespace {

// Records what the drain runs; the first put can be held open so that later
// jobs pile up behind it.
class RecordingRunner : public WriteQueue::Runner {
 public:
  struct Run {
    std::string kind;
    std::string ownerId;
    std::size_t items = 0;
    std::int64_t depthAtStart = 0;
    std::optional<std::string> refusal;
  };

  explicit RecordingRunner(Metrics& metrics) : metrics_(metrics) {}

  void holdFirstPut() { held_ = true; }
  void waitUntilHeld() {
    std::unique_lock guard(lock_);
    changed_.wait(guard, [this] { return holding_; });
  }
  void release() {
    std::lock_guard guard(lock_);
    held_ = false;
    changed_.notify_all();
  }

  void putBatch(const std::vector<BatchPutItem>& items, const QuibRequest& request) override {
    record({"put", request.ownerId, items.size(), metrics_.gauge(WriteQueue::kDepthGauge), VendorEgress::refusal()});
    std::unique_lock guard(lock_);
    holding_ = true;
    changed_.notify_all();
    changed_.wait(guard, [this] { return !held_; });
  }

  std::int64_t removeAllNow(const std::string& ownerId, const QuibRequest&) override {
    record({"removeAll", ownerId, 0, metrics_.gauge(WriteQueue::kDepthGauge), VendorEgress::refusal()});
    return 0;
  }

  std::vector<Run> runs() const {
    std::lock_guard guard(lock_);
    return runs_;
  }

 private:
  void record(Run run) {
    std::lock_guard guard(lock_);
    runs_.push_back(std::move(run));
  }

  Metrics& metrics_;
  mutable std::mutex lock_;
  std::condition_variable changed_;
  bool held_ = false;
  bool holding_ = false;
  std::vector<Run> runs_;
};

std::vector<BatchPutItem> items(std::size_t count) {
  std::vector<BatchPutItem> made(count);
  for (std::size_t i = 0; i < count; ++i) made[i].id = "doc-" + std::to_string(i);
  return made;
}

QuibRequest scope(std::string owner, std::optional<std::string> group = "g", std::optional<std::string> app = "notes",
                  std::optional<std::vector<std::string>> nodes = std::nullopt) {
  QuibRequest request;
  request.ownerId = std::move(owner);
  if (group) request.group = Group{*group, "label", request.ownerId, {}, std::nullopt, std::nullopt, std::nullopt};
  if (app) request.callerApp = kyr::KyrApp::fromRawValue(*app);
  request.lattixIds = std::move(nodes);
  return request;
}

struct Fixture {
  Metrics metrics;
  RecordingRunner runner{metrics};
};

TEST(WriteQueue, OnePutOnAnIdleQueueRunsAndLeavesTheGaugeAtZero) {
  Fixture f;
  {
    WriteQueue queue(f.runner, f.metrics);
    VendorEgress::Binding onDevice(std::string("on-device turn"));
    queue.enqueuePut(items(1), scope("a"));
  }
  auto runs = f.runner.runs();
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].depthAtStart, 0);
  EXPECT_EQ(runs[0].refusal, std::nullopt) << "background writes carry no egress refusal";
  EXPECT_EQ(f.metrics.gauge(WriteQueue::kDepthGauge), 0);
}

TEST(WriteQueue, MergesOnlyNeighboursOfOneOwnerGroupAppAndNodeList) {
  Fixture f;
  f.runner.holdFirstPut();
  {
    WriteQueue queue(f.runner, f.metrics);
    queue.enqueuePut(items(1), scope("first"));
    f.runner.waitUntilHeld();
    queue.enqueuePut(items(60), scope("a"));
    queue.enqueuePut(items(50), scope("a"));
    queue.enqueuePut(items(10), scope("a"));  // the batch already holds 110
    queue.enqueuePut(items(1), scope("b"));
    queue.enqueuePut(items(1), scope("a"));
    queue.enqueuePut(items(1), scope("a", "g", std::nullopt));  // another app
    queue.enqueuePut(items(1), scope("a", std::nullopt, std::nullopt));
    queue.enqueuePut(items(1), scope("a", std::nullopt, std::nullopt, std::vector<std::string>{"N1"}));
    queue.enqueuePut(items(1), scope("a", std::nullopt, std::nullopt, std::vector<std::string>{"N1"}));
    EXPECT_EQ(f.metrics.gauge(WriteQueue::kDepthGauge), 9);
    f.runner.release();
  }
  std::vector<std::pair<std::string, std::size_t>> batches;
  for (const auto& run : f.runner.runs()) batches.emplace_back(run.ownerId, run.items);
  EXPECT_EQ(batches, (std::vector<std::pair<std::string, std::size_t>>{
                         {"first", 1}, {"a", 110}, {"a", 10}, {"b", 1}, {"a", 1}, {"a", 1}, {"a", 1}, {"a", 2}}));
  EXPECT_EQ(f.metrics.gauge(WriteQueue::kDepthGauge), 0);
}

TEST(WriteQueue, RemovalsWaitForEarlierJobsAndLaterJobsWaitForThem) {
  Fixture f;
  f.runner.holdFirstPut();
  WriteQueue queue(f.runner, f.metrics);
  queue.enqueuePut(items(2), scope("a"));
  f.runner.waitUntilHeld();
  auto removed = queue.enqueueRemoveAll("a", scope("a"));
  queue.enqueuePut(items(3), scope("a"));
  EXPECT_EQ(removed.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
  f.runner.release();
  EXPECT_EQ(removed.get(), 0);
  queue.drainAndStop();

  std::vector<std::string> order;
  for (const auto& run : f.runner.runs()) order.push_back(run.kind + ":" + std::to_string(run.items));
  EXPECT_EQ(order, (std::vector<std::string>{"put:2", "removeAll:0", "put:3"}));

  // A stopped queue takes nothing more; a removal offered then never runs.
  auto late = queue.enqueueRemoveAll("a", scope("a"));
  EXPECT_THROW(late.get(), std::future_error);
  EXPECT_EQ(f.runner.runs().size(), 3u);
}

}  // namespace
}  // namespace quib
