// The clock and the timers of the node layer: request time-outs, heartbeat
// and ping intervals, reconnect pauses and the stall watch all wait through a
// Timers, so tests can hand in a clock they move by hand.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <stop_token>

namespace tunk::session {

// A monotonic clock with one-shot timers. Implementations are safe to use
// from any thread.
class Timers {
 public:
  using Clock = std::chrono::steady_clock;
  using TimePoint = Clock::time_point;
  using Duration = Clock::duration;

  virtual ~Timers() = default;

  virtual TimePoint now() const = 0;

  // Runs `action` once, `delay` from now, on a thread of the timers. Actions
  // must not block; they run one at a time. Pending actions are dropped when
  // the timers are destroyed.
  virtual void after(Duration delay, std::function<void()> action) = 0;

  // Blocks the calling thread until `delay` has passed or `stop` is
  // requested. True when the whole delay passed.
  bool sleep(Duration delay, std::stop_token stop);

  // Timers on the steady clock, served by Asio on a thread of their own.
  static std::shared_ptr<Timers> steady();
};

}  // namespace tunk::session
