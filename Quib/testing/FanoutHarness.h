// A chat-service core with its node fan-out wired to an in-process session
// manager on a hand-moved clock, for tests that reach memory nodes played
// by FakeSessionNode: nodes are added with their answers, and calls that
// wait on a silent node are finished by moving the clock past the
// session client's time-outs. One per test, on the test's thread.
#pragma once

#include "Quib/core/QuibCore.h"
#include "Quib/memory/LattixFanout.h"
#include "Quib/testing/CoreHome.h"
#include "Quib/testing/FakeMemoryNode.h"
#include "Tunk/testing/ManualTimers.h"
#include "Tunk/testing/RecordingLogger.h"

#include <chrono>
#include <future>
#include <list>
#include <thread>

namespace quib::testing {

class FanoutHarness {
 public:
  explicit FanoutHarness(kyr::StackMode stack = kyr::StackMode::open(),
                         std::shared_ptr<kyr::KyrLaneRegistry> lanes = nullptr);

  // A node answering with `answer`, registered and with a live session.
  FakeSessionNode& addNode(FakeSessionNode::Answer answer, FakeSessionNode::Registration registration = {});

  // Runs `call` on another thread and, whenever every request sent so far
  // has been answered or left unanswered by its node, moves the clock on,
  // until the call returns: requests to silent nodes time out, and no
  // answer on its way is overtaken. Each move is shorter than the shortest
  // time-out (30 s), so a request sent while the clock moves cannot fall
  // due within the same move.
  template <class Call>
  auto finish(Call call) -> decltype(call()) {
    auto result = std::async(std::launch::async, std::move(call));
    while (result.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready) {
      if (allHandled()) timers->advance(std::chrono::seconds(29));
    }
    return result.get();
  }

  // Whether the nodes have handled every request the sessions sent.
  bool allHandled() const;

  CoreHome home;
  std::shared_ptr<tunk::testing::ManualTimers> timers = std::make_shared<tunk::testing::ManualTimers>();
  std::shared_ptr<tunk::testing::RecordingLogger> log = std::make_shared<tunk::testing::RecordingLogger>();
  std::shared_ptr<tunk::session::LattixSessionManager> sessions;
  std::unique_ptr<QuibCore> core;
  std::shared_ptr<LattixFanout> fanout;
  std::list<FakeSessionNode> nodes;
};

}  // namespace quib::testing
