#include "Quib/core/RegistryMutator.h"

#include <cstdlib>

namespace quib {
namespace {

std::string appText(const std::optional<std::string>& app) { return app ? *app : "no app"; }

template <class Keep>
std::vector<tunk::registration::LattixNode> select(const std::map<platform::ids::Uuid, tunk::registration::LattixNode>& nodes,
                                                  Keep&& keep) {
  std::vector<tunk::registration::LattixNode> selected;
  for (const auto& [id, node] : nodes) {
    if (keep(node)) selected.push_back(node);
  }
  return selected;
}

}  // namespace

RegistryMutator::RegistryMutator(QuibLogger logger, std::chrono::milliseconds saveDelay)
    : logger_(std::move(logger)), saveDelay_(saveDelay), cache_(FilePersistence("registry", logger_.base())) {}

RegistryMutator::~RegistryMutator() {
  {
    std::lock_guard guard(saveLock_);
    stopping_ = true;
  }
  saveCancelled_.notify_all();
  if (flushTask_.joinable()) flushTask_.join();
}

void RegistryMutator::registerNode(const LattixNode& offered) {
  LattixNode node = offered;
  if (const char* host = std::getenv("LATTIX_HOST_OVERRIDE"); host && *host) node.host = host;
  std::lock_guard guard(lock_);
  if (auto known = nodes_.find(node.lattixId); known != nodes_.end() && known->second.app != node.app) {
    logger_.warning("Ignored registration of Lattix " + node.lattixId.text() + " for " + appText(node.app) +
                        " — it is registered for " + appText(known->second.app),
                    {.event = "Lattix Registry"});
    return;
  }
  for (auto entry = nodes_.begin(); entry != nodes_.end(); ++entry) {
    const auto& other = entry->second;
    if (entry->first != node.lattixId && other.app == node.app && other.host == node.host &&
        other.grpcPort == node.grpcPort) {
      nodes_.erase(entry);
      break;
    }
  }
  nodes_.insert_or_assign(node.lattixId, node);
}

void RegistryMutator::heartbeatNode(const Uuid& lattixId) {
  std::lock_guard guard(lock_);
  if (auto node = nodes_.find(lattixId); node != nodes_.end()) node->second.lastSeen = std::chrono::system_clock::now();
}

void RegistryMutator::updateNodeAvailability(const Uuid& lattixId, bool accepting) {
  std::lock_guard guard(lock_);
  if (auto node = nodes_.find(lattixId); node != nodes_.end()) node->second.acceptingStorage = accepting;
}

std::optional<RegistryMutator::LattixNode> RegistryMutator::registeredNode(const Uuid& lattixId) {
  std::lock_guard guard(lock_);
  auto node = nodes_.find(lattixId);
  if (node == nodes_.end()) return std::nullopt;
  return node->second;
}

std::vector<RegistryMutator::LattixNode> RegistryMutator::activeNodes(const NodeScope& scope) const {
  std::lock_guard guard(lock_);
  const auto now = std::chrono::system_clock::now();
  return select(nodes_, [&](const LattixNode& node) { return node.isActive(now) && scope.admits(node); });
}

std::vector<RegistryMutator::LattixNode> RegistryMutator::availableForStorage(const NodeScope& scope) const {
  std::lock_guard guard(lock_);
  const auto now = std::chrono::system_clock::now();
  return select(nodes_, [&](const LattixNode& node) {
    return node.isActive(now) && node.acceptingStorage && scope.admits(node);
  });
}

std::vector<RegistryMutator::LattixNode> RegistryMutator::allNodes(const NodeScope& scope) {
  std::lock_guard guard(lock_);
  const auto cutoff = std::chrono::system_clock::now() - kForgetAfter;
  std::erase_if(nodes_, [&](const auto& entry) { return entry.second.lastSeen < cutoff; });
  return select(nodes_, [&](const LattixNode& node) { return scope.admits(node); });
}

void RegistryMutator::recordOwnerLattix(const std::string& ownerId, const Uuid& lattixId) {
  std::lock_guard guard(lock_);
  ownerLattixMap_[ownerId].insert(lattixId);
}

std::vector<RegistryMutator::LattixNode> RegistryMutator::lattixNodesForOwner(
    const std::string& ownerId, const std::vector<LattixNode>& scopedNodes) const {
  std::lock_guard guard(lock_);
  auto known = ownerLattixMap_.find(ownerId);
  if (ownerId.empty() || known == ownerLattixMap_.end() || known->second.empty()) return scopedNodes;
  std::vector<LattixNode> kept;
  for (const auto& node : scopedNodes) {
    if (known->second.contains(node.lattixId)) kept.push_back(node);
  }
  return kept.empty() ? scopedNodes : kept;
}

void RegistryMutator::updateRegistry(const std::function<void(QuibRegistry&)>& change) {
  {
    std::lock_guard guard(lock_);
    auto registry = cache_.load([] { return QuibRegistry{}; });
    change(registry);
    cache_.replace(std::move(registry));
  }
  scheduleSave();
}

void RegistryMutator::scheduleSave() {
  std::lock_guard guard(saveLock_);
  registryDirty_ = true;
  if (flushPending_ || stopping_) return;
  flushPending_ = true;
  // A finished debounce thread has already cleared flushPending_ and only
  // returns; joining it here is immediate.
  if (flushTask_.joinable()) flushTask_.join();
  flushTask_ = std::thread([this] { runDebounce(); });
}

void RegistryMutator::runDebounce() {
  std::unique_lock guard(saveLock_);
  if (saveCancelled_.wait_for(guard, saveDelay_, [this] { return stopping_ || !flushPending_; })) {
    flushPending_ = false;
    return;
  }
  guard.unlock();
  flushIfDirty();
}

void RegistryMutator::flushIfDirty() {
  std::lock_guard guard(saveLock_);
  if (registryDirty_) {
    if (auto value = cache_.current()) {
      cache_.saveAsync(std::move(*value));
      registryDirty_ = false;
    }
  }
  flushPending_ = false;
}

void RegistryMutator::flushForShutdown() {
  auto value = cache_.current();
  if (!value) return;
  cache_.save(*value);
  cache_.flush();
  std::lock_guard guard(saveLock_);
  registryDirty_ = false;
  flushPending_ = false;
  saveCancelled_.notify_all();
}

}  // namespace quib
