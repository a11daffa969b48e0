// Groups as memory nodes list them (lattix.v1 LattixGroup) turned into the
// service core's Group records, and the merge of the copies of one group
// that several nodes report. Pure functions, safe from any thread.
#pragma once

#include "Quib/core/CoreRecords.h"
#include "proto/lattix/v1/library.pb.h"

#include <map>
#include <string>
#include <vector>

namespace quib {

// The location given to every document of a page listing, which carries
// document ids only: an https URL under the reserved "invalid" domain,
// which never resolves.
const std::string& stubDocumentURL();
// The location given to a document whose own URL is not a URI reference.
const std::string& placeholderDocumentURL();
// The creation time given to every document of a page listing: the
// earliest whole year the service's clock can hold (1678-01-01).
platform::time::Timestamp distantPast();

// Full conversion: documents with their URL (the placeholder when it is not
// a URI reference), owner and creation time; access only for an exact raw
// value; earnings only when not zero; metadata when a description or tags
// are given.
Group convertLattixGroup(const lattix::v1::LattixGroup& group);
// Light conversion: as the full one, but each document keeps only its id,
// with the stub URL, no owner and the distant past as its creation time.
Group convertLattixGroupLight(const lattix::v1::LattixGroup& group);

// Merges `groups` into `byId`: the first copy of a group keeps its fields
// and documents; later copies add the documents it does not hold yet, in
// their order.
void mergeLattixGroups(const std::vector<Group>& groups, std::map<std::string, Group>& byId);

// The merged groups ascending by id (byte order).
std::vector<Group> sortedGroups(std::map<std::string, Group> byId);

}  // namespace quib
