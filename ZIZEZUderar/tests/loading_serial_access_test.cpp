// The first-come, first-served lock, the serial-access container, the
// one-shot box, the generation worker and the variance-normalised cache
// shape check.
#include "ZIZEZUderar/loading/GenerationWorker.h"
#include "ZIZEZUderar/loading/SerialAccess.h"
#include "ZIZEZUderar/loading/VarianceNormalizedSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

namespace zizezuderar {
namespace {

using namespace std::chrono_literals;

TEST(AsyncMutexTest, ServesWaitersInArrivalOrder) {
  AsyncMutex mutex;
  mutex.lock();
  std::mutex orderLock;
  std::vector<int> order;
  std::vector<std::thread> waiters;
  std::atomic<int> started{0};
  for (int i = 0; i < 3; ++i) {
    waiters.emplace_back([&, i] {
      ++started;
      mutex.withLock([&] {
        std::lock_guard guard(orderLock);
        order.push_back(i);
      });
    });
    // Let each waiter take its place in line before the next arrives.
    while (started.load() <= i) std::this_thread::yield();
    std::this_thread::sleep_for(20ms);
  }
  EXPECT_TRUE(order.empty());
  mutex.unlock();
  for (auto& waiter : waiters) waiter.join();
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));

  // A body that throws releases the lock.
  EXPECT_THROW(mutex.withLock([]() -> int { throw std::runtime_error("body"); }), std::runtime_error);
  EXPECT_EQ(mutex.withLock([] { return 7; }), 7);
}

TEST(SerialAccessContainerTest, KeepsUpdatesAndDropsChangesToCopies) {
  SerialAccessContainer<std::vector<int>> container({1});
  container.update([](std::vector<int>& value) { value.push_back(2); });
  container.read([](std::vector<int>& copy) {
    copy.push_back(3);
    return 0;
  });
  EXPECT_EQ(container.read([](const std::vector<int>& value) { return value; }), (std::vector<int>{1, 2}));

  // Actions never overlap, even from many threads.
  std::atomic<int> inside{0};
  std::atomic<bool> overlapped{false};
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i) {
    threads.emplace_back([&] {
      for (int k = 0; k < 50; ++k) {
        container.update([&](std::vector<int>& value) {
          if (++inside > 1) overlapped = true;
          value.push_back(k);
          --inside;
        });
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_FALSE(overlapped);
  EXPECT_EQ(container.read([](const std::vector<int>& value) { return value.size(); }), 2u + 200u);
}

TEST(SendableBoxTest, HandsItsValueOverOnce) {
  SendableBox<std::unique_ptr<int>> box(std::make_unique<int>(5));
  EXPECT_EQ(*box.consume(), 5);
  EXPECT_DEATH(box.consume(), "value already consumed");
}

TEST(GenerationWorkerTest, RunsJobsOneAfterAnotherOnItsOwnThread) {
  GenerationWorker worker;
  const auto caller = std::this_thread::get_id();
  const auto first = worker.run([] { return std::this_thread::get_id(); });
  EXPECT_NE(first, caller);
  EXPECT_EQ(worker.run([] { return std::this_thread::get_id(); }), first);
  EXPECT_THROW(worker.run([]() -> int { throw std::runtime_error("job"); }), std::runtime_error);
  EXPECT_EQ(worker.run([] { return 3; }), 3);
}

TEST(VarianceNormalizedSupportTest, AcceptsPowerOfTwoHeadsWithAGroupSize) {
  const struct {
    std::int64_t key, value, tile;
    bool expected;
  } cases[] = {{128, 128, 64, true}, {64, 16, 64, false}, {96, 128, 64, false},
               {128, 128, 48, false}, {16, 64, 32, true}, {0, 64, 32, false}};
  for (const auto& c : cases) {
    EXPECT_EQ(supportsVarianceNormalizedKVCache(c.key, c.value, c.tile), c.expected) << c.key << " " << c.value;
  }
}

}  // namespace
}  // namespace zizezuderar
