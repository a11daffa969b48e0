// The first half of POST "/v1/batch/embeddings": sorting a batch's inputs
// into documents to embed and file, documents only to link to the caller,
// documents the caller holds already, and empty inputs.
//
// Reads the partition table and the registry through their snapshots; writes
// nothing. Inputs are prepared in parallel, each holding one of the
// embedding provider's preprocessing slots.
#pragma once

#include "Lattix/graph/GraphPayload.h"
#include "Lattix/http/records/RequestRecords.h"
#include "Lattix/logging/LattixLogger.h"
#include "Lattix/providers/embedding/EmbeddingProviding.h"
#include "Lattix/store/Database.h"
#include "Lattix/store/put/FilingChecks.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace lattix {

// One input to embed and file.
struct PreparedInput {
  std::size_t index = 0;
  std::vector<std::string> texts;
  std::string documentId;
  std::vector<EntityIn> providedEntities;
  std::vector<RelationIn> providedRelations;
  std::optional<std::string> name;
  std::optional<std::vector<std::byte>> metadata;
};

// One input already on the node, to be linked to the caller.
struct LinkOnlyInput {
  std::string documentId;
  std::vector<std::string> texts;
  std::vector<EntityIn> providedEntities;
};

struct BatchIntake {
  std::vector<PreparedInput> prepared;  // ascending input order
  std::vector<LinkOnlyInput> linkOnly;
  std::int64_t skipped = 0;
};

// Sorts `body`'s inputs for `request` (the working request, already scoped
// to the caller's lane). Progress lines go to `log` (service Embedding,
// event "Batch Embedding"). Throws what a preparation throws.
BatchIntake prepareInputs(const EmbeddingBatchRequest& body, const DatabaseRequest& request, Database& database,
                          EmbeddingProviding& provider, const std::string& batchId,
                          const std::function<void(const std::string&)>& log);

// Why input `index` of `body` cannot be filed, as "input <index>: <reason>"
// (a NUL in its texts, name or graph facts, or more text than `limits`
// allow); nothing when it can. Checked for every input before anything is
// prepared, linked or embedded.
std::optional<std::string> inputFault(const EmbeddingBatchRequest& body, std::size_t index,
                                      const FilingLimits& limits);

// The entities the client supplied for input `index`: its "entities" entry
// (kinds defaulting to "concept"), else its "tags" entry as "concept"
// entities, else none.
std::vector<EntityIn> providedEntities(const EmbeddingBatchRequest& body, std::size_t index);

// The working request with its group's metadata tags merged with the names
// of the batch's provided entities (or the inputs' generated tags), sorted
// and without duplicates; unchanged without a group or without tags.
DatabaseRequest mergingGroupTags(const DatabaseRequest& request, const BatchIntake& intake);

}  // namespace lattix
