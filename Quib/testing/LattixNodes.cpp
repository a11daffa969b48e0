#include "Quib/testing/LattixNodes.h"

#include "Lattix/testing/Eventually.h"
#include "Tunk/security/StackSecretServerInterceptor.h"

#include <gtest/gtest.h>

namespace quib::testing {

using namespace std::chrono_literals;


LattixNodes::LattixNodes(std::size_t count)
    : core(std::make_unique<QuibCore>(kyr::StackMode::open(), nullptr, QuibCoreServices{.logger = home.logger()})),
      sessions_(std::make_shared<tunk::session::LattixSessionManager>(log_)),
      client_(std::make_shared<tunk::session::LattixQueryClient>(sessions_)) {
  vendor_.serveLetterEmbeddings();
  fanout = std::make_shared<LattixFanout>(*core, client_);
  core->setMemoryNodes(fanout);
  // The core's node registry records the registrations; it lives as long
  // as the core, which outlives the server.
  std::shared_ptr<tunk::registration::LattixRegistry> registry(std::shared_ptr<void>(), &core->registryMutator());
  server_ = std::make_unique<tunk::registration::TunkMothershipServer>(
      registry, core->nodeId(), sessions_, log_,
      tunk::security::StackSecretServerInterceptor::forLocalMode(std::nullopt, log_), std::nullopt);
  server_->start(0);
  const int port = server_->boundPort().value_or(0);
  if (port == 0) ADD_FAILURE() << "the node server did not start";

  for (std::size_t i = 0; i < count; ++i) {
    const auto nodeId = platform::ids::Uuid::random();
    const auto folder = directory_.path() / ("node-" + std::to_string(i));
    std::filesystem::create_directories(folder);
    processes_.push_back(std::make_unique<lattix::e2e::ServerProcess>(
        folder,
        std::vector<std::string>{"--port", "0", "--graph-backend", "keyword", "--node-id", nodeId.text(),
                                 "--data-dir", (folder / "db").string(), "--mothership-host", "127.0.0.1",
                                 "--mothership-grpc-port", std::to_string(port)},
        std::map<std::string, std::string>{{"LATTIX_MISTRAL_BASE_URL", vendor_.baseUrl()},
                                           {"MISTRAL_API_KEY", "test-key"}}));
    if (!processes_.back()->waitUntilServing()) {
      ADD_FAILURE() << "node " << i << " did not start: " << processes_.back()->errors();
      return;
    }
    if (!lattix::testing::eventually([&] { return sessions_->hasSession(nodeId); }, 30s)) {
      ADD_FAILURE() << "node " << i << " opened no session: " << processes_.back()->output();
      return;
    }
    nodes_.push_back(*core->registryMutator().registeredNode(nodeId));
  }
}

LattixNodes::~LattixNodes() {
  for (auto& process : processes_) process->terminate();
  server_->stop();
}

std::string LattixNodes::output(std::size_t index) const {
  return processes_.at(index)->output() + processes_.at(index)->errors();
}

std::int64_t LattixNodes::documents(std::size_t index) {
  lattix::v1::LattixStatsRequest request;
  try {
    return client_->stats(request, nodes_.at(index)).document_count();
  } catch (const std::exception&) {
    return -1;
  }
}

}  // namespace quib::testing
