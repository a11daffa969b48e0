#include "Lattix/index/PartitionTable.h"

#include "Lattix/index/ScanPool.h"
#include "platform/plist/Plist.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <numeric>

namespace lattix {
namespace {

using IdSet = std::set<std::string>;

void intersect(IdSet& set, const IdSet& with) {
  std::erase_if(set, [&](const std::string& id) { return !with.contains(id); });
}

template <class Map, class Key>
const typename Map::mapped_type* find(const Map& map, const Key& key) {
  const auto it = map.find(key);
  return it == map.end() ? nullptr : &it->second;
}

std::string quotedList(const std::vector<std::string>& items) {
  std::string text = "[";
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) text += ", ";
    text += "\"" + items[i] + "\"";
  }
  return text + "]";
}

}  // namespace

const PartitionIndex* PartitionTable::index(const std::string& documentId) const {
  const auto* found = find(*indices_, documentId);
  return found ? found->get() : nullptr;
}

std::optional<PartitionIndex::TrainingReport> PartitionTable::put(const std::string& documentId,
                                                                  const std::vector<Partition>& partitions,
                                                                  std::vector<std::string> entityIds,
                                                                  std::optional<std::vector<std::byte>> metadata,
                                                                  RandomSource& random) {
  std::vector<Partition> embedded;
  for (const auto& partition : partitions) {
    if (!partition.embedding.empty()) embedded.push_back(partition);
  }
  if (embedded.empty()) return std::nullopt;
  auto index = std::make_shared<PartitionIndex>();
  const auto report = index->train(embedded, std::move(entityIds), random);
  index->setMetadata(std::move(metadata));
  indices_.mutable_()[documentId] = std::move(index);
  keys_.mutable_().insert(documentId);
  return report;
}

std::vector<std::string> PartitionTable::remove(const std::string& documentId) {
  std::vector<std::string> entityIds;
  if (const auto* existing = index(documentId)) entityIds = existing->entityIds();
  if (keys_->contains(documentId)) keys_.mutable_().erase(documentId);
  if (indices_->contains(documentId)) indices_.mutable_().erase(documentId);
  return entityIds;
}

void PartitionTable::setEntityIds(const std::string& documentId, std::vector<std::string> entityIds) {
  const auto* existing = index(documentId);
  if (!existing) return;
  auto changed = std::make_shared<PartitionIndex>(*existing);
  changed->setEntityIds(std::move(entityIds));
  indices_.mutable_()[documentId] = std::move(changed);
}

