#include "Quib/core/CoreRecords.h"

#include "platform/url/Rfc3986.h"

#include <algorithm>
#include <cctype>

namespace quib {
namespace {

using platform::time::Timestamp;

std::string lowercased(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

template <class In>
std::string requiredURL(const In& object, std::string_view key) {
  auto text = object.template required<std::string>(key);
  if (text.empty() || !platform::url::isURIReference(text)) {
    object.member(key).failCorrupted("Invalid URL string.");
  }
  return text;
}

template <class Out>
void write(const Document& document, Out& out) {
  out.object()
      .field("id", document.id)
      .field("url", document.url)
      .field("owner_id", document.ownerId)
      .field("created_at", document.createdAt);
}

template <class In>
Document readDocument(const In& in) {
  auto object = in.object();
  Document document;
  document.id = object.template required<std::string>("id");
  document.url = requiredURL(object, "url");
  document.ownerId = object.template required<std::string>("owner_id");
  if (auto created = object.template optional<Timestamp>("created_at")) document.createdAt = *created;
  return document;
}

template <class Out>
void write(const Partition& partition, Out& out) {
  out.object()
      .field("id", partition.id)
      .field("document_id", partition.documentId)
      .field("url", partition.url)
      .field("embedding", partition.embedding)
      .field("compressed_embedding", partition.compressedEmbedding)
      .field("media_type", partition.mediaType)
      .field("text", partition.text)
      .field("owner_id", partition.ownerId)
      .field("metadata", partition.metadata);
}

template <class In>
Partition readPartition(const In& in) {
  auto object = in.object();
  Partition partition;
  partition.id = object.template required<std::string>("id");
  partition.documentId = object.template required<std::string>("document_id");
  partition.url = requiredURL(object, "url");
  partition.embedding = object.template required<std::vector<float>>("embedding");
  partition.compressedEmbedding = object.template optional<std::vector<std::uint16_t>>("compressed_embedding");
  partition.mediaType = object.template optional<MediaType>("media_type").value_or(MediaType::text);
  partition.text = object.template required<std::string>("text");
  partition.ownerId = lowercased(object.template required<std::string>("owner_id"));
  partition.metadata = object.template optional<std::vector<std::byte>>("metadata");
  return partition;
}

template <class Out>
void write(const DocumentReference& reference, Out& out) {
  out.object()
      .field("id", reference.id)
      .field("partition_id", reference.partitionId)
      .field("owner_id", reference.ownerId)
      .field("lattix_id", reference.lattixId)
      .field("shard_index", reference.shardIndex);
}

template <class In>
DocumentReference readReference(const In& in) {
  auto object = in.object();
  return {object.template required<std::string>("id"), object.template required<std::string>("partition_id"),
          object.template required<std::string>("owner_id"), object.template optional<std::string>("lattix_id"),
          object.template optional<std::int64_t>("shard_index")};
}

template <class Out>
void write(const Group::Metadata& metadata, Out& out) {
  out.object().field("description", metadata.description).field("tags", metadata.tags);
}

template <class In>
Group::Metadata readMetadata(const In& in) {
  auto object = in.object();
  return {object.template optional<std::string>("description"),
          object.template optional<std::vector<std::string>>("tags").value_or(std::vector<std::string>{})};
}

template <class Out>
void write(const Group& group, Out& out) {
  out.object()
      .field("id", group.id)
      .field("label", group.label)
      .field("owner_id", group.ownerId)
      .field("documents", group.documents)
      .field("access", group.access)
      .field("total_earnings", group.totalEarnings)
      .field("metadata", group.metadata);
}

template <class In>
Group readGroup(const In& in) {
  auto object = in.object();
  Group group;
  group.id = object.template required<std::string>("id");
  group.label = object.template required<std::string>("label");
  group.ownerId = object.template required<std::string>("owner_id");
  group.documents = object.template optional<std::vector<Document>>("documents").value_or(std::vector<Document>{});
  group.access = object.template optional<Access>("access");
  group.totalEarnings = object.template optional<double>("total_earnings");
  group.metadata = object.template optional<Group::Metadata>("metadata");
  return group;
}

}  // namespace

#define QUIB_RECORD_CODING_BODY(Record, reader)                                              \
  void Record::encode(platform::json::Encoder& out) const { write(*this, out); }          \
  void Record::encode(platform::plist::Encoder& out) const { write(*this, out); }         \
  Record Record::decode(const platform::json::Decoder& in) { return reader(in); }         \
  Record Record::decode(const platform::plist::Decoder& in) { return reader(in); }

QUIB_RECORD_CODING_BODY(Document, readDocument)
QUIB_RECORD_CODING_BODY(Partition, readPartition)
QUIB_RECORD_CODING_BODY(DocumentReference, readReference)
QUIB_RECORD_CODING_BODY(Group::Metadata, readMetadata)
QUIB_RECORD_CODING_BODY(Group, readGroup)

#undef QUIB_RECORD_CODING_BODY

}  // namespace quib
