#include "Lattix/testing/EchoServices.h"

namespace lattix::grpc_testing {

kyr::StackMode sharedStack() {
  kyr::StackKeyring::Secrets secrets;
  secrets.emplace(kyr::StackIdentity::stack(), kStackSecret);
  secrets.emplace(kyr::StackIdentity(kyr::KyrApp("nalo")), kNaloSecret);
  return kyr::StackMode::multiApp(std::make_shared<kyr::StackKeyring>(secrets));
}

std::shared_ptr<const kyr::KyrLaneRegistry> notesLanes() {
  kyr::KyrLanes::Lane notes{kyr::LaneID("notes"), "fp", platform::time::Timestamp{}, "Notes App", std::nullopt,
                            kyr::StackIdentity::stack(), kyr::KyrOwner("local")};
  std::map<kyr::KyrApp, kyr::KyrLanes::Lane> lanes;
  lanes.emplace(kyr::KyrApp("nalo"), notes);
  return std::make_shared<const kyr::KyrLaneRegistry>(kyr::KyrLanes(lanes));
}

std::string scopeText(const LaneScope& scope) {
  return scope.isStack() ? "stack" : "lane:" + scope.lane()->rawValue();
}

std::vector<std::string> EchoServices::scopes() const {
  std::lock_guard lock(mutex_);
  return scopes_;
}

v1::LattixSearchResponse EchoServices::search(const v1::LattixSearchRequest& request, const LaneCaller& caller) {
  v1::LattixSearchResponse response;
  auto* result = response.add_results();
  result->set_owner_id(resolve(caller));
  result->set_text(request.query_text());
  return response;
}

v1::LattixIndexResponse EchoServices::index(const v1::LattixIndexRequest& request, const LaneCaller& caller) {
  resolve(caller);
  v1::LattixIndexResponse response;
  response.set_success(true);
  for (const auto& item : request.items()) response.add_full_cids(item.document_id());
  response.set_indexed_count(request.items_size());
  return response;
}

v1::LattixRemoveResponse EchoServices::remove(const v1::LattixRemoveRequest& request, const LaneCaller& caller) {
  resolve(caller);
  v1::LattixRemoveResponse response;
  response.set_success(true);
  response.set_removed_count(request.document_ids_size());
  return response;
}

v1::LattixLibraryResponse EchoServices::library(const v1::LattixLibraryRequest& request, const LaneCaller& caller) {
  v1::LattixLibraryResponse response;
  response.add_groups()->set_id(resolve(caller));
  response.add_groups()->set_owner_id(request.owner_id());
  return response;
}

v1::LattixDocumentsResponse EchoServices::documents(const v1::LattixDocumentsRequest& request,
                                      const LaneCaller& caller) {
  resolve(caller);
  v1::LattixDocumentsResponse response;
  for (const auto& id : request.document_ids()) response.add_documents()->set_id(id);
  return response;
}

v1::LattixExportCorpusResponse EchoServices::exportCorpus(const v1::LattixExportCorpusRequest&,
                                            const LaneCaller& caller) {
  v1::LattixExportCorpusResponse response;
  response.add_documents()->set_id(resolve(caller));
  return response;
}

v1::LattixGraphQueryResponse EchoServices::query(const v1::LattixGraphQueryRequest& request, const LaneCaller& caller) {
  v1::LattixGraphQueryResponse response;
  auto* entity = response.add_entities();
  entity->set_id(resolve(caller));
  entity->set_name(request.entity());
  return response;
}

v1::LattixUpdateGroupResponse EchoServices::updateGroup(const v1::LattixUpdateGroupRequest& request,
                                          const LaneCaller& caller) {
  resolve(caller);
  v1::LattixUpdateGroupResponse response;
  response.set_success(!request.label().empty());
  response.set_group_id(request.group_id());
  return response;
}

v1::LattixUpdateDocumentResponse EchoServices::updateDocument(const v1::LattixUpdateDocumentRequest& request,
                                                const LaneCaller& caller) {
  resolve(caller);
  v1::LattixUpdateDocumentResponse response;
  response.set_success(!request.group_id().empty());
  response.set_document_id(request.document_id());
  return response;
}

v1::LattixStatsResponse EchoServices::stats(const v1::LattixStatsRequest&, const LaneCaller& caller) {
  resolve(caller);
  v1::LattixStatsResponse response;
  response.set_document_count(7);
  response.set_group_count(3);
  return response;
}

v1::LattixRemoveGroupsResponse EchoServices::removeGroups(const v1::LattixRemoveGroupsRequest& request,
                                            const LaneCaller& caller) {
  resolve(caller);
  v1::LattixRemoveGroupsResponse response;
  response.set_success(true);
  *response.mutable_removed_group_ids() = request.group_ids();
  return response;
}

std::string EchoServices::resolve(const LaneCaller& caller) {
  const std::string scope = scopeText(resolver_.scope(caller));
  {
    std::lock_guard lock(mutex_);
    scopes_.push_back(scope);
  }
  if (failure) failure();
  return scope;
}
}  // namespace lattix::grpc_testing
