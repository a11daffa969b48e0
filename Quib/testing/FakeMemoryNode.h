// A stand-in for the memory nodes as the service core writes to and
// searches them: records every index batch, removal and search it is sent,
// answers index requests from a script (accept, refuse as backpressure),
// answers every search with the hits and trace it was given, and names
// itself with a fixed node id. Shared by every test of the chat service that writes to
// memory. Thread-safe.
#pragma once

#include "Quib/core/MemoryNodes.h"

#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace quib::testing {

class FakeMemoryNode : public MemoryNodes {
 public:
  struct IndexCall {
    std::vector<std::string> documentIds;
    std::string ownerId;
    std::optional<std::vector<std::string>> lattixIds;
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
  void fanoutRemove(const std::vector<std::string>& documentIds, const std::string& ownerId,
                    const std::optional<std::vector<std::string>>& lattixIds,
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

}  // namespace quib::testing
