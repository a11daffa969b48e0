#include "Quib/testing/FakeMemoryNode.h"

#include <atomic>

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
  IndexCall call{{}, request.ownerId, request.lattixIds, items, request.group, request.requestID};
  for (const auto& item : items) call.documentIds.push_back(item.id);
  indexCalls_.push_back(std::move(call));
  bool accepted = true;
  if (!script_.empty()) {
    accepted = script_.front();
    script_.pop_front();
  }
  return {accepted, lattixId_};
}

MemoryNodes::RemoveOutcome FakeMemoryNode::fanoutRemove(const std::vector<std::string>& documentIds,
                                                        const std::string& ownerId,
                                                        const std::optional<std::vector<std::string>>& lattixIds,
                                                        const std::optional<kyr::KyrApp>& app) {
  std::lock_guard guard(lock_);
  removeCalls_.push_back(
      {documentIds, ownerId, lattixIds, app ? std::optional<std::string>(app->rawValue()) : std::nullopt});
  return {};
}

MemoryNodes::RemoveOutcome FakeMemoryNode::fanoutRemoveAll(const std::string& ownerId,
                                                           const std::optional<std::vector<std::string>>& lattixIds,
                                                           const std::optional<kyr::KyrApp>& app) {
  std::lock_guard guard(lock_);
  removeCalls_.push_back(
      {{}, ownerId, lattixIds, app ? std::optional<std::string>(app->rawValue()) : std::nullopt, true});
  return {};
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

namespace {

std::int64_t nextPort() {
  static std::atomic<std::int64_t> port{20000};
  return port++;
}

}  // namespace

FakeSessionNode::FakeSessionNode(std::shared_ptr<tunk::session::LattixSessionManager> sessions,
                                 RegistryMutator& registry, Answer answer, Registration registration)
    : sessions_(std::move(sessions)),
      answer_(std::move(answer)),
      // A port of its own: the registry replaces a node at the same address.
      node_(platform::ids::Uuid::random(), "127.0.0.1", nextPort(), 1, tunk::registration::WallClock::now(),
            registration.acceptingStorage, std::move(registration.app)),
      session_(sessions_->openSession(node_.lattixId)) {
  registry.registerNode(node_);
  server_ = std::jthread([this](std::stop_token stop) { serve(stop); });
}

FakeSessionNode::~FakeSessionNode() {
  server_.request_stop();
  sessions_->closeSession(session_.handle);
}

void FakeSessionNode::serve(std::stop_token stop) {
  while (auto request = session_.outgoing->take(stop)) {
    {
      std::lock_guard guard(lock_);
      requests_.push_back(*request);
    }
    if (auto answer = answer_(*request)) {
      answer->set_correlation_id(request->correlation_id());
      sessions_->deliver(node_.lattixId, std::move(*answer));
    }
    std::lock_guard guard(lock_);
    ++handled_;
  }
}

std::size_t FakeSessionNode::handled() const {
  std::lock_guard guard(lock_);
  return handled_;
}

std::vector<FakeSessionNode::Message> FakeSessionNode::requests() const {
  std::lock_guard guard(lock_);
  return requests_;
}

FakeSessionNode::Answer FakeSessionNode::silent() {
  return [](const Message&) { return std::nullopt; };
}

}  // namespace quib::testing
