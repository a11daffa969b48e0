#include "Kyr/records/KyrRecordable.h"

#include "platform/url/Rfc3986.h"

namespace kyr::recordable {

std::vector<KyrDocument::Partition> chunkPartitions(std::string_view text) {
  std::vector<KyrDocument::Partition> partitions;
  for (auto& chunk : KyrChunker::split(text, 1500, 2000)) partitions.push_back({.text = std::move(chunk)});
  return partitions;
}

std::string regionBase(std::string_view base) {
  std::string_view kept = base;
  const auto hash = base.find('#');
  if (hash != std::string_view::npos) {
    const std::string_view before = base.substr(0, hash);
    const std::string_view after = base.substr(hash + 1);
    if (!before.empty()) {
      kept = before;
    } else if (!after.empty()) {
      kept = after;
    }
  }
  if (platform::url::isURIReference(kept)) return std::string(kept);
  return platform::url::percentEncodingPath(kept);
}

std::vector<KyrDocument::Partition> addressRegions(std::vector<KyrDocument::Partition> partitions,
                                                   const KyrRecord& envelope) {
  const std::string base = envelope.image && envelope.image->location ? *envelope.image->location
                                                                      : "kyr:" + envelope.documentID();
  const std::string regionAddress = regionBase(base) + "#";
  for (auto& partition : partitions) {
    if (!partition.url && partition.region) partition.url = regionAddress + partition.region->fragment();
  }
  return partitions;
}

}  // namespace kyr::recordable
