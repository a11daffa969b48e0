// The registry's start-up pass: finishes moving an old flat documents
// folder into shards, restores the registry state file, drops documents
// whose file is gone and group records that name no group of their owner,
// and reads every registered document for the document cache.
//
// Nothing is dropped while documents may still sit in the unfinished flat
// folder, nor for a document file that exists but cannot be read (it was
// set aside, not lost). The pass writes the registry file itself when it
// dropped something; the caller seeds the registry mutator and the document
// cache with the result. Runs once, on the database's start-up task.
#pragma once

#include "Lattix/logging/LattixLogger.h"
#include "Lattix/files/FilePersistence.h"
#include "Lattix/records/Document.h"
#include "Lattix/registry/LattixRegistry.h"

#include <filesystem>
#include <map>
#include <string>

namespace lattix {

class RegistryStartup {
 public:
  struct Result {
    LattixRegistry registry;
    std::map<std::string, Document> precached;
    // `unusable` when the registry file could not be read: the empty
    // registry then stands in for one that was set aside.
    RestoreStatus fileStatus = RestoreStatus::missing;
  };

  RegistryStartup() = delete;

  static Result run(const std::filesystem::path& dataDirectory, StateFile<LattixRegistry> registryFile,
                    const LattixLogger& logger);
};

}  // namespace lattix
