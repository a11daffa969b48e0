// Stand-ins for the gRPC server and dispatcher tests: operation sets that
// resolve their caller through a real LaneResolver and answer with what they
// saw, or fail as a test asks; and a logger whose lines a test can read.
#pragma once

#include <gtest/gtest.h>
#include <spdlog/logger.h>
#include <spdlog/sinks/ostream_sink.h>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "Kyr/records/KyrLaneRegistry.h"
#include "Kyr/trust/StackMode.h"
#include "Lattix/grpc/ServiceOperations.h"

namespace lattix::grpc_testing {

inline const std::string kStackSecret(64, 's');
inline const std::string kNaloSecret(64, 'n');

// A shared stack holding the stack's own secret and the app nalo's, whose
// lane is "notes".
inline kyr::StackMode sharedStack() {
  kyr::StackKeyring::Secrets secrets;
  secrets.emplace(kyr::StackIdentity::stack(), kStackSecret);
  secrets.emplace(kyr::StackIdentity(kyr::KyrApp("nalo")), kNaloSecret);
  return kyr::StackMode::multiApp(std::make_shared<kyr::StackKeyring>(secrets));
}

inline std::shared_ptr<const kyr::KyrLaneRegistry> notesLanes() {
  kyr::KyrLanes::Lane notes{kyr::LaneID("notes"), "fp", platform::time::Timestamp{}, "Notes App", std::nullopt,
                            kyr::StackIdentity::stack(), kyr::KyrOwner("local")};
  std::map<kyr::KyrApp, kyr::KyrLanes::Lane> lanes;
  lanes.emplace(kyr::KyrApp("nalo"), notes);
  return std::make_shared<const kyr::KyrLaneRegistry>(kyr::KyrLanes(lanes));
}

// The text a resolved scope is reported as: "stack" or "lane:<id>".
inline std::string scopeText(const LaneScope& scope) {
  return scope.isStack() ? "stack" : "lane:" + scope.lane()->rawValue();
}

// Every operation resolves its caller (a resolver refusal ends it, as in the
// real services), records the scope, and answers with the scope echoed in a
// field of its response. `failure`, when set, is thrown instead of answering.
class EchoServices final : public QueryOperations,
                           public LibraryOperations,
                           public GraphOperations,
                           public UpdateOperations {
 public:
  explicit EchoServices(LaneResolver resolver) : resolver_(std::move(resolver)) {}

  LattixServiceSet set() { return {*this, *this, *this, *this}; }

  std::function<void()> failure;

  std::vector<std::string> scopes() const {
    std::lock_guard lock(mutex_);
    return scopes_;
  }

  v1::LattixSearchResponse search(const v1::LattixSearchRequest& request, const LaneCaller& caller) override {
    v1::LattixSearchResponse response;
    auto* result = response.add_results();
    result->set_owner_id(resolve(caller));
    result->set_text(request.query_text());
    return response;
  }
  v1::LattixIndexResponse index(const v1::LattixIndexRequest& request, const LaneCaller& caller) override {
    resolve(caller);
    v1::LattixIndexResponse response;
    response.set_success(true);
    for (const auto& item : request.items()) response.add_full_cids(item.document_id());
    response.set_indexed_count(request.items_size());
    return response;
  }
  v1::LattixRemoveResponse remove(const v1::LattixRemoveRequest& request, const LaneCaller& caller) override {
    resolve(caller);
    v1::LattixRemoveResponse response;
    response.set_success(true);
    response.set_removed_count(request.document_ids_size());
    return response;
  }
  v1::LattixLibraryResponse library(const v1::LattixLibraryRequest& request, const LaneCaller& caller) override {
    v1::LattixLibraryResponse response;
    response.add_groups()->set_id(resolve(caller));
    response.add_groups()->set_owner_id(request.owner_id());
    return response;
  }
  v1::LattixDocumentsResponse documents(const v1::LattixDocumentsRequest& request,
                                        const LaneCaller& caller) override {
    resolve(caller);
    v1::LattixDocumentsResponse response;
    for (const auto& id : request.document_ids()) response.add_documents()->set_id(id);
    return response;
  }
  v1::LattixExportCorpusResponse exportCorpus(const v1::LattixExportCorpusRequest&,
                                              const LaneCaller& caller) override {
    v1::LattixExportCorpusResponse response;
    response.add_documents()->set_id(resolve(caller));
    return response;
  }
  v1::LattixGraphQueryResponse query(const v1::LattixGraphQueryRequest& request, const LaneCaller& caller) override {
    v1::LattixGraphQueryResponse response;
    auto* entity = response.add_entities();
    entity->set_id(resolve(caller));
    entity->set_name(request.entity());
    return response;
  }
  v1::LattixUpdateGroupResponse updateGroup(const v1::LattixUpdateGroupRequest& request,
                                            const LaneCaller& caller) override {
    resolve(caller);
    v1::LattixUpdateGroupResponse response;
    response.set_success(!request.label().empty());
    response.set_group_id(request.group_id());
    return response;
  }
  v1::LattixUpdateDocumentResponse updateDocument(const v1::LattixUpdateDocumentRequest& request,
                                                  const LaneCaller& caller) override {
    resolve(caller);
    v1::LattixUpdateDocumentResponse response;
    response.set_success(!request.group_id().empty());
    response.set_document_id(request.document_id());
    return response;
  }
  v1::LattixStatsResponse stats(const v1::LattixStatsRequest&, const LaneCaller& caller) override {
    resolve(caller);
    v1::LattixStatsResponse response;
    response.set_document_count(7);
    response.set_group_count(3);
    return response;
  }
  v1::LattixRemoveGroupsResponse removeGroups(const v1::LattixRemoveGroupsRequest& request,
                                              const LaneCaller& caller) override {
    resolve(caller);
    v1::LattixRemoveGroupsResponse response;
    response.set_success(true);
    *response.mutable_removed_group_ids() = request.group_ids();
    return response;
  }

 private:
  std::string resolve(const LaneCaller& caller) {
    const std::string scope = scopeText(resolver_.scope(caller));
    {
      std::lock_guard lock(mutex_);
      scopes_.push_back(scope);
    }
    if (failure) failure();
    return scope;
  }

  LaneResolver resolver_;
  mutable std::mutex mutex_;
  std::vector<std::string> scopes_;
};

// An spdlog logger that writes "<level> <message>" lines into a buffer.
class CapturedLog {
 public:
  CapturedLog() : sink_(std::make_shared<spdlog::sinks::ostream_sink_mt>(lines_)) {
    sink_->set_pattern("%l %v");
    logger_ = std::make_shared<spdlog::logger>("lattix", sink_);
    logger_->set_level(spdlog::level::debug);
  }

  const std::shared_ptr<spdlog::logger>& logger() const { return logger_; }

  std::vector<std::string> lines() const {
    logger_->flush();
    std::vector<std::string> result;
    std::istringstream in(lines_.str());
    for (std::string line; std::getline(in, line);) result.push_back(line);
    return result;
  }

 private:
  std::ostringstream lines_;
  std::shared_ptr<spdlog::sinks::ostream_sink_mt> sink_;
  std::shared_ptr<spdlog::logger> logger_;
};

}  // namespace lattix::grpc_testing
