// The node's lattix.v1.LattixLibrary operations, all read-only: an owner's
// groups in pages (optionally with the groups other owners made available),
// the groups holding given documents, the contents of named documents, and
// an owner's documents exported in pages.
//
// Every call works in the caller's lane on one snapshot of the registry;
// before the store has restored its registry every answer is empty. Unknown,
// invisible or foreign documents and groups are left out without an error.
// Only the resolver's refusals end a call.
//
// Holds two references and nothing mutable: calls run concurrently and never
// wait for the store's writers. The database and resolver must outlive it.
#pragma once

#include "Lattix/grpc/ServiceOperations.h"
#include "Lattix/store/Database.h"

#include <memory>
#include <optional>

namespace lattix {

class LattixLibraryServiceImpl final : public LibraryOperations {
 public:
  LattixLibraryServiceImpl(Database& database, std::shared_ptr<const LaneResolver> resolver)
      : database_(database), resolver_(std::move(resolver)) {}

  v1::LattixLibraryResponse library(const v1::LattixLibraryRequest& request, const LaneCaller& caller) override;
  v1::LattixDocumentsResponse documents(const v1::LattixDocumentsRequest& request,
                                        const LaneCaller& caller) override;
  v1::LattixExportCorpusResponse exportCorpus(const v1::LattixExportCorpusRequest& request,
                                              const LaneCaller& caller) override;

 private:
  // The document's content for `ownerId`, or nothing when the lane may not
  // see it, the owner neither holds it nor may read it as available, or its
  // partitions cannot be read.
  std::optional<v1::LattixDocumentContent> assembleContent(const std::string& documentId, const std::string& ownerId,
                                                           const LattixRegistry& registry, const kyr::LaneID& lane,
                                                           bool includeEmbeddings) const;

  Database& database_;
  std::shared_ptr<const LaneResolver> resolver_;
};

}  // namespace lattix
