#include "Quib/memory/LattixGroups.h"

#include "Quib/core/RawStringCoding.h"
#include "platform/url/Rfc3986.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <set>

namespace quib {
namespace {

Group convertFields(const lattix::v1::LattixGroup& group) {
  Group converted;
  converted.id = group.id();
  converted.label = group.label();
  converted.ownerId = group.owner_id();
  if (!group.access().empty()) converted.access = fromRawValue<Access>(group.access());
  if (group.total_earnings() != 0.0) converted.totalEarnings = group.total_earnings();
  if (!group.group_description().empty() || !group.tags().empty()) {
    Group::Metadata metadata;
    if (!group.group_description().empty()) metadata.description = group.group_description();
    metadata.tags.assign(group.tags().begin(), group.tags().end());
    converted.metadata = std::move(metadata);
  }
  return converted;
}

}  // namespace

const std::string& stubDocumentURL() {
  static const std::string url = "https://document.kyr.invalid";
  return url;
}

const std::string& placeholderDocumentURL() {
  static const std::string url = "file:///invalid-document-url";
  return url;
}

platform::time::Timestamp distantPast() {
  using namespace std::chrono;
  return time_point_cast<system_clock::duration>(sys_days{year{1678} / January / 1});
}

Group convertLattixGroup(const lattix::v1::LattixGroup& group) {
  Group converted = convertFields(group);
  for (const auto& document : group.documents()) {
    Document out;
    out.id = document.id();
    out.url = !document.url().empty() && platform::url::isURIReference(document.url()) ? document.url()
                                                                                       : placeholderDocumentURL();
    out.ownerId = document.owner_id();
    // Clamped to the years the service's clock can hold.
    const auto seconds = std::clamp<std::int64_t>(document.created_at(), -9'000'000'000, 9'000'000'000);
    out.createdAt = platform::time::Timestamp(std::chrono::seconds(seconds));
    converted.documents.push_back(std::move(out));
  }
  return converted;
}

Group convertLattixGroupLight(const lattix::v1::LattixGroup& group) {
  Group converted = convertFields(group);
  for (const auto& document : group.documents()) {
    converted.documents.push_back({document.id(), stubDocumentURL(), "", distantPast()});
  }
  return converted;
}

void mergeLattixGroups(const std::vector<Group>& groups, std::map<std::string, Group>& byId) {
  for (const auto& group : groups) {
    auto [stored, inserted] = byId.try_emplace(group.id, group);
    if (inserted) continue;
    std::set<std::string> held;
    for (const auto& document : stored->second.documents) held.insert(document.id);
    for (const auto& document : group.documents) {
      if (held.insert(document.id).second) stored->second.documents.push_back(document);
    }
  }
}

std::vector<Group> sortedGroups(std::map<std::string, Group> byId) {
  std::vector<Group> groups;
  groups.reserve(byId.size());
  // std::map keeps its keys in byte order already.
  for (auto& [id, group] : byId) groups.push_back(std::move(group));
  return groups;
}

}  // namespace quib
