#include "Tunk/registration/InMemoryLattixRegistry.h"

namespace tunk::registration {

struct NodeListStream::Subscribers {
  std::mutex mutex;
  std::map<Uuid, std::shared_ptr<Lists>> streams;
};

NodeListStream::~NodeListStream() {
  lists_->close();
  if (auto subscribers = subscribers_.lock()) {
    std::lock_guard lock(subscribers->mutex);
    subscribers->streams.erase(token_);
  }
}

InMemoryLattixRegistry::InMemoryLattixRegistry(Clock now)
    : now_(std::move(now)), subscribers_(std::make_shared<NodeListStream::Subscribers>()) {}

void InMemoryLattixRegistry::registerNode(const LattixNode& node) {
  std::lock_guard lock(mutex_);
  LattixNode stamped = node;
  stamped.lastSeen = now_();
  nodes_.insert_or_assign(stamped.lattixId, std::move(stamped));
  broadcastLocked();
}

void InMemoryLattixRegistry::heartbeatNode(const Uuid& lattixId) {
  std::lock_guard lock(mutex_);
  auto entry = nodes_.find(lattixId);
  if (entry == nodes_.end()) return;
  const WallClock::time_point now = now_();
  const bool wasLapsed = now - entry->second.lastSeen >= LattixNode::livenessWindow;
  entry->second.lastSeen = now;
  if (wasLapsed) broadcastLocked();
}

void InMemoryLattixRegistry::updateNodeAvailability(const Uuid& lattixId, bool accepting) {
  std::lock_guard lock(mutex_);
  auto entry = nodes_.find(lattixId);
  if (entry == nodes_.end()) return;
  entry->second.acceptingStorage = accepting;
  broadcastLocked();
}

std::optional<LattixNode> InMemoryLattixRegistry::node(const Uuid& lattixId) const {
  std::lock_guard lock(mutex_);
  auto entry = nodes_.find(lattixId);
  if (entry == nodes_.end()) return std::nullopt;
  return entry->second;
}

NodeList InMemoryLattixRegistry::activeNodes() const {
  std::lock_guard lock(mutex_);
  return activeNodesLocked();
}

std::unique_ptr<NodeListStream> InMemoryLattixRegistry::changes() {
  const Uuid token = Uuid::random();
  auto lists = std::make_shared<NodeListStream::Lists>();
  std::lock_guard lock(mutex_);
  {
    std::lock_guard subscribersLock(subscribers_->mutex);
    subscribers_->streams.emplace(token, lists);
  }
  lists->put(activeNodesLocked());
  return std::make_unique<NodeListStream>(NodeListStream::Key(), subscribers_, token, lists);
}

NodeList InMemoryLattixRegistry::activeNodesLocked() const {
  // The map is ordered by the id's bytes, the order of the ids' texts.
  NodeList live;
  for (const auto& [id, node] : nodes_) {
    if (node.isActive(now_())) live.push_back(node);
  }
  return live;
}

void InMemoryLattixRegistry::broadcastLocked() {
  const NodeList live = activeNodesLocked();
  std::lock_guard lock(subscribers_->mutex);
  for (const auto& [token, lists] : subscribers_->streams) lists->put(live);
}

}  // namespace tunk::registration
