// The library's own node registry: nodes in memory, and the list of live
// nodes streamed to any number of subscribers.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "Tunk/registration/LattixNode.h"
#include "Tunk/session/MessageQueue.h"

namespace tunk::registration {

using NodeList = std::vector<LattixNode>;

// One subscriber's view of the registry: the live list at subscription, then
// the list after every change, without loss (the buffer has no bound).
// Destroying the stream ends the subscription. Used by one thread at a time.
class NodeListStream {
  struct Subscribers;
  using Lists = session::MessageQueue<NodeList>;
  // Only the registry makes streams.
  class Key {
    friend class InMemoryLattixRegistry;
    Key() = default;
  };

 public:
  NodeListStream(Key, std::weak_ptr<Subscribers> subscribers, Uuid token, std::shared_ptr<Lists> lists)
      : subscribers_(std::move(subscribers)), token_(token), lists_(std::move(lists)) {}
  ~NodeListStream();
  NodeListStream(const NodeListStream&) = delete;
  NodeListStream& operator=(const NodeListStream&) = delete;

  // The next list, waiting for one; nothing when `stop` is requested.
  std::optional<NodeList> next(std::stop_token stop = {}) { return lists_->take(stop); }
  // Lists published and not yet taken.
  std::size_t buffered() const { return lists_->size(); }

 private:
  friend class InMemoryLattixRegistry;

  std::weak_ptr<Subscribers> subscribers_;
  Uuid token_;
  std::shared_ptr<Lists> lists_;
};

// Keeps one record per node id ever registered (records are replaced, never
// removed) and publishes the live list, sorted by id, to every stream: on
// every registration, every availability update, and a heartbeat that brings
// back a node not heard from for 60 s or more. The registry keeps no timer,
// so a node falling silent is seen only at the next publication.
//
// Thread-safety: all operations run one at a time under one lock; streams
// may be read on other threads meanwhile.
class InMemoryLattixRegistry final : public LattixRegistry {
 public:
  using Clock = std::function<WallClock::time_point()>;

  explicit InMemoryLattixRegistry(Clock now = [] { return WallClock::now(); });
  InMemoryLattixRegistry(const InMemoryLattixRegistry&) = delete;
  InMemoryLattixRegistry& operator=(const InMemoryLattixRegistry&) = delete;

  // Stores a copy of `node` stamped with the current time, replacing any
  // record with its id, and publishes.
  void registerNode(const LattixNode& node) override;
  void heartbeatNode(const Uuid& lattixId) override;
  void updateNodeAvailability(const Uuid& lattixId, bool accepting) override;
  std::optional<LattixNode> registeredNode(const Uuid& lattixId) override { return node(lattixId); }

  std::optional<LattixNode> node(const Uuid& lattixId) const;
  // The live nodes (whatever their availability), in id order.
  NodeList activeNodes() const;

  // A new stream whose first element is the current live list.
  std::unique_ptr<NodeListStream> changes();

 private:
  NodeList activeNodesLocked() const;
  void broadcastLocked();

  const Clock now_;
  mutable std::mutex mutex_;
  std::map<Uuid, LattixNode> nodes_;
  std::shared_ptr<NodeListStream::Subscribers> subscribers_;
};

}  // namespace tunk::registration
