#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <stdexcept>
#include <string>
#include <thread>

#include "array/WiredMemory.h"

namespace nd {
namespace {

// The sum of the baseline and the active sizes, admitted up to a cap;
// policies with the same name are one policy.
struct CappedSum {
  std::string name;
  std::int64_t cap;
  std::int64_t limit(std::int64_t baseline, const std::vector<std::int64_t>& sizes) const {
    std::int64_t total = baseline;
    for (std::int64_t size : sizes) total += size;
    return std::min(total, cap);
  }
  bool canAdmit(std::int64_t baseline, const std::vector<std::int64_t>& sizes, std::int64_t newSize) const {
    return limit(baseline, sizes) + newSize <= cap;
  }
  bool operator==(const CappedSum& other) const { return name == other.name; }
};

struct Fixed {
  std::int64_t bytes;
  std::int64_t limit(std::int64_t, const std::vector<std::int64_t>&) const { return bytes; }
  bool operator==(const Fixed&) const = default;
};

TEST(WiredMemoryTest, TicketsOfOnePolicyWaitForRoomAndTheLimitFollowsTheActiveOnes) {
  WiredMemoryManager manager;
  manager.setBaseline(10);
  const WiredMemoryTicket first(50, CappedSum{"a", 100}, manager);
  const WiredMemoryTicket second(40, CappedSum{"a", 100}, manager);
  const WiredMemoryTicket other(70, CappedSum{"b", 100}, manager);
  EXPECT_FALSE(manager.currentLimit());

  std::promise<void> release;
  std::promise<void> firstRunning;
  std::thread holder([&] {
    first.withWiredLimit([&] {
      firstRunning.set_value();
      release.get_future().wait();
    });
  });
  firstRunning.get_future().wait();
  EXPECT_EQ(manager.currentLimit(), 60);

  // Another policy's tickets are counted apart: this one starts at once.
  other.withWiredLimit([&] { EXPECT_EQ(manager.currentLimit(), 80); });

  // 10 + 50 + 40 fits the cap of 100; 10 + 50 + 45 does not, so a ticket
  // of 45 waits until the first one ends.
  EXPECT_EQ(second.withWiredLimit([&] { return manager.activeTicketCount(); }), 2u);
  std::atomic<bool> thirdRan{false};
  std::thread third([&] {
    const WiredMemoryTicket big(45, CappedSum{"a", 100}, manager);
    big.withWiredLimit([&] { thirdRan = true; });
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(thirdRan.load());
  release.set_value();
  holder.join();
  third.join();
  EXPECT_TRUE(thirdRan.load());
  EXPECT_EQ(manager.activeTicketCount(), 0u);
  EXPECT_FALSE(manager.currentLimit());
}

TEST(WiredMemoryTest, ATicketThatCanNeverStartFailsAndABodyThatThrowsReleasesItsTicket) {
  WiredMemoryManager manager;
  const WiredMemoryTicket tooBig(200, CappedSum{"a", 100}, manager);
  EXPECT_THROW(tooBig.withWiredLimit([] {}), WiredMemoryError);

  const WiredMemoryTicket fixed(-5, Fixed{7}, manager);
  EXPECT_EQ(fixed.size(), 0);
  EXPECT_THROW(fixed.withWiredLimit([]() -> int { throw std::runtime_error("body failed"); }), std::runtime_error);
  EXPECT_EQ(manager.activeTicketCount(), 0u);
  EXPECT_EQ(fixed.withWiredLimit([&] { return manager.currentLimit(); }), 7);
}

TEST(WiredMemoryTest, PoliciesAreTheSameWhenEqualValuesOfOneType) {
  EXPECT_EQ(WiredMemoryPolicy(CappedSum{"a", 1}), WiredMemoryPolicy(CappedSum{"a", 2}));
  EXPECT_FALSE(WiredMemoryPolicy(CappedSum{"a", 1}) == WiredMemoryPolicy(CappedSum{"b", 1}));
  EXPECT_FALSE(WiredMemoryPolicy(Fixed{1}) == WiredMemoryPolicy(CappedSum{"a", 1}));
  EXPECT_TRUE(WiredMemoryPolicy(Fixed{1}).canAdmit(0, {}, 1'000'000));
}

}  // namespace
}  // namespace nd
