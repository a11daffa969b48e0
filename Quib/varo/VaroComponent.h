// The chat service's attribution and royalty component, one per service,
// owned by the service core for the life of the process.
//
// For a chat turn's retrieval it computes the royalty contribution of the
// retrieved partitions (`inference`, which logs the owners' shares as
// "Royalty"); it holds the wallet registry, restored once from the state
// file "wallet_registry" (an empty registry when the file is missing or
// undecodable) and written whole after each wallet creation and each
// booking. A failed write is logged by the persistence layer and the
// change is kept for the next write.
//
// Threads: `inference` reads only the logger and runs on any thread; the
// wallet operations are serialised under the component's own lock, the
// save that follows a change included, so two changes never interleave.
#pragma once

#include "Quib/core/CoreRecords.h"
#include "Quib/core/FilePersistence.h"
#include "Quib/core/QuibLogger.h"
#include "Quib/core/QuibRequest.h"
#include "Quib/varo/VaroRecords.h"
#include "Quib/varo/Wallets.h"
#include "platform/ids/Uuid.h"
#include "platform/time/Timestamp.h"

#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace quib::Varo {

// What a turn retrieved: its partitions, the memory node that returned
// each partition (by partition id), and the owners sharing a document.
struct Payload {
  std::vector<Partition> partitions;
  std::map<std::string, platform::ids::Uuid> peerSources;
  std::map<std::string, std::set<std::string>> coOwners;
};

struct Result {
  Contribution contribution;
};

class Component {
 public:
  explicit Component(QuibLogger logger);
  Component(const Component&) = delete;
  Component& operator=(const Component&) = delete;

  const QuibLogger& logger() const noexcept { return logger_; }

  // The turn's unpriced contribution; logged at info. Never fails.
  Result inference(const Payload& payload, const std::optional<QuibRequest>& request) const;

  // Stores a wallet with the starting balance for an owner who has none,
  // and saves the registry; an existing wallet is left as it is (no write).
  void initializeWallet(const std::string& ownerId);
  // The owner's stored wallet, or a new one with the starting balance
  // (not stored).
  Wallet wallet(const std::string& ownerId) const;
  // Books a priced turn into its spender's wallet and saves the registry.
  // A contribution without spender, or costing nothing, changes nothing.
  void book(const Contribution& contribution, std::vector<std::string> lattixIds, platform::time::Timestamp at);

 private:
  QuibLogger logger_;
  mutable std::mutex lock_;
  FilePersistence walletPersistence_;
  WalletRegistry walletRegistry_;
};

}  // namespace quib::Varo
