#include "Lattix/registry/RegistryStartup.h"

#include "Lattix/files/DocumentFiles.h"

#include <spdlog/spdlog.h>

#include <algorithm>

namespace lattix {
namespace {

using Service = LattixLogger::ServicesType;

}  // namespace

RegistryStartup::Result RegistryStartup::run(const std::filesystem::path& dataDirectory,
                                             StateFile<LattixRegistry> registryFile, const LattixLogger& logger) {
  const bool sharded = DocumentFiles::shardFlatLayout(dataDirectory, logger.base());
  auto restored = registryFile.restoreWithStatus();
  Result result{std::move(restored.value).value_or(LattixRegistry()), {}, restored.status};
  auto& registry = result.registry;

  std::vector<std::string> missing;
  for (const auto& [documentId, owners] : *registry.documentOwners) {
    const auto key = DocumentFiles::documentKey(documentId);
    if (!key) {
      missing.push_back(documentId);
      continue;
    }
    FilePersistence file(*key, logger.base());
    auto restored = file.restoreWithStatus<Document>();
    if (restored.value) {
      result.precached.emplace(documentId, std::move(*restored.value));
    } else if (restored.status == RestoreStatus::missing) {
      missing.push_back(documentId);
    }
  }

  if (!sharded && !missing.empty()) {
    if (logger.base()) {
      logger.base()->info("\u26A0\uFE0F " + std::to_string(missing.size()) +
                          " document file(s) not in their shards yet; none dropped");
    }
    missing.clear();
  }
  if (!missing.empty()) {
    for (const auto& id : missing) registry.removeOrphaned(id);
    registryFile.write(registry);
    logger.info([&] { return "\u26A0\uFE0F Removed " + std::to_string(missing.size()) + " orphaned document(s)"; },
                {.event = "Registry Init", .service = Service::database});
  }

  std::size_t stale = 0;
  for (const auto& [owner, records] : *registry.ownersGroups) {
    const auto kept = std::count_if(records.begin(), records.end(), [&](const Group& record) {
      const auto holder = registry.groupOwners->find(record.id);
      return holder != registry.groupOwners->end() && holder->second == owner;
    });
    stale += records.size() - static_cast<std::size_t>(kept);
  }
  if (stale > 0) {
    for (auto& [owner, records] : registry.ownersGroups.mutable_()) {
      std::erase_if(records, [&](const Group& record) {
        const auto holder = registry.groupOwners->find(record.id);
        return holder == registry.groupOwners->end() || holder->second != owner;
      });
    }
    registryFile.write(registry);
    logger.warning(
        [&] { return "\u26A0\uFE0F Removed " + std::to_string(stale) + " stale group reference(s) from ownersGroups"; },
        {.service = Service::database});
  }

  const bool sorted = std::all_of(registry.ownersGroups->begin(), registry.ownersGroups->end(), [](const auto& entry) {
    return std::is_sorted(entry.second.begin(), entry.second.end(),
                          [](const Group& a, const Group& b) { return a.id < b.id; });
  });
  if (!sorted) {
    for (auto& [owner, records] : registry.ownersGroups.mutable_()) {
      std::stable_sort(records.begin(), records.end(), [](const Group& a, const Group& b) { return a.id < b.id; });
    }
  }

  logger.debug([&] {
    return "\u269C\uFE0F Database Registry initialized \u2014 " + std::to_string(result.precached.size()) +
           " document(s) pre-cached";
  }, {.service = Service::database});
  return result;
}

}  // namespace lattix