std::vector<ResultGroup> PartitionTable::ranked(std::vector<ResultGroup> groups, std::optional<std::int64_t> limit) {
  std::vector<std::pair<float, Partition*>> pairs;
  for (auto& group : groups) {
    const auto count = std::min(group.scores.size(), group.partitions.size());
    for (std::size_t i = 0; i < count; ++i) pairs.emplace_back(group.scores[i], &group.partitions[i]);
  }
  std::stable_sort(pairs.begin(), pairs.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  if (limit && static_cast<std::size_t>(std::max<std::int64_t>(*limit, 0)) < pairs.size()) {
    pairs.resize(static_cast<std::size_t>(std::max<std::int64_t>(*limit, 0)));
  }
  if (pairs.empty()) return {};
  ResultGroup group;
  group.scores.reserve(pairs.size());
  group.partitions.reserve(pairs.size());
  for (const auto& [score, partition] : pairs) {
    group.scores.push_back(score);
    group.partitions.push_back(std::move(*partition));
  }
  return {std::move(group)};
}

PartitionTable::SearchResult PartitionTable::search(const SearchInput& input) const {
  const auto start = std::chrono::steady_clock::now();
  const auto& scope = input.scope;
  IdSet candidates = scope.candidates;

  // Graph evidence.
  std::map<std::string, float> multipliers;
  const bool codeRequest = scope.mediaType == MediaType::code;
  if (codeRequest) {
    if (input.graph && !input.identifierScores.empty()) {
      std::map<std::string, float> sums;
      for (const auto& [entityId, score] : input.identifierScores) {
        const auto* entity = find(input.graph->entities(), entityId);
        if (!entity) continue;
        for (const auto& documentId : entity->documentIds) {
          if (candidates.contains(documentId)) sums[documentId] += score;
        }
      }
      for (const auto& [documentId, sum] : sums) multipliers[documentId] = std::max(std::pow(0.85f, sum), 0.6f);
    }
  } else if (input.graph && !input.matchedRelationshipIds.empty()) {
    intersect(candidates, input.graph->documentsLinkedToRelationships(input.matchedRelationshipIds));
  } else if (!input.matchedEntityIds.empty()) {
    std::erase_if(candidates, [&](const std::string& documentId) {
      const auto* found = index(documentId);
      if (!found) return true;
      const auto& ids = found->entityIds();
      return std::none_of(ids.begin(), ids.end(), [&](const std::string& id) { return input.matchedEntityIds.contains(id); });
    });
  }

  // Parallel scan, one slot per candidate.
  const std::vector<std::string> listed(candidates.begin(), candidates.end());
  std::vector<std::optional<PartitionIndex::SearchOutcome>> slots(listed.size());
  parallelFor(listed.size(), [&](std::size_t i) {
    if (const auto* found = index(listed[i])) slots[i] = found->search(input.embedding, input.k, input.metadataLoader, true);
  });

  // Identifier boost and adjustments.
  SearchResult result;
  std::vector<ResultGroup> working;
  for (auto& slot : slots) {
    if (!slot) continue;
    auto& group = slot->result;
    if (!group.partitions.empty()) {
      if (const auto* multiplier = find(multipliers, group.partitions.front().documentId)) {
        for (auto& score : group.scores) score *= *multiplier;
      }
    }
    working.push_back(std::move(group));
    if (slot->adjustment) result.adjustments.push_back(std::move(*slot->adjustment));
  }

  // Trace and graph expansion.
  const detail::ExpansionContext context{input, *indices_, multipliers.size()};
  result.trace = detail::initialTrace(context);
  if (input.expand && !codeRequest) {
    if (auto expanded = detail::expand(context, working)) result.trace = std::move(expanded);
  }

  // Media filter.
  if (scope.mediaType && input.metadataLoader) {
    std::vector<ResultGroup> filtered;
    for (auto& group : working) {
      ResultGroup kept;
      const auto count = std::min(group.scores.size(), group.partitions.size());
      for (std::size_t i = 0; i < count; ++i) {
        if (group.partitions[i].mediaType != *scope.mediaType) continue;
        kept.scores.push_back(group.scores[i]);
        kept.partitions.push_back(std::move(group.partitions[i]));
      }
      if (!kept.partitions.empty()) filtered.push_back(std::move(kept));
    }
    working = std::move(filtered);
  }

  std::optional<std::int64_t> limit;
  if (scope.topK && *scope.topK >= 1) limit = scope.topK;
  result.data = ranked(std::move(working), limit);

  const double milliseconds =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  char elapsed[64];
  std::snprintf(elapsed, sizeof elapsed, "%.1f", milliseconds);
  const std::size_t retrieved = result.data.empty() ? 0 : result.data.front().partitions.size();
  result.summary = std::string("Search completed in ") + elapsed + "ms — " + std::to_string(retrieved) +
                   " partitions retrieved";

  if (!result.adjustments.empty()) {
    std::int64_t partitions = 0;
    std::vector<std::string> texts;
    for (const auto& adjustment : result.adjustments) {
      partitions += adjustment.partitionCount;
      texts.push_back(quotedList(adjustment.original) + " → " + quotedList(adjustment.inferred));
    }
    std::string joined;
    for (std::size_t i = 0; i < texts.size(); ++i) joined += (i > 0 ? " | " : "") + texts[i];
    result.adjustmentSummary = "⚜️ Adjusted " + std::to_string(partitions) + " partitions across " +
                               std::to_string(result.adjustments.size()) + " indices — distances: " + joined;
  }

  if (input.logger) {
    using Service = LattixLogger::ServicesType;
    input.logger->info([&] { return result.summary; },
                       {.event = "Table Search", .service = Service::database, .request = scope.requestTag});
    if (result.adjustmentSummary) {
      input.logger->info([&] { return *result.adjustmentSummary; },
                         {.event = "Infer", .service = Service::orlanza, .externalOnly = true});
    }
  }
  return result;
}

void PartitionTable::encode(platform::plist::Encoder& out) const {
  auto object = out.object();
  object.field("keys", *keys_);
  auto indices = object.member("indices").object();
  for (const auto& [documentId, index] : *indices_) indices.field(documentId, *index);
}

PartitionTable PartitionTable::decode(const platform::plist::Decoder& in) {
  const auto object = in.object();
  PartitionTable table;
  table.keys_ = CopyOnWrite<std::set<std::string>>(object.required<std::set<std::string>>("keys"));
  IndexMap indices;
  for (auto& [documentId, index] : object.required<std::map<std::string, PartitionIndex>>("indices")) {
    indices.emplace(documentId, std::make_shared<const PartitionIndex>(std::move(index)));
  }
  table.indices_ = CopyOnWrite<IndexMap>(std::move(indices));
  return table;
}

bool operator==(const PartitionTable& a, const PartitionTable& b) {
  if (a.keys() != b.keys() || a.indices().size() != b.indices().size()) return false;
  return std::equal(a.indices().begin(), a.indices().end(), b.indices().begin(), [](const auto& x, const auto& y) {
    return x.first == y.first && *x.second == *y.second;
  });
}

}  // namespace lattix
