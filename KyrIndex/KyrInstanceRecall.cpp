// Recall: the searches of KyrInstance and the hits they give back.
#include "KyrIndex/KyrInstance.h"

#include "KyrIndex/WireFailures.h"

#include <algorithm>
#include <limits>

namespace kyr {

namespace {

std::optional<std::string> unlessEmpty(const std::string& text) {
  return text.empty() ? std::nullopt : std::optional<std::string>(text);
}

KyrRecall::Hit hitOf(const lattix::v1::LattixPartitionResult& result) {
  return {.documentID = result.document_id(),
          .partitionID = result.partition_id(),
          .text = result.text(),
          .distance = result.score(),
          .name = unlessEmpty(result.name()),
          .groupID = unlessEmpty(result.group_id()),
          .record = KyrRecord::decode(result.metadata()),
          .url = unlessEmpty(result.url())};
}

}  // namespace

std::int64_t KyrInstance::overFetched(std::int64_t topK) { return std::min<std::int64_t>(topK * 3, 64); }

KyrRecall KyrInstance::search(const std::string& question, const std::optional<std::vector<std::string>>& groups,
                              std::int64_t topK) {
  requireJoined();
  lattix::v1::LattixSearchRequest request;
  request.set_owner_id(owner().rawValue());
  request.set_query_text(question);
  request.set_scope("personal");
  request.set_top_k(static_cast<std::int32_t>(std::clamp<std::int64_t>(topK, 1, std::numeric_limits<std::int32_t>::max())));
  if (groups) {
    for (const std::string& group : *groups) request.add_group_ids(KyrRecord::groupID(app_, group));
  }
  request.set_aggregate(!groups);
  request.set_include_metadata(true);
  const auto response = translatingWireFailures([&] { return wire_->search(request); });

  KyrRecall recall;
  for (const auto& result : response.results()) recall.hits.push_back(hitOf(result));
  if (response.has_trace()) {
    const auto& trace = response.trace();
    recall.trace.matchedEntityNames.assign(trace.matched_entity_names().begin(), trace.matched_entity_names().end());
    recall.trace.expandedDocumentCount = trace.expanded_document_count();
  }
  return recall;
}

KyrRecall KyrInstance::recall(const std::string& question, const std::optional<std::vector<std::string>>& groups,
                              const std::optional<std::vector<KyrRecord::Kind>>& kinds, std::int64_t topK) {
  if (!kinds) return search(question, groups, topK);
  KyrRecall found = search(question, groups, overFetched(topK));
  KyrRecall kept{.hits = {}, .trace = std::move(found.trace)};
  for (KyrRecall::Hit& hit : found.hits) {
    if (static_cast<std::int64_t>(kept.hits.size()) >= topK) break;
    if (hit.record && std::find(kinds->begin(), kinds->end(), hit.record->kind) != kinds->end()) {
      kept.hits.push_back(std::move(hit));
    }
  }
  return kept;
}

}  // namespace kyr
