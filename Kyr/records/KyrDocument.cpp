#include "Kyr/records/KyrDocument.h"

#include "Kyr/home/Text.h"
#include "Kyr/records/KyrRecordError.h"
#include "platform/unicode/CaseMapping.h"
#include "platform/url/Rfc3986.h"
#include "proto/lattix/v1/library.pb.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <set>

namespace kyr {
namespace {

// Lower-cased, cut at Unicode White_Space, pieces joined by single spaces.
std::string normalized(std::string_view name) {
  const std::string lower = platform::unicode::lowercased(name);
  std::string result;
  std::string word;
  const auto* bytes = reinterpret_cast<const uint8_t*>(lower.data());
  const auto length = static_cast<int32_t>(lower.size());
  for (int32_t i = 0; i < length;) {
    const int32_t start = i;
    UChar32 c;
    U8_NEXT(bytes, i, length, c);
    if (c >= 0 && u_isUWhiteSpace(c)) {
      if (!word.empty()) result += (result.empty() ? "" : " ") + word;
      word.clear();
    } else {
      word.append(lower, static_cast<std::size_t>(start), static_cast<std::size_t>(i - start));
    }
  }
  if (!word.empty()) result += (result.empty() ? "" : " ") + word;
  return result;
}

}  // namespace

std::vector<KyrRecord::Entity> KyrDocument::graphEntities() const {
  std::vector<KyrRecord::Entity> result = entities;
  std::set<std::string> names;
  for (const auto& entity : entities) names.insert(normalized(entity.name));
  for (const auto& tag : record.tags) {
    const std::string_view trimmed = text::trimmingWhitespaceAndNewlines(tag);
    if (trimmed.empty()) continue;
    if (names.insert(normalized(trimmed)).second) result.push_back({std::string(trimmed), "concept"});
  }
  return result;
}

std::string KyrDocument::metadata() const { return record.canonicalJSON(); }

void KyrDocument::validate() const {
  record.validate();
  if (partitions.empty()) throw KyrRecordError::noPartitions(record.id);
  for (std::size_t index = 0; index < partitions.size(); ++index) {
    const Partition& partition = partitions[index];
    const bool hasVector = partition.embedding && !partition.embedding->empty();
    if (text::trimmingWhitespaceAndNewlines(partition.text).empty() && !hasVector) {
      throw KyrRecordError::emptyPartition(record.id, static_cast<std::int64_t>(index));
    }
    if (partition.url && !partition.url->empty() && !platform::url::isURIReference(*partition.url)) {
      throw KyrRecordError::invalidURL(record.id, *partition.url);
    }
  }
  const std::size_t bytes = metadata().size();
  if (bytes > maximumMetadataBytes) throw KyrRecordError::metadataTooLarge(record.id, static_cast<std::int64_t>(bytes));
}

std::optional<KyrDocument> KyrDocument::fromContent(const lattix::v1::LattixDocumentContent& content) {
  auto record = KyrRecord::decode(content.metadata());
  if (!record) return std::nullopt;
  const std::string ownFileSuffix = "/documents/" + content.id();
  std::vector<Partition> partitions;
  for (int i = 0; i < content.texts_size(); ++i) {
    Partition partition{.text = content.texts(i)};
    if (i < content.partitions_size()) {
      const auto& entry = content.partitions(i);
      std::string url = entry.url();
      if (url.starts_with("file:") && url.ends_with(ownFileSuffix)) url.clear();
      if (!url.empty()) {
        partition.region = KyrRecord::Region::fromURL(url);
        partition.url = std::move(url);
      }
      if (entry.embedding_size() > 0) partition.embedding.emplace(entry.embedding().begin(), entry.embedding().end());
    }
    partitions.push_back(std::move(partition));
  }
  return KyrDocument{.record = std::move(*record), .partitions = std::move(partitions)};
}

}  // namespace kyr
