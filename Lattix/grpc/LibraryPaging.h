// The paging of a library listing: an owner's groups, optionally merged with
// the groups other owners made available, cut into pages by group id.
//
// Ids compare as strings (byte order of their UTF-8, which is the order of
// their Unicode scalar values). A page starts after the exclusive cursor
// `afterID` (the id of the last group of the previous page; empty for the
// first page) and holds at most `limit` records when `limit` is positive,
// every remaining record otherwise. The page is cut before any group is
// expanded, so only the page's groups are ever loaded. Pure functions.
#pragma once

#include "Lattix/records/Group.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace lattix {

struct LibraryPage {
  std::vector<Group> records;
  // More records follow the page.
  bool hasMore = false;
};

// Merges two id-ascending lists: `own` from position `from`, `available`
// from its start, taking the available record first when ids are equal,
// and stops after `limit` records (nothing when `limit` is 0).
std::vector<Group> sortedMerge(const std::vector<Group>& own, std::size_t from, const std::vector<Group>& available,
                               std::size_t limit);

// One page of the listing. `own` holds the owner's records ascending by id.
// `available`, when given, holds the records other owners made available,
// in any order; those with an id not after `afterID`, or with the id of one
// of the owner's own records, are left out.
LibraryPage libraryPage(const std::vector<Group>& own, const std::optional<std::vector<Group>>& available,
                        std::int32_t limit, const std::string& afterID);

}  // namespace lattix
