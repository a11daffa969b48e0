// What one journal record holds: a write the store acknowledged, as it was
// handed over, with what replaying it needs (the documents with their
// vectors and texts, the request with its owner, group and lane, the
// filing sequence).
//
// A record either starts a write (its own number is the write's ticket) or
// supersedes the put of an earlier ticket with the items that graph
// enrichment completed; on replay the latest record of a ticket wins.
//
// The payload is JSON (see README.md for the keys); floats keep their exact
// 32-bit values. Plain values; encoding throws platform::json::EncodeError
// for a value JSON cannot hold (a non-finite number), decoding throws
// platform::json::DecodeError.
#pragma once

#include "Lattix/records/BatchPutItem.h"
#include "Lattix/store/queue/WriteJob.h"
#include "Lattix/records/Group.h"
#include "Lattix/records/DatabaseRequest.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace lattix {

namespace journaled {

struct Put {
  std::vector<BatchPutItem> items;
  DatabaseRequest request;
};

struct RemoveBatch {
  std::vector<OwnedDocument> pairs;
  kyr::LaneID lane = kyr::LaneID::unscoped();
};

struct RemoveDocument {
  std::string documentId;
  std::optional<Group> group;
  std::string ownerId;
  kyr::LaneID lane = kyr::LaneID::unscoped();
};

struct RemoveAll {
  std::string ownerId;
  DatabaseRequest request;
};

struct RemoveGroups {
  std::vector<std::string> groupIds;
  std::string ownerId;
  kyr::LaneID lane = kyr::LaneID::unscoped();
};

struct LinkOwners {
  std::vector<std::string> documentIds;
  DatabaseRequest request;
};

// A lane's documents, or the whole node's for the unscoped lane.
struct Clear {
  kyr::LaneID lane = kyr::LaneID::unscoped();
};

}  // namespace journaled

using JournaledWrite = std::variant<journaled::Put, journaled::RemoveBatch, journaled::RemoveDocument,
                                    journaled::RemoveAll, journaled::RemoveGroups, journaled::LinkOwners,
                                    journaled::Clear>;

struct JournalEntry {
  std::optional<std::uint64_t> supersedes;  // the ticket whose put this record replaces
  JournaledWrite write;
};

std::string encodeJournalEntry(const JournalEntry& entry);
JournalEntry decodeJournalEntry(std::string_view payload);

}  // namespace lattix
