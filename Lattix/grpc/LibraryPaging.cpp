#include "Lattix/grpc/LibraryPaging.h"

#include <algorithm>
#include <limits>

namespace lattix {
namespace {

bool idLess(const Group& record, const std::string& id) { return record.id < id; }

bool ownHolds(const std::vector<Group>& own, const std::string& id) {
  const auto found = std::lower_bound(own.begin(), own.end(), id, idLess);
  return found != own.end() && found->id == id;
}

}  // namespace

std::vector<Group> sortedMerge(const std::vector<Group>& own, std::size_t from, const std::vector<Group>& available,
                               std::size_t limit) {
  std::vector<Group> merged;
  std::size_t ownAt = std::min(from, own.size());
  std::size_t availableAt = 0;
  while (merged.size() < limit && (ownAt < own.size() || availableAt < available.size())) {
    const bool takeAvailable = ownAt == own.size() ||
                               (availableAt < available.size() && available[availableAt].id <= own[ownAt].id);
    merged.push_back(takeAvailable ? available[availableAt++] : own[ownAt++]);
  }
  return merged;
}

LibraryPage libraryPage(const std::vector<Group>& own, const std::optional<std::vector<Group>>& available,
                        std::int32_t limit, const std::string& afterID) {
  const std::size_t pageSize = limit > 0 ? static_cast<std::size_t>(limit) : 0;
  // One record more than the page shows whether another page follows.
  const std::size_t fetch = pageSize > 0 ? pageSize + 1 : std::numeric_limits<std::size_t>::max();

  std::size_t from = 0;
  if (!afterID.empty()) {
    from = static_cast<std::size_t>(
        std::upper_bound(own.begin(), own.end(), afterID,
                         [](const std::string& id, const Group& record) { return id < record.id; }) -
        own.begin());
  }

  LibraryPage page;
  if (available) {
    std::vector<Group> others;
    for (const Group& record : *available) {
      if ((afterID.empty() || record.id > afterID) && !ownHolds(own, record.id)) others.push_back(record);
    }
    std::stable_sort(others.begin(), others.end(), [](const Group& a, const Group& b) { return a.id < b.id; });
    page.records = sortedMerge(own, from, others, fetch);
  } else {
    const std::size_t end = own.size() - from > fetch ? from + fetch : own.size();
    page.records.assign(own.begin() + static_cast<std::ptrdiff_t>(from), own.begin() + static_cast<std::ptrdiff_t>(end));
  }

  if (pageSize > 0 && page.records.size() > pageSize) {
    page.hasMore = true;
    page.records.resize(pageSize);
  }
  return page;
}

}  // namespace lattix
