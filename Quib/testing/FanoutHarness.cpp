#include "Quib/testing/FanoutHarness.h"

namespace quib::testing {

FanoutHarness::FanoutHarness(kyr::StackMode stack, std::shared_ptr<kyr::KyrLaneRegistry> lanes)
    : sessions(std::make_shared<tunk::session::LattixSessionManager>(log, timers)),
      core(std::make_unique<QuibCore>(std::move(stack), std::move(lanes), QuibCoreServices{.logger = home.logger()})),
      fanout(std::make_shared<LattixFanout>(*core, std::make_shared<tunk::session::LattixQueryClient>(sessions))) {
  core->setMemoryNodes(fanout);
}

FakeSessionNode& FanoutHarness::addNode(FakeSessionNode::Answer answer, FakeSessionNode::Registration registration) {
  return nodes.emplace_back(sessions, core->registryMutator(), std::move(answer), std::move(registration));
}

bool FanoutHarness::allHandled() const {
  std::size_t handled = 0;
  for (const auto& node : nodes) handled += node.handled();
  // The session manager logs each request under its lock before it starts
  // the request's timer.
  return log->countStartingWith("→ Lattix ") == handled;
}

}  // namespace quib::testing
