#include "Quib/memory/LattixFanoutRequests.h"

#include <algorithm>
#include <limits>

namespace quib::LattixFanoutRequests {

std::int32_t wireInt32(std::int64_t value) {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(value, std::numeric_limits<std::int32_t>::min(),
                                                            std::numeric_limits<std::int32_t>::max()));
}

std::optional<lattix::v1::LattixSearchRequest> search(const std::string& queryText, const QuibRequest& request,
                                                      std::int64_t topK, const std::optional<std::string>& lane) {
  if (!lane) return std::nullopt;
  lattix::v1::LattixSearchRequest search;
  search.set_owner_id(request.ownerId);
  search.set_scope(request.scope == QuibRequestScope::personal ? "personal" : "global");
  search.set_top_k(wireInt32(topK));
  if (request.groups) {
    for (const auto& group : *request.groups) search.add_group_ids(group.id);
  }
  if (request.group) search.add_group_ids(request.group->id);
  search.set_aggregate(request.aggregate.value_or(false));
  search.set_query_text(queryText);
  const auto& entities = request.entities ? request.entities : request.tags;
  if (entities) {
    for (const auto& entity : *entities) search.add_entities(entity);
  }
  search.set_lane(*lane);
  return search;
}

std::optional<lattix::v1::LattixIndexRequest> index(const std::vector<BatchPutItem>& items,
                                                    const QuibRequest& request, const std::optional<std::string>& lane) {
  if (!lane) return std::nullopt;
  lattix::v1::LattixIndexRequest index;
  index.set_owner_id(request.ownerId);
  if (request.group) {
    index.set_group_id(request.group->id);
    index.set_group_label(request.group->label);
  }
  index.set_scope(request.scope == QuibRequestScope::global ? "global" : "personal");
  for (const auto& item : items) {
    auto* out = index.add_items();
    out->set_document_id(item.id);
    for (const auto& text : item.texts) out->add_texts(text);
    for (const auto& tag : item.tags) out->add_tags(tag);
    if (item.name) out->set_name(*item.name);
    if (item.metadata) out->set_metadata(reinterpret_cast<const char*>(item.metadata->data()), item.metadata->size());
    out->set_media_type(item.mediaType == MediaType::image ? "image" : "text");
  }
  index.set_lane(*lane);
  index.set_relate_code(false);
  return index;
}

}  // namespace quib::LattixFanoutRequests
