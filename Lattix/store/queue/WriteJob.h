// The writes that go through the database's serial write queue, one case
// per kind: batch puts, batch removals, an owner's removal, group removals
// and graph re-applications. A job owns its payload. The two awaited kinds
// carry the promise their caller waits on; the queue fulfils it exactly
// once.
#pragma once

#include "Lattix/graph/GraphPayload.h"
#include "Lattix/store/put/BatchPutItem.h"
#include "Lattix/store/records/Group.h"
#include "Lattix/store/request/DatabaseRequest.h"

#include <cstdint>
#include <future>
#include <string>
#include <variant>
#include <vector>

namespace lattix {

// A document and the owner whose hold on it a removal lets go.
struct OwnedDocument {
  std::string documentId;
  std::string ownerId;
};

namespace write_job {

struct Put {
  std::vector<BatchPutItem> items;
  DatabaseRequest request;
};

struct RemoveBatch {
  std::vector<OwnedDocument> pairs;
  kyr::LaneID lane = kyr::LaneID::unscoped();
};

struct RemoveAll {
  std::string ownerId;
  DatabaseRequest request;
  std::promise<std::int64_t> done;
};

struct RemoveGroups {
  std::vector<std::string> groupIds;
  std::string ownerId;
  kyr::LaneID lane = kyr::LaneID::unscoped();
  std::promise<GroupRemoval> done;
};

struct ReapplyGraph {
  std::string documentId;
  GraphPayload payload;
  DatabaseRequest request;
};

}  // namespace write_job

using WriteJob = std::variant<write_job::Put, write_job::RemoveBatch, write_job::RemoveAll, write_job::RemoveGroups,
                              write_job::ReapplyGraph>;

// What carries out each kind of job; the database implements it. Calls come
// one at a time, from the queue's worker. None of them may throw.
class WriteJobRunner {
 public:
  virtual ~WriteJobRunner() = default;

  virtual void putBatch(std::vector<BatchPutItem> items, const DatabaseRequest& request) = 0;
  virtual void removeBatch(const std::vector<OwnedDocument>& pairs, const kyr::LaneID& lane) = 0;
  virtual std::int64_t removeAll(const std::string& ownerId, const DatabaseRequest& request) = 0;
  virtual GroupRemoval removeGroups(const std::vector<std::string>& groupIds, const std::string& ownerId,
                                    const kyr::LaneID& lane) = 0;
  virtual void reapplyGraph(const std::string& documentId, const GraphPayload& payload,
                            const DatabaseRequest& request) = 0;
};

}  // namespace lattix
