// The registry side of the database: start-up pass, group listings, access
// switches and document reads.
#include "Lattix/store/Database.h"

#include "Lattix/files/DocumentFiles.h"
#include "Lattix/registry/GroupListings.h"
#include "Lattix/registry/LattixSharedLanes.h"
#include "Lattix/registry/RegistryStartup.h"

#include <spdlog/spdlog.h>

namespace lattix {
namespace {

using Service = LattixLogger::ServicesType;

}  // namespace

void Database::initializeRegistry() {
  StateFile<LattixRegistry> registryFile(FilePersistence(registryKey(), baseLogger_));
  auto result = RegistryStartup::run(FilePersistence::getDefaultURL(), registryFile, logger_);
  registryUnreadable_ = result.fileStatus == RestoreStatus::unusable;
  registryMutator_->seed(std::move(result.registry));
  documentCache_.replaceAll(std::move(result.precached));
}

std::optional<Document> Database::document(const std::string& documentId) const {
  if (auto cached = documentCache_.get(documentId)) return cached;
  const auto key = DocumentFiles::documentKey(documentId);
  if (!key) return std::nullopt;
  return FilePersistence(*key, baseLogger_).restore<Document>();
}

std::optional<PartitionData> Database::partitionData(const std::string& documentId,
                                                     const std::string& partitionId) const {
  const auto key = DocumentFiles::partitionDataKey(documentId);
  if (!key) return std::nullopt;
  const auto records = FilePersistence(*key, baseLogger_).restore<std::vector<PartitionData>>();
  if (!records) return std::nullopt;
  for (const auto& record : *records) {
    if (record.id == partitionId) return record;
  }
  return std::nullopt;
}

DocumentHeader Database::documentHeader(const std::string& documentId, const std::string& ownerId,
                                        const std::optional<LattixRegistry>& registry) const {
  DocumentHeader header;
  if (registry) {
    if (auto records = registry->ownerDocumentGroup->find(ownerId); records != registry->ownerDocumentGroup->end()) {
      if (auto group = records->second.find(documentId); group != records->second.end()) header.groupId = group->second;
    }
    if (!header.groupId) {
      if (auto filed = registry->documentGroups->find(documentId); filed != registry->documentGroups->end()) {
        for (const auto& groupId : filed->second) {  // ascending
          auto owner = registry->groupOwners->find(groupId);
          if (owner != registry->groupOwners->end() && owner->second.id == ownerId) {
            header.groupId = groupId;
            break;
          }
        }
      }
    }
  }
  if (auto found = document(documentId)) {
    header.name = found->name;
    header.documentURL = found->url;
  }
  if (const auto table = tableMutator_->snapshot()) {
    if (const auto* index = table->index(documentId)) header.metadata = index->metadata();
  }
  return header;
}

std::vector<Group> Database::groups(const std::string& ownerId, const kyr::LaneID& lane, bool shared) const {
  waitUntilInitialized();
  const auto registry = registryMutator_->snapshot();
  if (!registry) return {};
  return GroupListings::groups(*registry, ownerId, lane, shared, LattixSharedLanes::current(),
                               [this](const std::string& id) { return document(id); });
}

std::vector<Group> Database::availableGroups(const kyr::LaneID& lane) const {
  waitUntilInitialized();
  const auto registry = registryMutator_->snapshot();
  if (!registry) return {};
  return GroupListings::availableGroups(*registry, lane, LattixSharedLanes::current(),
                                        [this](const std::string& id) { return document(id); });
}

std::vector<Group> Database::groupEntries(const std::string& ownerId, const kyr::LaneID& lane) const {
  waitUntilInitialized();
  const auto registry = registryMutator_->snapshot();
  if (!registry) return {};
  return GroupListings::groupEntries(*registry, ownerId, lane, LattixSharedLanes::current());
}

std::vector<Group> Database::availableGroupEntries(const kyr::LaneID& lane) const {
  waitUntilInitialized();
  const auto registry = registryMutator_->snapshot();
  if (!registry) return {};
  return GroupListings::availableGroupEntries(*registry, lane, LattixSharedLanes::current());
}

bool Database::updateGroupAccess(const std::string& groupId, const std::string& ownerId, Access access,
                                 const kyr::LaneID& lane) {
  const auto pass = writes_.enter();
  waitUntilInitialized();
  if (registryMutator_->updateGroupAccess(groupId, ownerId, access, lane)) return true;
  logger_.info([] { return std::string("Owner does not own this group."); },
               {.event = "Registry", .service = Service::database});
  return false;
}

bool Database::updateDocumentAccess(const std::string& documentId, const std::string& ownerId, Access access,
                                    const kyr::LaneID& lane) {
  const auto pass = writes_.enter();
  waitUntilInitialized();
  if (registryMutator_->updateDocumentAccess(documentId, ownerId, access, lane)) return true;
  logger_.info([] { return std::string("Owner does not own this document."); },
               {.event = "Registry", .service = Service::database});
  return false;
}

}  // namespace lattix
