// Stand-ins for the memory nodes, shared by every test of the chat service
// that writes to or reads from memory:
// - FakeMemoryNode, the memory nodes as the service core writes to and
//   searches them: records every index batch, removal and search it is
//   sent, answers index requests from a script (accept, refuse as
//   backpressure), answers every search with the hits and trace it was
//   given, and names itself with a fixed node id.
// - FakeSessionNode, one memory node as the fan-out reaches it: a live
//   session in the chat service's session manager, registered in its node
//   registry, that answers each request as the test's function says; it
//   may stay silent (the request times out), refuse, or answer some
//   requests and not others.
// Thread-safe.
#pragma once

#include "Quib/core/MemoryNodes.h"
#include "Quib/core/RegistryMutator.h"
#include "Tunk/session/LattixSessionManager.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace quib::testing {

class FakeMemoryNode : public MemoryNodes {
 public:
  struct IndexCall {
    std::vector<std::string> documentIds;
    std::string ownerId;
    std::optional<std::vector<std::string>> lattixIds;
    std::vector<BatchPutItem> items;
    // The scope's group and request id, as the write carried them.
    std::optional<Group> group;
    std::optional<std::string> requestID;
  };
  struct SearchCall {
    std::string queryText;
    std::string ownerId;
    std::int64_t topK = 0;
  };
  struct RemoveCall {
    std::vector<std::string> documentIds;
    std::string ownerId;
    std::optional<std::vector<std::string>> lattixIds;
    std::optional<std::string> app;
    // Every document of the owner was asked for (documentIds is empty).
    bool everyDocument = false;
  };

  explicit FakeMemoryNode(std::optional<std::string> lattixId) : lattixId_(std::move(lattixId)) {}

  // The next index answers, in order; once used up every batch is accepted.
  void scriptIndexAnswers(std::deque<bool> accepted);

  // What every later search answers: `hits` as they stand (the fake does
  // not sort them) and the trace.
  void scriptSearch(std::vector<lattix::v1::LattixPartitionResult> hits,
                    std::optional<lattix::v1::LattixGraphTrace> trace = std::nullopt);

  SearchHits fanoutSearch(const std::string& queryText, const QuibRequest& request, std::int64_t topK) override;
  IndexOutcome fanoutIndex(const std::vector<BatchPutItem>& items, const QuibRequest& request) override;
  RemoveOutcome fanoutRemove(const std::vector<std::string>& documentIds, const std::string& ownerId,
                             const std::optional<std::vector<std::string>>& lattixIds,
                             const std::optional<kyr::KyrApp>& app) override;
  RemoveOutcome fanoutRemoveAll(const std::string& ownerId, const std::optional<std::vector<std::string>>& lattixIds,
                                const std::optional<kyr::KyrApp>& app) override;

  std::vector<IndexCall> indexCalls() const;
  std::vector<RemoveCall> removeCalls() const;
  std::vector<SearchCall> searchCalls() const;

 private:
  const std::optional<std::string> lattixId_;
  mutable std::mutex lock_;
  std::deque<bool> script_;
  std::vector<IndexCall> indexCalls_;
  std::vector<RemoveCall> removeCalls_;
  SearchHits searchAnswer_;
  std::vector<SearchCall> searchCalls_;
};

class FakeSessionNode {
 public:
  using Message = lattix::v1::LattixSessionMessage;
  // The answer to one request (its correlation id is set for it), or
  // nothing to stay silent.
  using Answer = std::function<std::optional<Message>(const Message&)>;

  struct Registration {
    // The app the node was registered for.
    std::optional<std::string> app = std::nullopt;
    bool acceptingStorage = true;
  };

  // Registers a node with a random id and opens its session; requests are
  // answered one at a time, in order, on a thread of the node's own.
  FakeSessionNode(std::shared_ptr<tunk::session::LattixSessionManager> sessions, RegistryMutator& registry,
                  Answer answer, Registration registration);
  FakeSessionNode(std::shared_ptr<tunk::session::LattixSessionManager> sessions, RegistryMutator& registry,
                  Answer answer)
      : FakeSessionNode(std::move(sessions), registry, std::move(answer), Registration{}) {}
  // Closes the session (requests still waiting are cancelled).
  ~FakeSessionNode();
  FakeSessionNode(const FakeSessionNode&) = delete;
  FakeSessionNode& operator=(const FakeSessionNode&) = delete;

  const tunk::registration::LattixNode& node() const { return node_; }
  // The node id text: the UUID in upper case.
  std::string id() const { return node_.lattixId.text(); }
  // Every request received so far, in order.
  std::vector<Message> requests() const;
  // The requests answered or left unanswered so far.
  std::size_t handled() const;

  // Never answers.
  static Answer silent();

 private:
  void serve(std::stop_token stop);

  const std::shared_ptr<tunk::session::LattixSessionManager> sessions_;
  const Answer answer_;
  tunk::registration::LattixNode node_;
  tunk::session::LattixSessionManager::OpenedSession session_;
  mutable std::mutex lock_;
  std::vector<Message> requests_;
  std::size_t handled_ = 0;
  std::jthread server_;
};

}  // namespace quib::testing
