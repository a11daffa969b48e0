#include "KyrIndex/testing/ScriptedLattixWire.h"

#include "Tunk/wire/RpcError.h"

namespace kyr::testing {

void ScriptedLattixWire::enter(Call call) const {
  const std::string operation = call.operation;
  std::function<void()> hook;
  std::optional<grpc::Status> failure;
  {
    std::lock_guard guard(lock_);
    calls_.push_back(std::move(call));
    if (const auto found = hooks_.find(operation); found != hooks_.end()) hook = found->second;
    if (const auto found = failures_.find(operation); found != failures_.end()) failure = found->second;
  }
  if (hook) hook();
  if (failure) throw tunk::wire::RpcError(*failure);
}

lattix::v1::LattixIndexResponse ScriptedLattixWire::index(const lattix::v1::LattixIndexRequest& request) const {
  enter({.operation = "index", .index = request});
  std::lock_guard guard(lock_);
  for (const auto& item : request.items()) {
    lattix::v1::LattixDocumentContent content;
    content.set_id(item.document_id());
    content.set_owner_id(request.owner_id());
    content.set_group_id(request.group_id());
    content.set_metadata(item.metadata());
    filed_[item.document_id()] = content;
  }
  lattix::v1::LattixIndexResponse response;
  response.set_success(true);
  response.set_indexed_count(request.items_size());
  return response;
}

lattix::v1::LattixSearchResponse ScriptedLattixWire::search(const lattix::v1::LattixSearchRequest& request) const {
  enter({.operation = "search", .search = request});
  std::lock_guard guard(lock_);
  return searchAnswer.value_or(lattix::v1::LattixSearchResponse{});
}

lattix::v1::LattixRemoveResponse ScriptedLattixWire::remove(const tunk::wire::RemoveOrder& order) const {
  enter({.operation = "remove", .remove = order.request()});
  lattix::v1::LattixRemoveResponse response;
  response.set_success(true);
  return response;
}

lattix::v1::LattixRemoveGroupsResponse ScriptedLattixWire::removeGroups(
    const lattix::v1::LattixRemoveGroupsRequest& request) const {
  enter({.operation = "removeGroups", .removeGroups = request});
  std::lock_guard guard(lock_);
  return removeGroupsAnswer.value_or(lattix::v1::LattixRemoveGroupsResponse{});
}

lattix::v1::LattixDocumentsResponse ScriptedLattixWire::documents(
    const lattix::v1::LattixDocumentsRequest& request) const {
  enter({.operation = "documents", .documents = request});
  std::lock_guard guard(lock_);
  lattix::v1::LattixDocumentsResponse response;
  for (const std::string& id : request.document_ids()) {
    const auto found = filed_.find(id);
    if (found == filed_.end()) continue;
    auto& content = *response.add_documents() = found->second;
    if (alter_) alter_(content);
  }
  return response;
}

lattix::v1::LattixLibraryResponse ScriptedLattixWire::library(const lattix::v1::LattixLibraryRequest& request) const {
  enter({.operation = "library", .library = request});
  std::lock_guard guard(lock_);
  return libraryAnswer.value_or(lattix::v1::LattixLibraryResponse{});
}

lattix::v1::LattixExportCorpusResponse ScriptedLattixWire::exportCorpus(
    const lattix::v1::LattixExportCorpusRequest& request) const {
  enter({.operation = "exportCorpus", .exportCorpus = request});
  std::lock_guard guard(lock_);
  return exportAnswer.value_or(lattix::v1::LattixExportCorpusResponse{});
}

std::vector<ScriptedLattixWire::Call> ScriptedLattixWire::calls() const {
  std::lock_guard guard(lock_);
  return calls_;
}

std::vector<std::string> ScriptedLattixWire::operations() const {
  std::vector<std::string> names;
  for (const Call& call : calls()) names.push_back(call.operation);
  return names;
}

void ScriptedLattixWire::fail(const std::string& operation, grpc::Status status) {
  std::lock_guard guard(lock_);
  failures_[operation] = std::move(status);
}

void ScriptedLattixWire::before(const std::string& operation, std::function<void()> hook) {
  std::lock_guard guard(lock_);
  hooks_[operation] = std::move(hook);
}

void ScriptedLattixWire::alterFiled(std::function<void(lattix::v1::LattixDocumentContent&)> alter) {
  std::lock_guard guard(lock_);
  alter_ = std::move(alter);
}

}  // namespace kyr::testing
