// Steering a running chat-session response: one SteeringControl per
// response (a bounded queue of instructions and the flags the generation
// loop watches) and one SessionSteering per session (its responses in
// registration order and the one whose turn is running).
//
// Threads: every operation takes the lock it needs for short bookkeeping
// only; no lock is held across a wait, and the registry's lock is never
// held while a control's lock is taken. A control's flags live in the
// engine's steering record (`flags()`), guarded by that record's lock.
// Errors: SteeringError with fixed descriptions; `take`/`closeAndTake` of a
// cancelled control throw TaskCancelledError.
#pragma once

#include <atomic>
#include <cstdint>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "ZIZEZUderar/generate/GenerationLoop.h"
#include "ZIZEZUderar/generate/SteeringEvent.h"
#include "ZIZEZUderar/session/ChatSessionError.h"

namespace zizezuderar::chat {

enum class SteeringPolicy { nextSafeBoundary, nextStepBoundary };

struct SteeringLimits {
  static constexpr std::size_t maxPendingInstructions = 32;
  static constexpr std::size_t maxPendingBytes = 65536;
};

/// The background task of one response: cancel it, or wait for its end.
struct TurnTask {
  std::shared_ptr<std::atomic<bool>> cancelled;
  std::shared_future<void> done;

  void cancel() const { cancelled->store(true); }
  void wait() const { done.wait(); }
};

class SteeringControl {
 public:
  struct Request {
    platform::ids::Uuid id;
    std::string text;
  };

  SteeringControl() : flags_(std::make_shared<zizezuderar::SteeringControl>()) {}

  const ResponseID responseID = ResponseID::random();
  /// What the generation loop reads (early, interrupted, closed).
  const std::shared_ptr<zizezuderar::SteeringControl>& flags() const noexcept { return flags_; }

  /// Queues the text (see SessionSteering::steer); nothing when the
  /// response is closed or interrupted.
  std::optional<platform::ids::Uuid> enqueue(const std::string& text, SteeringPolicy policy);
  /// False when closed; otherwise marks the response interrupted.
  bool interrupt();
  /// Open, steerable and not interrupted; nothing when closed.
  std::optional<bool> steerableIfOpen();

  /// Returns the requests dropped when made not steerable.
  std::vector<Request> setSteerable(bool steerable);
  std::vector<Request> take(bool closeIfEmpty);
  std::vector<Request> closeAndTake();
  void setTask(TurnTask task);
  /// Closes as cancelled unless closed; the worker to cancel, if any.
  std::optional<TurnTask> cancel();
  void finish();
  std::optional<TurnTask> task();

 private:
  std::vector<Request> drain();

  std::shared_ptr<zizezuderar::SteeringControl> flags_;
  std::vector<Request> pending_;
  std::size_t pendingBytes_ = 0;
  bool cancelled_ = false;
  bool finished_ = false;
  bool steerable_ = true;
  std::optional<TurnTask> worker_;
};

class SessionSteering {
 public:
  /// Queues an instruction for the response (or the current one); returns
  /// its id. Whitespace-only text is refused; the text is kept untrimmed.
  platform::ids::Uuid steer(const std::string& text, SteeringPolicy policy,
                            std::optional<ResponseID> response = std::nullopt);
  void interrupt(std::optional<ResponseID> response = std::nullopt);
  bool canSteer(std::optional<ResponseID> response = std::nullopt);
  std::optional<ResponseID> latestResponse();

  void add(const std::shared_ptr<SteeringControl>& control);
  void start(const std::shared_ptr<SteeringControl>& control);
  void remove(const std::shared_ptr<SteeringControl>& control);
  std::vector<std::shared_ptr<SteeringControl>> registered();

 private:
  std::vector<std::shared_ptr<SteeringControl>> candidates(std::optional<ResponseID> response);

  std::mutex lock_;
  std::vector<std::shared_ptr<SteeringControl>> requests_;
  std::shared_ptr<SteeringControl> active_;
};

}  // namespace zizezuderar::chat
