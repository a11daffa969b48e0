#include "Quib/memory/GroupLeaderboard.h"

#include "platform/unicode/CaseMapping.h"

#include <algorithm>
#include <limits>

namespace quib {
namespace {

// Every available group of every active node of the app's scope, by id.
std::vector<Group> availableGroups(const LattixFanout& fanout, const std::optional<kyr::KyrApp>& app) {
  auto groups = fanout.library("", std::nullopt, "", std::nullopt, app).groups;
  std::erase_if(groups, [](const Group& group) { return group.access != Access::available; });
  return groups;
}

std::map<std::string, DocumentStats> statistics(const RegistryMutator& registry) {
  auto current = registry.currentRegistry();
  return current ? std::move(current->documentStats) : std::map<std::string, DocumentStats>{};
}

// (x − min) / (max − min) over the series; 0 everywhere for a flat one.
std::vector<double> normalised(const std::vector<double>& series) {
  if (series.empty()) return {};
  const auto [low, high] = std::minmax_element(series.begin(), series.end());
  const double range = *high - *low;
  std::vector<double> result;
  result.reserve(series.size());
  for (const double x : series) result.push_back(range > 0 ? (x - *low) / range : 0.0);
  return result;
}

bool contains(const std::string& text, const std::string& lowerQuery) {
  return platform::unicode::lowercased(text).find(lowerQuery) != std::string::npos;
}

}  // namespace

GroupMetrics GroupMetrics::of(const Group& group, const std::map<std::string, DocumentStats>& statistics) {
  GroupMetrics metrics;
  metrics.documentCount = static_cast<std::int64_t>(group.documents.size());
  for (const auto& document : group.documents) {
    const auto found = statistics.find(document.id);
    if (found == statistics.end()) continue;
    const auto& stats = found->second;
    metrics.totalEarnings += stats.totalEarned;
    metrics.retrievalCount += stats.retrievalCount;
    metrics.sentimentSum += stats.sentimentSum;
    if (stats.lastRetrieved && (!metrics.lastActivity || *stats.lastRetrieved >= *metrics.lastActivity)) {
      metrics.lastActivity = stats.lastRetrieved;
    }
  }
  return metrics;
}

double GroupMetrics::averageSentiment() const {
  return retrievalCount >= 1 ? sentimentSum / static_cast<double>(retrievalCount) : 0.5;
}

LeaderboardPage leaderboard(const LattixFanout& fanout, const RegistryMutator& registry, std::int64_t page,
                            std::int64_t pageSize, const std::optional<kyr::KyrApp>& app) {
  const auto groups = availableGroups(fanout, app);
  if (groups.empty()) return {};
  const auto stats = statistics(registry);

  struct Ranked {
    const Group* group;
    GroupMetrics metrics;
    double score = 0;
  };
  std::vector<Ranked> ranked;
  std::vector<double> earnings, retrievals, sentiments, documents;
  for (const auto& group : groups) {
    auto metrics = GroupMetrics::of(group, stats);
    earnings.push_back(metrics.totalEarnings);
    retrievals.push_back(static_cast<double>(metrics.retrievalCount));
    sentiments.push_back(metrics.averageSentiment());
    documents.push_back(static_cast<double>(metrics.documentCount));
    ranked.push_back({&group, std::move(metrics)});
  }
  const auto nE = normalised(earnings), nR = normalised(retrievals), nS = normalised(sentiments),
             nD = normalised(documents);
  for (std::size_t i = 0; i < ranked.size(); ++i) {
    ranked[i].score = nD[i] * 0.1 + (nS[i] * 0.2 + (nR[i] * 0.3 + nE[i] * 0.4));
  }
  std::stable_sort(ranked.begin(), ranked.end(), [](const Ranked& a, const Ranked& b) { return a.score > b.score; });

  LeaderboardPage result;
  result.total = static_cast<std::int64_t>(ranked.size());
  const std::int64_t size = std::clamp<std::int64_t>(pageSize, 1, 100);
  const std::int64_t index = std::max<std::int64_t>(page, 1) - 1;
  // A page so far out that its start does not fit in 64 bits is past the end.
  if (index > std::numeric_limits<std::int64_t>::max() / size) return result;
  const std::int64_t start = index * size;
  if (start >= result.total) return result;
  const std::int64_t end = std::min(result.total, start + size);
  for (std::int64_t position = start; position < end; ++position) {
    const auto& entry = ranked[static_cast<std::size_t>(position)];
    std::int64_t rank = position + 1;
    if (position > start && entry.score == ranked[static_cast<std::size_t>(position - 1)].score) {
      rank = result.entries.back().rank;
    }
    InfiniteGroupEntry out;
    out.group = *entry.group;
    out.group.totalEarnings = entry.metrics.totalEarnings;
    out.score = entry.score;
    out.retrievalCount = entry.metrics.retrievalCount;
    out.averageSentiment = entry.metrics.averageSentiment();
    out.lastActivity = entry.metrics.lastActivity;
    out.rank = rank;
    result.entries.push_back(std::move(out));
  }
  return result;
}

std::vector<Group> searchGroups(const LattixFanout& fanout, const RegistryMutator& registry, const std::string& query,
                                std::int64_t limit, const std::optional<kyr::KyrApp>& app) {
  if (query.empty()) return {};
  const auto size = static_cast<std::size_t>(std::clamp<std::int64_t>(limit, 1, 100));
  auto groups = availableGroups(fanout, app);
  if (groups.empty()) return {};
  const auto stats = statistics(registry);
  const std::string lowerQuery = platform::unicode::lowercased(query);

  std::vector<std::pair<double, Group>> matches;
  for (auto& group : groups) {
    bool matched = contains(group.label, lowerQuery);
    if (!matched && group.metadata) {
      matched = (group.metadata->description && contains(*group.metadata->description, lowerQuery)) ||
                std::any_of(group.metadata->tags.begin(), group.metadata->tags.end(), [&](const std::string& tag) {
                  return platform::unicode::lowercased(tag) == lowerQuery;
                });
    }
    if (!matched) continue;
    const auto metrics = GroupMetrics::of(group, stats);
    matches.emplace_back(0.5 * static_cast<double>(metrics.retrievalCount) + metrics.totalEarnings, std::move(group));
  }
  std::stable_sort(matches.begin(), matches.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  std::vector<Group> best;
  for (auto& [score, group] : matches) {
    if (best.size() == size) break;
    best.push_back(std::move(group));
  }
  return best;
}

}  // namespace quib
