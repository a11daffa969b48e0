// Two read-only views over the groups that owners made available on the
// memory nodes: the leaderboard (every available group ranked by a
// weighted score of earnings 0.4, retrievals 0.3, average sentiment 0.2
// and document count 0.1, each min-max normalised over all ranked groups,
// cut into pages with competition ranks) and the group search (available
// groups whose label or description contains the query, or with a tag
// equal to it, case-insensitively, ranked by retrievals and earnings).
//
// The groups come from a complete library listing of every active node of
// the app's scope; the per-document statistics from a snapshot of the
// service's owner registry (none before it is loaded). Nothing is cached
// or written; neither view fails: without a session client, active node or
// lane the answer is empty. Thread-safe.
#pragma once

#include "Quib/api/LibraryResponses.h"
#include "Quib/core/RegistryMutator.h"
#include "Quib/memory/LattixFanout.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quib {

// What the leaderboard ranks a group by.
struct GroupMetrics {
  double totalEarnings = 0;
  std::int64_t retrievalCount = 0;
  double sentimentSum = 0;
  std::int64_t documentCount = 0;
  std::optional<platform::time::Timestamp> lastActivity;

  // The sums over the group's documents that have statistics; every
  // document counts in documentCount.
  static GroupMetrics of(const Group& group, const std::map<std::string, DocumentStats>& statistics);
  // Sentiment per retrieval; 0.5 before the first retrieval.
  double averageSentiment() const;
};

struct LeaderboardPage {
  std::vector<InfiniteGroupEntry> entries;
  // The ranked groups over all pages.
  std::int64_t total = 0;
};

// Page `page` (1-based, below 1 counts as 1) of `pageSize` entries (cut
// to 1...100).
LeaderboardPage leaderboard(const LattixFanout& fanout, const RegistryMutator& registry, std::int64_t page,
                            std::int64_t pageSize, const std::optional<kyr::KyrApp>& app);

// At most `limit` (cut to 1...100) matching groups, best first; nothing
// for an empty query, without asking a node.
std::vector<Group> searchGroups(const LattixFanout& fanout, const RegistryMutator& registry, const std::string& query,
                                std::int64_t limit, const std::optional<kyr::KyrApp>& app);

}  // namespace quib
