#include "Quib/core/QuibRequest.h"

#include "Kyr/trust/StackIdentity.h"
#include "http/server/HttpError.h"

#include <algorithm>
#include <cctype>
#include <set>

namespace quib {

void QuibUpdate::encode(platform::json::Encoder& out) const {
  out.object().field("document_id", documentId).field("operation", operation).field("target_group_id", targetGroupId);
}

QuibUpdate QuibUpdate::decode(const platform::json::Decoder& in) {
  auto object = in.object();
  return {object.required<std::string>("document_id"), object.required<Operation>("operation"),
          object.optional<std::string>("target_group_id")};
}

QuibRequest QuibRequest::rebound(const std::optional<std::string>& authUserId, std::string serverRequestId,
                                 std::optional<kyr::KyrApp> caller) const {
  if (!authUserId) {
    throw http::server::HttpError(500, "Authenticated user ID missing — route must be behind AuthMiddleware");
  }
  QuibRequest scope = *this;
  scope.ownerId = *authUserId;
  std::transform(scope.ownerId.begin(), scope.ownerId.end(), scope.ownerId.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  scope.requestID = std::move(serverRequestId);
  scope.callerApp = std::move(caller);
  return scope;
}

void QuibRequest::encode(platform::json::Encoder& out) const {
  out.object()
      .field("owner_id", ownerId)
      .field("group", group)
      .field("groups", groups)
      .field("entities", entities)
      .field("tags", tags)
      .field("aggregate", aggregate)
      .field("scope", scope)
      .field("lattix_ids", lattixIds)
      .field("personal_lattix_id", personalLattixId)
      .field("request_id", requestID);
}

QuibRequest QuibRequest::decode(const platform::json::Decoder& in) {
  auto object = in.object();
  QuibRequest request;
  request.ownerId = object.required<std::string>("owner_id");
  request.group = object.optional<Group>("group");
  request.groups = object.optional<std::vector<Group>>("groups");
  request.entities = object.optional<std::vector<std::string>>("entities");
  request.tags = object.optional<std::vector<std::string>>("tags");
  request.aggregate = object.optional<bool>("aggregate");
  request.scope = object.optional<QuibRequestScope>("scope");
  request.lattixIds = object.optional<std::vector<std::string>>("lattix_ids");
  request.personalLattixId = object.optional<std::string>("personal_lattix_id");
  request.requestID = object.optional<std::string>("request_id");
  return request;
}

bool NodeScope::admits(const tunk::registration::LattixNode& node) const {
  switch (kind_) {
    case Kind::all: return true;
    case Kind::none: return false;
    case Kind::app:
      if (!node.app) return false;
      return *node.app == app_->rawValue() || *node.app == kyr::StackIdentity::stackRawValue;
  }
  return false;
}

std::vector<RetrievedPartition> retrievedPartitions(const std::vector<Partition>& partitions,
                                                    const std::map<std::string, float>& scores) {
  std::vector<RetrievedPartition> retrieved;
  std::set<std::string> seen;
  for (const auto& partition : partitions) {
    if (!seen.insert(partition.id).second) continue;
    auto score = scores.find(partition.id);
    retrieved.push_back({partition.id, partition.documentId, partition.text,
                         score == scores.end() ? 0.0f : score->second, std::nullopt, std::nullopt});
  }
  return retrieved;
}

}  // namespace quib
