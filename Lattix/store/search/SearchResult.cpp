#include "Lattix/store/search/SearchResult.h"

namespace lattix {

std::vector<Partition> SearchResult::partitions() const {
  std::vector<Partition> all;
  for (const auto& group : data) all.insert(all.end(), group.partitions.begin(), group.partitions.end());
  return all;
}

std::vector<DocumentReference> SearchResult::asDocumentReference() const {
  std::vector<DocumentReference> references;
  for (const auto& partition : partitions()) {
    references.push_back({partition.documentId, partition.id, partition.ownerId, std::nullopt, std::nullopt});
  }
  return references;
}

std::vector<std::pair<float, Partition>> SearchResult::partitionWithScores() const {
  std::vector<std::pair<float, Partition>> pairs;
  for (const auto& group : data) {
    for (std::size_t i = 0; i < group.scores.size() && i < group.partitions.size(); ++i) {
      pairs.emplace_back(group.scores[i], group.partitions[i]);
    }
  }
  return pairs;
}

SearchChatResult SearchChatResult::from(const SearchResult& result) {
  SearchChatResult chat;
  chat.partitions = result.partitions();
  chat.references = result.asDocumentReference();
  for (const auto& partition : chat.partitions) chat.context.push_back(partition.text);
  chat.adjustments = result.adjustments;
  chat.trace = result.trace;
  for (const auto& group : result.data) {
    for (std::size_t i = 0; i < group.partitions.size(); ++i) {
      chat.scores.push_back(i < group.scores.size() ? group.scores[i] : 0.0f);
    }
  }
  return chat;
}

}  // namespace lattix
