// The write side of the service core towards the memory nodes: queued batch
// indexing with backoff, and removals broadcast to the caller's scope.

#include "Quib/core/QuibCore.h"

#include "platform/crypto/SecureRandom.h"

#include <algorithm>
#include <map>
#include <set>
#include <thread>

namespace quib {
namespace {

constexpr int kIndexAttempts = 3;

LogSubject embedding(const QuibRequest& request, std::optional<std::string> event = "Put Batch") {
  return {"Embedding", std::move(event), request.requestID, request.ownerId};
}

bool named(const std::optional<std::vector<std::string>>& lattixIds, const tunk::registration::LattixNode& node) {
  return !lattixIds || std::find(lattixIds->begin(), lattixIds->end(), node.lattixId.text()) != lattixIds->end();
}

}  // namespace

void QuibCore::enqueuePut(std::vector<BatchPutItem> items, QuibRequest request) {
  if (!memoryNodes()) throw MemoryUnavailable("No Lattix connected — documents not indexed");
  if (!lane(request.callerApp)) throw MemoryUnavailable("No lane for the caller — documents not indexed");
  const auto scope = nodeScope(request.callerApp);
  // A caller naming nodes may use any active one of them; otherwise a node
  // must be taking documents.
  auto candidates = request.lattixIds ? registryMutator_.activeNodes(scope) : registryMutator_.availableForStorage(scope);
  std::erase_if(candidates, [&](const auto& node) { return !named(request.lattixIds, node); });
  if (candidates.empty()) throw MemoryUnavailable("No Lattix available for storage — documents not indexed");
  if (!writes_.enqueuePut(std::move(items), std::move(request))) {
    throw MemoryUnavailable("The service is stopping — documents not indexed");
  }
}

void QuibCore::putBatch(const std::vector<BatchPutItem>& items, const QuibRequest& request) {
  logger_.info("Starting batch index (" + std::to_string(items.size()) + " doc(s))", embedding(request));
  auto nodes = memoryNodes();
  if (!nodes) {
    logger_.warning("putBatch: no Lattix connected — documents not indexed", embedding(request, std::nullopt));
    return;
  }
  for (int attempt = 0;; ++attempt) {
    auto outcome = nodes->fanoutIndex(items, request);
    if (outcome.success) {
      if (outcome.lattixId) {
        if (auto id = platform::ids::Uuid::parse(*outcome.lattixId)) registryMutator_.recordOwnerLattix(request.ownerId, *id);
      }
      const std::string node = outcome.lattixId.value_or("unknown");
      for (const auto& item : items) {
        logger_.info("Sent to Lattix " + node + " (docId: " + item.id + ")", embedding(request, std::nullopt));
      }
      return;
    }
    if (attempt == kIndexAttempts - 1) {
      logger_.warning("Lattix backpressure persisted after 3 attempt(s) — dropping " + std::to_string(items.size()) +
                          " item(s)",
                      embedding(request));
      return;
    }
    const auto base = backoffBase_ * (1 << attempt);
    const auto jitter = std::chrono::microseconds(platform::crypto::secureRandomUInt32() %
                                                  static_cast<std::uint32_t>(std::chrono::microseconds(backoffBase_).count() / 4 + 1));
    const auto delay = std::chrono::duration_cast<std::chrono::milliseconds>(base + jitter);
    logger_.info("Backpressure on attempt " + std::to_string(attempt + 1) + " — retrying in " +
                     std::to_string(delay.count()) + "ms",
                 embedding(request));
    std::this_thread::sleep_for(base + jitter);
  }
}

MemoryNodes::RemoveOutcome QuibCore::remove(const std::string& documentId, const std::optional<Group>&,
                                            const std::string& ownerId, const QuibRequest& request) {
  logger_.info("Broadcasting remove for document: " + documentId, {.event = "Remove Document"});
  if (auto nodes = memoryNodes()) return nodes->fanoutRemove({documentId}, ownerId, request.lattixIds, request.callerApp);
  logger_.warning("remove: no Lattix connected — vectors not removed");
  return {};
}

MemoryNodes::RemoveOutcome QuibCore::removeBatch(
    const std::vector<std::pair<std::string, std::string>>& documentAndOwnerIds, const QuibRequest& request) {
  MemoryNodes::RemoveOutcome outcome;
  if (documentAndOwnerIds.empty()) return outcome;
  auto nodes = memoryNodes();
  if (!nodes) {
    logger_.warning("_removeBatch: no Lattix connected — vectors not removed");
    return outcome;
  }
  std::map<std::string, std::vector<std::string>> byOwner;
  for (const auto& [documentId, ownerId] : documentAndOwnerIds) byOwner[ownerId].push_back(documentId);
  std::set<std::string> failed;
  for (const auto& [ownerId, documentIds] : byOwner) {
    const auto removal = nodes->fanoutRemove(documentIds, ownerId, request.lattixIds, request.callerApp);
    failed.insert(removal.failedNodes.begin(), removal.failedNodes.end());
    outcome.refused = outcome.refused || removal.refused;
  }
  outcome.failedNodes.assign(failed.begin(), failed.end());
  return outcome;
}

std::int64_t QuibCore::removeAll(const std::string& ownerId, const QuibRequest& request) {
  auto done = writes_.enqueueRemoveAll(ownerId, request);
  try {
    return done.get();
  } catch (const std::future_error&) {
    throw MemoryUnavailable("The service is stopping — nothing removed");
  }
}

std::int64_t QuibCore::removeAllNow(const std::string& ownerId, const QuibRequest& request) {
  auto nodes = memoryNodes();
  if (!nodes) {
    logger_.warning("_removeAll: no Lattix connected — vectors not removed", {.requestId = request.requestID, .ownerId = request.ownerId});
    return 0;
  }
  nodes->fanoutRemoveAll(ownerId, request.lattixIds, request.callerApp);
  return 0;
}

}  // namespace quib
