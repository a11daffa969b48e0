#include "Quib/testing/FakeMemoryNode.h"

namespace quib::testing {

void FakeMemoryNode::scriptIndexAnswers(std::deque<bool> accepted) {
  std::lock_guard guard(lock_);
  script_ = std::move(accepted);
}

void FakeMemoryNode::scriptSearch(std::vector<lattix::v1::LattixPartitionResult> hits,
                                  std::optional<lattix::v1::LattixGraphTrace> trace) {
  std::lock_guard guard(lock_);
  searchAnswer_ = {std::move(hits), std::move(trace)};
}

MemoryNodes::SearchHits FakeMemoryNode::fanoutSearch(const std::string& queryText, const QuibRequest& request,
                                                     std::int64_t topK) {
  std::lock_guard guard(lock_);
  searchCalls_.push_back({queryText, request.ownerId, topK});
  return searchAnswer_;
}

MemoryNodes::IndexOutcome FakeMemoryNode::fanoutIndex(const std::vector<BatchPutItem>& items,
                                                     const QuibRequest& request) {
  std::lock_guard guard(lock_);
  IndexCall call{{}, request.ownerId, request.lattixIds};
  for (const auto& item : items) call.documentIds.push_back(item.id);
  indexCalls_.push_back(std::move(call));
  bool accepted = true;
  if (!script_.empty()) {
    accepted = script_.front();
    script_.pop_front();
  }
  return {accepted, lattixId_};
}

void FakeMemoryNode::fanoutRemove(const std::vector<std::string>& documentIds, const std::string& ownerId,
                                  const std::optional<std::vector<std::string>>& lattixIds,
                                  const std::optional<kyr::KyrApp>& app) {
  std::lock_guard guard(lock_);
  removeCalls_.push_back(
      {documentIds, ownerId, lattixIds, app ? std::optional<std::string>(app->rawValue()) : std::nullopt});
}

std::vector<FakeMemoryNode::IndexCall> FakeMemoryNode::indexCalls() const {
  std::lock_guard guard(lock_);
  return indexCalls_;
}

std::vector<FakeMemoryNode::RemoveCall> FakeMemoryNode::removeCalls() const {
  std::lock_guard guard(lock_);
  return removeCalls_;
}

std::vector<FakeMemoryNode::SearchCall> FakeMemoryNode::searchCalls() const {
  std::lock_guard guard(lock_);
  return searchCalls_;
}

}  // namespace quib::testing
