#include "Lattix/store/queue/WriteQueue.h"

#include "Lattix/store/queue/DatabaseClosedError.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace lattix {
namespace {

using namespace std::chrono_literals;

// Records every call the queue makes; a put whose first item is "hold" blocks
// until the test releases it, so the test can queue jobs behind it.
class RecordingRunner : public WriteJobRunner {
 public:
  struct Call {
    std::string kind;
    std::vector<std::string> ids;
    std::optional<std::string> requestID;
  };

  void putBatch(std::vector<BatchPutItem> items, const DatabaseRequest& request) override {
    enter();
    std::vector<std::string> ids;
    for (const auto& item : items) ids.push_back(item.id);
    if (!ids.empty() && ids.front() == "hold") {
      std::unique_lock lock(mutex_);
      holding_ = true;
      changed_.notify_all();
      changed_.wait(lock, [&] { return released_; });
    }
    record({"put", ids, request.requestID});
    leave();
  }
  void removeBatch(const std::vector<OwnedDocument>& pairs, const kyr::LaneID&) override {
    enter();
    std::vector<std::string> ids;
    for (const auto& pair : pairs) ids.push_back(pair.documentId);
    record({"removeBatch", ids, std::nullopt});
    leave();
  }
  std::int64_t removeAll(const std::string& ownerId, const DatabaseRequest&) override {
    enter();
    record({"removeAll", {ownerId}, std::nullopt});
    leave();
    return 5;
  }
  GroupRemoval removeGroups(const std::vector<std::string>& groupIds, const std::string&,
                            const kyr::LaneID&) override {
    enter();
    record({"removeGroups", groupIds, std::nullopt});
    leave();
    return {groupIds, {"d"}, {"d"}};
  }
  void reapplyGraph(const std::string& documentId, const GraphPayload&, const DatabaseRequest&) override {
    enter();
    record({"reapply", {documentId}, std::nullopt});
    leave();
  }

  void waitUntilHolding() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return holding_; });
  }
  void release() {
    std::lock_guard lock(mutex_);
    released_ = true;
    changed_.notify_all();
  }
  std::vector<Call> calls() {
    std::lock_guard lock(mutex_);
    return calls_;
  }
  int mostAtOnce() const { return mostAtOnce_; }

 private:
  void enter() {
    const int now = ++running_;
    int seen = mostAtOnce_;
    while (now > seen && !mostAtOnce_.compare_exchange_weak(seen, now)) {
    }
  }
  void leave() { --running_; }
  void record(Call call) {
    std::lock_guard lock(mutex_);
    calls_.push_back(std::move(call));
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  bool holding_ = false;
  bool released_ = false;
  std::vector<Call> calls_;
  std::atomic<int> running_{0};
  std::atomic<int> mostAtOnce_{0};
};

std::vector<BatchPutItem> items(const std::string& prefix, int count) {
  std::vector<BatchPutItem> made(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) made[static_cast<std::size_t>(i)].id = prefix + std::to_string(i);
  return made;
}

DatabaseRequest request(const std::string& requestID, std::optional<std::string> groupId = std::nullopt) {
  auto made = DatabaseRequest::forOwner("owner", kyr::LaneID("lane"));
  made.requestID = requestID;
  if (groupId) made.group = Group{*groupId, "label", "owner", {}, std::nullopt, std::nullopt, std::nullopt};
  return made;
}

TEST(StoreWriteQueue, MergesConsecutivePutsForOneTargetOnly) {
  RecordingRunner runner;
  {
    WriteQueue queue(runner);
    std::vector<BatchPutItem> hold(1);
    hold[0].id = "hold";
    queue.enqueue(write_job::Put{hold, request("r0")});
    runner.waitUntilHolding();
    queue.enqueue(write_job::Put{items("a", 2), request("r1", "g")});
    queue.enqueue(write_job::Put{items("b", 1), request("r2", "g")});
    queue.enqueue(write_job::Put{items("c", 1), request("r3", "other")});
    queue.enqueue(write_job::Put{items("d", 1), request("r4", "g")});
    queue.enqueue(write_job::RemoveBatch{{}, kyr::LaneID("lane")});
    queue.enqueue(write_job::Put{items("e", 99), request("r5")});
    queue.enqueue(write_job::Put{items("f", 50), request("r6")});
    queue.enqueue(write_job::Put{items("g", 100), request("r7")});
    queue.enqueue(write_job::Put{items("h", 1), request("r8")});
    runner.release();
    queue.waitUntilIdle();
  }
  const auto calls = runner.calls();
  std::vector<std::pair<std::size_t, std::optional<std::string>>> batches;
  for (const auto& call : calls) {
    ASSERT_EQ(call.kind, "put");  // the empty removal reaches no one
    batches.emplace_back(call.ids.size(), call.requestID);
  }
  const std::vector<std::pair<std::size_t, std::optional<std::string>>> expected = {
      {1, "r0"}, {3, "r1"}, {1, "r3"}, {1, "r4"}, {149, "r5"}, {100, "r7"}, {1, "r8"}};
  EXPECT_EQ(batches, expected);
  EXPECT_EQ(calls[1].ids, (std::vector<std::string>{"a0", "a1", "b0"}));
}

