// Real memory nodes for the chat service's tests: `KyrServer lattix`
// processes on ephemeral loopback ports, each registered over its session
// with the node-registration server of a chat-service core whose fan-out
// reaches them, as the `quib` subcommand wires them. The hosted embedding
// vendor is a loopback stand-in and graph extraction is by keywords. Open
// stack. One per test, on the test's thread; the destructor stops the nodes.
#pragma once

#include "Kyr/testing/TemporaryDirectory.h"
#include "Lattix/testing/ServerProcess.h"
#include "Quib/core/QuibCore.h"
#include "Quib/memory/LattixFanout.h"
#include "Quib/testing/CoreHome.h"
#include "Tunk/registration/TunkMothershipServer.h"
#include "Tunk/testing/RecordingLogger.h"
#include "http/testing/VendorStandIn.h"

#include <memory>
#include <string>
#include <vector>

namespace quib::testing {

class LattixNodes {
 public:
  // Starts `count` nodes and waits until each holds a live session; a node
  // that does not come up fails the test (nodes() is then shorter).
  explicit LattixNodes(std::size_t count);
  ~LattixNodes();
  LattixNodes(const LattixNodes&) = delete;
  LattixNodes& operator=(const LattixNodes&) = delete;

  // The registered nodes, in the order they were started.
  const std::vector<tunk::registration::LattixNode>& nodes() const { return nodes_; }
  // The node id text of node `index`.
  std::string id(std::size_t index) const { return nodes_.at(index).lattixId.text(); }

  // What node `index` wrote to its standard output and error, for the
  // messages of failing tests.
  std::string output(std::size_t index) const;

  // The documents node `index` holds, as its statistics say; -1 when it
  // does not answer.
  std::int64_t documents(std::size_t index);

  CoreHome home;
  std::unique_ptr<QuibCore> core;
  std::shared_ptr<LattixFanout> fanout;

 private:
  kyr::testing::TemporaryDirectory directory_;
  http::testing::VendorStandIn vendor_;
  std::shared_ptr<tunk::testing::RecordingLogger> log_ = std::make_shared<tunk::testing::RecordingLogger>();
  std::shared_ptr<tunk::session::LattixSessionManager> sessions_;
  std::shared_ptr<tunk::session::LattixQueryClient> client_;
  std::unique_ptr<tunk::registration::TunkMothershipServer> server_;
  std::vector<std::unique_ptr<lattix::e2e::ServerProcess>> processes_;
  std::vector<tunk::registration::LattixNode> nodes_;
};

}  // namespace quib::testing
