// Documents on the wire: index items and size-bounded index requests.
#include "Kyr/records/KyrDocument.h"

#include "proto/lattix/v1/query.pb.h"

#include <algorithm>
#include <map>

namespace kyr {

lattix::v1::LattixIndexItem KyrDocument::indexItem() const {
  lattix::v1::LattixIndexItem item;
  item.set_document_id(documentID());
  for (const auto& partition : partitions) item.add_texts(partition.text);
  item.set_name(record.title);
  item.set_metadata(metadata());
  item.set_media_type(record.mediaType.rawValue());
  for (const auto& entity : graphEntities()) {
    auto* out = item.add_entities();
    out->set_name(entity.name);
    out->set_kind(entity.kind);
  }
  for (const auto& relationship : relationships) {
    auto* out = item.add_relationships();
    out->set_subject(relationship.subject);
    out->set_predicate(relationship.predicate);
    out->set_object(relationship.object);
  }
  const bool pointsOrCarriesVectors = std::any_of(partitions.begin(), partitions.end(), [](const Partition& p) {
    return p.url.has_value() || (p.embedding && !p.embedding->empty());
  });
  if (pointsOrCarriesVectors) {
    for (const auto& partition : partitions) {
      auto* out = item.add_partitions();
      if (partition.embedding) out->mutable_embedding()->Add(partition.embedding->begin(), partition.embedding->end());
      if (partition.url) out->set_url(*partition.url);
    }
  }
  return item;
}

std::vector<lattix::v1::LattixIndexRequest> KyrDocument::indexRequests(const std::vector<KyrDocument>& documents,
                                                                       const KyrOwner& owner,
                                                                       std::size_t maximumBytes) {
  std::vector<std::string> groupOrder;
  std::map<std::string, std::vector<const KyrDocument*>> groups;
  for (const auto& document : documents) {
    document.validate();
    auto [entry, added] = groups.try_emplace(document.wireGroupID());
    if (added) groupOrder.push_back(entry->first);
    entry->second.push_back(&document);
  }

  std::vector<lattix::v1::LattixIndexRequest> requests;
  for (const auto& groupID : groupOrder) {
    const auto& members = groups.at(groupID);
    lattix::v1::LattixIndexRequest header;
    header.set_owner_id(owner.rawValue());
    header.set_group_id(groupID);
    header.set_group_label(members.front()->record.group.label);
    header.set_scope("personal");

    lattix::v1::LattixIndexRequest request = header;
    std::size_t runningBytes = 0;
    for (const KyrDocument* document : members) {
      lattix::v1::LattixIndexItem item = document->indexItem();
      const std::size_t bytes = item.ByteSizeLong();
      if (request.items_size() > 0 && maximumBytes < runningBytes + bytes) {
        requests.push_back(std::move(request));
        request = header;
        runningBytes = 0;
      }
      *request.add_items() = std::move(item);
      runningBytes += bytes;
    }
    requests.push_back(std::move(request));
  }
  return requests;
}

}  // namespace kyr
