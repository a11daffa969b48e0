#include "Lattix/grpc/LattixLibraryServiceImpl.h"

#include "Lattix/grpc/LibraryPaging.h"
#include "Lattix/grpc/OwnLane.h"
#include "Lattix/files/DocumentFiles.h"
#include "Lattix/files/FilePersistence.h"
#include "Lattix/registry/LattixSharedLanes.h"

#include <spdlog/logger.h>

#include <chrono>
#include <set>

namespace lattix {
namespace {

std::int64_t wholeSeconds(platform::time::Timestamp time) {
  return std::chrono::duration_cast<std::chrono::seconds>(time.time_since_epoch()).count();
}

v1::LattixGroup toProto(const Group& group) {
  v1::LattixGroup out;
  out.set_id(group.id);
  out.set_label(group.label);
  out.set_owner_id(group.ownerId);
  for (const Document& document : group.documents) {
    auto* mapped = out.add_documents();
    mapped->set_id(document.id);
    mapped->set_url(document.url);
    mapped->set_owner_id(document.ownerId);
    mapped->set_name(document.name.value_or(""));
    mapped->set_created_at(wholeSeconds(document.createdAt));
  }
  if (group.access) out.set_access(std::string(rawValue(*group.access)));
  out.set_total_earnings(group.totalEarnings.value_or(0));
  if (group.metadata) {
    out.set_group_description(group.metadata->description.value_or(""));
    for (const auto& tag : group.metadata->tags) out.add_tags(tag);
  }
  return out;
}

}  // namespace

v1::LattixLibraryResponse LattixLibraryServiceImpl::library(const v1::LattixLibraryRequest& request,
                                                            const LaneCaller& caller) {
  const kyr::LaneID lane = readLane(resolver_->scope(caller));
  database_.logger().base()->info("libraryRequest — owner: " + request.owner_id() +
                                  " lattix: " + request.lattix_id());
  v1::LattixLibraryResponse response;
  const auto registry = database_.registry();
  if (!registry) return response;

  if (!request.document_ids().empty()) {
    const std::set<std::string> documentIds(request.document_ids().begin(), request.document_ids().end());
    std::set<std::string> groupIds;
    for (const auto& documentId : documentIds) {
      if (!registry->isVisible(documentId, lane, LattixSharedLanes::current())) continue;
      const auto groups = registry->documentGroups->find(documentId);
      if (groups == registry->documentGroups->end()) continue;
      for (const auto& groupId : groups->second) {
        if (registry->isGroupVisible(groupId, lane, LattixSharedLanes::current())) groupIds.insert(groupId);
      }
    }
    for (const auto& groupId : groupIds) {
      if (const auto group = database_.buildGroup(groupId, *registry)) *response.add_groups() = toProto(*group);
    }
    return response;
  }

  std::optional<std::vector<Group>> available;
  if (request.include_available()) available = database_.availableGroupEntries(lane);
  const LibraryPage page =
      libraryPage(database_.groupEntries(request.owner_id(), lane), available, request.limit(), request.after_id());
  for (const Group& record : page.records) {
    if (const auto group = database_.buildGroup(record, *registry)) *response.add_groups() = toProto(*group);
  }
  response.set_has_more(page.hasMore);
  return response;
}

v1::LattixDocumentsResponse LattixLibraryServiceImpl::documents(const v1::LattixDocumentsRequest& request,
                                                                const LaneCaller& caller) {
  const kyr::LaneID lane = readLane(resolver_->scope(caller));
  database_.logger().base()->info("documentsRequest — owner: " + request.owner_id() +
                                  " ids: " + std::to_string(request.document_ids_size()));
  v1::LattixDocumentsResponse response;
  const auto registry = database_.registry();
  if (!registry) return response;
  for (const auto& documentId : request.document_ids()) {
    if (auto content =
            assembleContent(documentId, request.owner_id(), *registry, lane, request.include_embeddings())) {
      *response.add_documents() = std::move(*content);
    }
  }
  return response;
}

v1::LattixExportCorpusResponse LattixLibraryServiceImpl::exportCorpus(const v1::LattixExportCorpusRequest& request,
                                                                      const LaneCaller& caller) {
  const kyr::LaneID lane = readLane(resolver_->scope(caller));
  database_.logger().base()->info("exportCorpus — owner: " + request.owner_id() +
                                  " groups: " + std::to_string(request.group_ids_size()) +
                                  " prefix: " + request.document_id_prefix());
  v1::LattixExportCorpusResponse response;
  const auto registry = database_.registry();
  if (!registry) return response;

  const std::set<std::string> wanted(request.group_ids().begin(), request.group_ids().end());
  const std::string& prefix = request.document_id_prefix();
  std::set<std::string> ids;
  for (const Group& record : database_.groupEntries(request.owner_id(), lane)) {
    if (!wanted.empty() && !wanted.contains(record.id)) continue;
    const auto members = registry->groups->find(record.id);
    if (members == registry->groups->end()) continue;
    for (const auto& id : members->second) {
      if (id.starts_with(prefix)) ids.insert(id);
    }
  }
  if (!request.after_id().empty()) ids.erase(ids.begin(), ids.upper_bound(request.after_id()));

  const std::size_t pageSize = request.limit() >= 1 ? static_cast<std::size_t>(request.limit()) : ids.size();
  response.set_has_more(pageSize < ids.size());
  std::size_t taken = 0;
  for (auto id = ids.begin(); id != ids.end() && taken < pageSize; ++id, ++taken) {
    if (auto content = assembleContent(*id, request.owner_id(), *registry, lane, request.include_embeddings())) {
      *response.add_documents() = std::move(*content);
    }
  }
  return response;
}

std::optional<v1::LattixDocumentContent> LattixLibraryServiceImpl::assembleContent(
    const std::string& documentId, const std::string& ownerId, const LattixRegistry& registry,
    const kyr::LaneID& lane, bool includeEmbeddings) const {
  if (!registry.isVisible(documentId, lane, LattixSharedLanes::current())) return std::nullopt;
  const auto owners = registry.documentOwners->find(documentId);
  const bool owned = owners != registry.documentOwners->end() && owners->second.contains({ownerId});
  if (!owned && !registry.availableDocumentIds->contains(documentId)) return std::nullopt;

  const auto key = DocumentFiles::partitionDataKey(documentId);
  if (!key) return std::nullopt;
  const auto partitions = FilePersistence(*key, database_.logger().base()).restore<std::vector<PartitionData>>();
  if (!partitions || partitions->empty()) return std::nullopt;

  v1::LattixDocumentContent content;
  content.set_id(documentId);
  for (const auto& partition : *partitions) content.add_texts(partition.data);
  content.set_media_type(std::string(rawValue(partitions->front().mediaType)));
  if (const auto table = database_.table()) {
    const auto index = table->indices().find(documentId);
    if (index != table->indices().end() && index->second->metadata()) {
      const auto& bytes = *index->second->metadata();
      content.set_metadata(std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    }
  }
  if (includeEmbeddings) {
    for (const auto& partition : *partitions) {
      auto* out = content.add_partitions();
      out->set_id(partition.id);
      out->set_url(partition.url);
      for (const float value : partition.embeddingFloats().value_or(std::vector<float>{})) out->add_embedding(value);
    }
  }
  if (const auto document = database_.document(documentId)) {
    content.set_name(document->name.value_or(""));
    content.set_owner_id(document->ownerId);
    content.set_created_at(wholeSeconds(document->createdAt));
  } else {
    content.set_owner_id(partitions->front().ownerId);
  }

  std::optional<std::string> groupId;
  if (const auto filed = registry.ownerDocumentGroup->find(ownerId); filed != registry.ownerDocumentGroup->end()) {
    if (const auto group = filed->second.find(documentId); group != filed->second.end()) groupId = group->second;
  }
  if (!groupId) {
    const auto groups = registry.documentGroups->find(documentId);
    if (groups != registry.documentGroups->end() && !groups->second.empty()) groupId = *groups->second.begin();
  }
  if (groupId) {
    content.set_group_id(*groupId);
    if (const Group* record = registry.groupRecord(*groupId)) content.set_group_label(record->label);
  }
  return content;
}

}  // namespace lattix