TEST(StoreWriteQueue, RunsJobsOneAtATimeInArrivalOrderAndResumesEveryWaiter) {
  RecordingRunner runner;
  constexpr int threads = 8;
  constexpr int perThread = 50;
  std::vector<std::future<std::int64_t>> counts;
  std::mutex countsLock;
  {
    WriteQueue queue(runner);
    std::vector<std::thread> writers;
    for (int t = 0; t < threads; ++t) {
      writers.emplace_back([&, t] {
        for (int i = 0; i < perThread; ++i) {
          const auto id = std::to_string(t) + ":" + std::to_string(i);
          if (i % 10 == 9) {
            auto future = queue.removeAll(id, request("x"));
            std::lock_guard lock(countsLock);
            counts.push_back(std::move(future));
          } else {
            queue.enqueue(write_job::ReapplyGraph{id, {}, request("x")});
          }
        }
      });
    }
    for (auto& writer : writers) writer.join();
    auto groups = queue.removeGroups({"g1", "g2"}, "owner", kyr::LaneID("lane"));
    EXPECT_EQ(groups.get(), (GroupRemoval{{"g1", "g2"}, {"d"}, {"d"}}));
    // The awaited removal ran after every job queued before it.
    EXPECT_EQ(runner.calls().size(), static_cast<std::size_t>(threads * perThread + 1));
  }
  for (auto& count : counts) EXPECT_EQ(count.get(), 5);
  EXPECT_EQ(runner.mostAtOnce(), 1);

  std::map<std::string, int> lastSeen;
  for (const auto& call : runner.calls()) {
    if (call.kind == "removeGroups") continue;
    const auto& id = call.ids.front();
    const auto thread = id.substr(0, id.find(':'));
    const int index = std::stoi(id.substr(id.find(':') + 1));
    auto [entry, fresh] = lastSeen.try_emplace(thread, -1);
    EXPECT_LT(entry->second, index) << id;
    entry->second = index;
  }
}

TEST(StoreWriteQueue, DestructionRunsEveryQueuedJob) {
  RecordingRunner runner;
  std::future<GroupRemoval> last;
  std::thread releaser;
  {
    WriteQueue queue(runner);
    std::vector<BatchPutItem> hold(1);
    hold[0].id = "hold";
    queue.enqueue(write_job::Put{hold, request("r0")});
    runner.waitUntilHolding();
    for (int i = 0; i < 20; ++i) queue.enqueue(write_job::RemoveBatch{{{std::to_string(i), "o"}}, kyr::LaneID("")});
    last = queue.removeGroups({"g"}, "o", kyr::LaneID(""));
    // Released only once the queue is being destroyed, most likely.
    releaser = std::thread([&] {
      std::this_thread::sleep_for(20ms);
      runner.release();
    });
  }
  releaser.join();
  EXPECT_EQ(runner.calls().size(), 22u);
  EXPECT_EQ(last.get().groups, std::vector<std::string>{"g"});
}


TEST(StoreWriteQueue, CloseRunsWhatWasAcceptedThenRefusesEveryJob) {
  RecordingRunner runner;
  WriteQueue queue(runner);
  std::vector<BatchPutItem> hold(1);
  hold[0].id = "hold";
  queue.enqueue(write_job::Put{hold, request("r0")});
  runner.waitUntilHolding();
  queue.enqueue(write_job::RemoveBatch{{{"a", "o"}}, kyr::LaneID("")});
  auto waiter = queue.removeAll("o", request("r1"));

  std::thread closer([&] { queue.close(); });
  std::this_thread::sleep_for(20ms);
  runner.release();
  closer.join();  // returns only once the three jobs have run

  EXPECT_EQ(runner.calls().size(), 3u);
  EXPECT_EQ(waiter.get(), 5);
  EXPECT_THROW(queue.enqueue(write_job::RemoveBatch{}), DatabaseClosedError);
  EXPECT_THROW(queue.removeGroups({"g"}, "o", kyr::LaneID("")), DatabaseClosedError);
  queue.close();
  EXPECT_EQ(runner.calls().size(), 3u);
}

}  // namespace
}  // namespace lattix
