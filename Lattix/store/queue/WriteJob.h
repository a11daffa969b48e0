// The writes that go through the database's serial write queue, one case
// per kind: batch puts, batch removals, an owner's removal, group removals
// and graph re-applications. A job owns its payload. The two awaited kinds
// carry the promise their caller waits on; the queue fulfils it exactly
// once. `journalTickets` names the journal records the job carries out (none
// for writes that were never journaled); the queue reports them once the
// job has run.
#pragma once

#include "Lattix/graph/GraphPayload.h"
#include "Lattix/records/BatchPutItem.h"
#include "Lattix/records/Group.h"
#include "Lattix/records/DatabaseRequest.h"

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
  std::vector<std::uint64_t> journalTickets = {};
};

struct RemoveBatch {
  std::vector<OwnedDocument> pairs;
  kyr::LaneID lane = kyr::LaneID::unscoped();
  std::vector<std::uint64_t> journalTickets = {};
};

struct RemoveAll {
  std::string ownerId;
  DatabaseRequest request;
  std::promise<std::int64_t> done;
  std::vector<std::uint64_t> journalTickets = {};
};

struct RemoveGroups {
  std::vector<std::string> groupIds;
  std::string ownerId;
  kyr::LaneID lane = kyr::LaneID::unscoped();
  std::promise<GroupRemoval> done;
  std::vector<std::uint64_t> journalTickets = {};
};

struct ReapplyGraph {
  std::string documentId;
  GraphPayload payload;
  DatabaseRequest request;
  std::vector<std::uint64_t> journalTickets = {};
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
  // After a job has run (whether or not it failed): the journal tickets it
  // carried out.
  virtual void applied(const std::vector<std::uint64_t>& journalTickets) { (void)journalTickets; }
};

}  // namespace lattix
