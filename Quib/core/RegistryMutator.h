// The memory-node registry of the chat service, and the keeper of the owner
// registry's cache.
//
// Nodes register, heartbeat and change their availability through the
// node-registration server (this is its LattixRegistry); the write, search
// and listing code asks which nodes of a scope to reach. A node is active
// for 60 s after its last registration or heartbeat; once unseen for more
// than 300 s it is dropped the next time allNodes is asked. The node table
// and the owner-to-node record live in memory only.
//
// The owner registry (state file "registry") is restored on the first
// update and saved one second after the first unsaved change (changes
// within that second join the same save); flushForShutdown writes it at
// once.
//
// Thread-safe: every operation holds the registry's mutex; the debounced
// save runs on a thread of its own and the file work on the cache's writer.
// Destroying the registry cancels a pending debounce (call flushForShutdown
// first to keep the change).
#pragma once

#include "Quib/core/QuibCache.h"
#include "Quib/core/QuibLogger.h"
#include "Quib/core/QuibRegistry.h"
#include "Quib/core/QuibRequest.h"
#include "Tunk/registration/LattixNode.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace quib {

class RegistryMutator : public tunk::registration::LattixRegistry {
 public:
  using LattixNode = tunk::registration::LattixNode;
  using Uuid = platform::ids::Uuid;

  static constexpr std::chrono::seconds kForgetAfter{300};

  explicit RegistryMutator(QuibLogger logger,
                           std::chrono::milliseconds saveDelay = std::chrono::milliseconds(1000));
  ~RegistryMutator() override;
  RegistryMutator(const RegistryMutator&) = delete;
  RegistryMutator& operator=(const RegistryMutator&) = delete;

  // The host is replaced by LATTIX_HOST_OVERRIDE when that is set and not
  // empty. A registration of a known id for another app (or none after
  // one) is ignored with a warning; a node of the same app, host and gRPC
  // port under an older id is replaced.
  void registerNode(const LattixNode& node) override;
  void heartbeatNode(const Uuid& lattixId) override;
  void updateNodeAvailability(const Uuid& lattixId, bool accepting) override;
  std::optional<LattixNode> registeredNode(const Uuid& lattixId) override;

  std::vector<LattixNode> activeNodes(const NodeScope& scope) const;
  std::vector<LattixNode> availableForStorage(const NodeScope& scope) const;
  // Drops nodes unseen for more than 300 s, then returns the scope's nodes,
  // active or not.
  std::vector<LattixNode> allNodes(const NodeScope& scope);

  void recordOwnerLattix(const std::string& ownerId, const Uuid& lattixId);
  // The scoped nodes known to hold the owner's data, in their order; all of
  // `scopedNodes` when none of them is known to (or the owner is unknown).
  std::vector<LattixNode> lattixNodesForOwner(const std::string& ownerId,
                                              const std::vector<LattixNode>& scopedNodes) const;

  // Readers: the owner registry as last stored, or nothing before the first
  // update.
  std::optional<QuibRegistry> currentRegistry() const { return cache_.current(); }
  // Writers: loads the registry (empty when nothing is stored), applies
  // `change` and schedules the save.
  void updateRegistry(const std::function<void(QuibRegistry&)>& change);
  void scheduleSave();
  // Writes the loaded registry now and waits for it.
  void flushForShutdown();

 private:
  void runDebounce();
  void flushIfDirty();

  QuibLogger logger_;
  const std::chrono::milliseconds saveDelay_;
  QuibCache<QuibRegistry> cache_;

  mutable std::mutex lock_;
  std::map<Uuid, LattixNode> nodes_;
  std::map<std::string, std::set<Uuid>> ownerLattixMap_;

  std::mutex saveLock_;
  std::condition_variable saveCancelled_;
  bool registryDirty_ = false;
  bool flushPending_ = false;
  bool stopping_ = false;
  std::thread flushTask_;
};

}  // namespace quib
