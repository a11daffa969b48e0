// Timers on a clock that only the test moves.
//
// Any thread may schedule; actions run on the thread that calls advance(),
// each with the clock set to its due time, in due order.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <utility>

#include "Tunk/session/Timers.h"

namespace tunk::testing {

class ManualTimers final : public session::Timers {
 public:
  TimePoint now() const override;
  void after(Duration delay, std::function<void()> action) override;

  // Moves the clock by `by`, running every action that falls due on the way.
  void advance(Duration by);

  std::size_t pending() const;

  // Waits until at least `count` actions are waiting for their time.
  bool waitForPending(std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(20)) const;

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  TimePoint now_ = TimePoint(std::chrono::hours(1000));
  std::uint64_t sequence_ = 0;
  std::map<std::pair<TimePoint, std::uint64_t>, std::function<void()>> actions_;
};

}  // namespace tunk::testing
