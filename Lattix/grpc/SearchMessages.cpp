#include "Lattix/grpc/SearchMessages.h"

#include "Lattix/grpc/WireCount.h"

namespace lattix {

DatabaseRequest searchStoreRequest(const v1::LattixSearchRequest& request, const kyr::LaneID& lane) {
  DatabaseRequest store = DatabaseRequest::forOwner(request.owner_id(), lane);
  if (!request.group_ids().empty()) {
    store.groups.emplace();
    for (const auto& id : request.group_ids()) {
      Group group;
      group.id = id;
      group.ownerId = request.owner_id();
      store.groups->push_back(std::move(group));
    }
  }
  if (!request.entities().empty()) store.entities.emplace(request.entities().begin(), request.entities().end());
  store.aggregate = request.aggregate();
  store.scope = request.scope() == "global" ? DatabaseRequestScope::global : DatabaseRequestScope::personal;
  if (!request.media_type().empty()) {
    store.mediaType = mediaTypeFromRawValue(request.media_type()).value_or(MediaType::text);
  }
  if (request.top_k() > 0) store.topK = request.top_k();
  return store;
}

v1::LattixPartitionResult partitionResult(const std::string& lattixId, float score, const Partition& partition,
                                          const std::optional<DocumentHeader>& header) {
  v1::LattixPartitionResult result;
  result.set_lattix_id(lattixId);
  result.set_partition_id(partition.id);
  result.set_document_id(partition.documentId);
  result.set_owner_id(partition.ownerId);
  result.set_text(partition.text);
  result.set_score(score);
  result.set_shard_index(0);
  if (!header) return result;
  result.set_name(header->name.value_or(""));
  result.set_group_id(header->groupId.value_or(""));
  if (header->metadata) {
    result.set_metadata(reinterpret_cast<const char*>(header->metadata->data()), header->metadata->size());
  }
  // A partition filed without an address of its own carries its document's.
  if (header->documentURL && !partition.url.empty() && partition.url != *header->documentURL) {
    result.set_url(partition.url);
  }
  return result;
}

v1::LattixGraphTrace traceMessage(const GraphSearchTrace& trace) {
  v1::LattixGraphTrace message;
  for (const auto& id : trace.matchedEntityIds) message.add_matched_entity_ids(id);
  for (const auto& id : trace.expansionEdges) message.add_expansion_edge_ids(id);
  message.set_expanded_document_count(wireCount(trace.expandedDocumentCount));
  for (const auto& name : trace.matchedEntityNames) message.add_matched_entity_names(name);
  message.set_media_type(trace.mediaType);
  return message;
}

}  // namespace lattix
