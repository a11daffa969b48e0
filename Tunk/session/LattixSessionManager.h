// Quib's table of node sessions: one outgoing queue per node with a live
// session, and the requests that wait for their answers.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "platform/ids/Uuid.h"
#include "Tunk/logging/TunkLogger.h"
#include "Tunk/session/MessageQueue.h"
#include "Tunk/session/Timers.h"
#include "proto/lattix/v1/session.pb.h"

namespace tunk::session {

using platform::ids::Uuid;

// One live session of a node. Generations count sessions across all nodes of
// a manager, from 1, so that a stale session cannot close its successor.
struct SessionHandle {
  Uuid lattixId;
  std::uint64_t generation = 0;

  friend bool operator==(const SessionHandle&, const SessionHandle&) = default;
};

using SessionQueue = MessageQueue<lattix::v1::LattixSessionMessage>;

// Sends requests down node sessions and matches every answer to its waiting
// caller by correlation id. The registration service opens and closes the
// sessions, queues pongs and delivers what nodes send; the query client makes
// requests. Each request has its own timer; whichever comes first of the
// answer, the timer and the end of the session completes the request, exactly
// once.
//
// Thread-safety: every operation may be called from any thread; they run one
// at a time under one lock. Only request() blocks its caller, outside the
// lock, until its request completes.
class LattixSessionManager {
 public:
  struct OpenedSession {
    SessionHandle handle;
    // The node's outgoing messages, for the session's writer to take.
    std::shared_ptr<SessionQueue> outgoing;
  };

  explicit LattixSessionManager(std::shared_ptr<const logging::TunkLogger> logger,
                                std::shared_ptr<Timers> timers = Timers::steady());
  ~LattixSessionManager();
  LattixSessionManager(const LattixSessionManager&) = delete;
  LattixSessionManager& operator=(const LattixSessionManager&) = delete;

  // Opens the node's session. Throws LattixSessionError sessionAlreadyOpen
  // while the node has a live session (which is left alone).
  OpenedSession openSession(const Uuid& lattixId);

  // Ends the session of `handle` when it is the node's current one: its
  // queue ends after what it holds, and the node's waiting requests fail
  // with RequestCancelled. A stale handle is logged and ignored.
  void closeSession(const SessionHandle& handle);

  bool hasSession(const Uuid& lattixId) const;

  // Queues `message` unchanged for the node; nothing when it has no session.
  void send(lattix::v1::LattixSessionMessage message, const Uuid& lattixId);

  // Sends `message` to the node under a fresh correlation id and waits for
  // its answer, at most `timeoutSeconds` (finite, not negative). Throws
  // LattixSessionError noSession (nothing sent) or timeout, or
  // RequestCancelled when the node's session ends first.
  lattix::v1::LattixSessionMessage request(lattix::v1::LattixSessionMessage message, const Uuid& lattixId,
                                           double timeoutSeconds);

  // Completes the request that `message` answers, when `from` is the node
  // the request went to; anything else is logged and dropped.
  void deliver(const Uuid& from, lattix::v1::LattixSessionMessage message);

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace tunk::session
