// Stand-ins for the gRPC server and dispatcher tests: a shared stack with one
// app, and operation sets that resolve their caller through a real
// LaneResolver and answer with what they saw, or fail as a test asks.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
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
kyr::StackMode sharedStack();

// The lanes of sharedStack(): nalo's lane "notes".
std::shared_ptr<const kyr::KyrLaneRegistry> notesLanes();

// The text a resolved scope is reported as: "stack" or "lane:<id>".
std::string scopeText(const LaneScope& scope);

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

  std::vector<std::string> scopes() const;

  v1::LattixSearchResponse search(const v1::LattixSearchRequest& request, const LaneCaller& caller) override;
  v1::LattixIndexResponse index(const v1::LattixIndexRequest& request, const LaneCaller& caller) override;
  v1::LattixRemoveResponse remove(const v1::LattixRemoveRequest& request, const LaneCaller& caller) override;
  v1::LattixLibraryResponse library(const v1::LattixLibraryRequest& request, const LaneCaller& caller) override;
  v1::LattixDocumentsResponse documents(const v1::LattixDocumentsRequest& request,
                                        const LaneCaller& caller) override;
  v1::LattixExportCorpusResponse exportCorpus(const v1::LattixExportCorpusRequest&,
                                              const LaneCaller& caller) override;
  v1::LattixGraphQueryResponse query(const v1::LattixGraphQueryRequest& request, const LaneCaller& caller) override;
  v1::LattixUpdateGroupResponse updateGroup(const v1::LattixUpdateGroupRequest& request,
                                            const LaneCaller& caller) override;
  v1::LattixUpdateDocumentResponse updateDocument(const v1::LattixUpdateDocumentRequest& request,
                                                  const LaneCaller& caller) override;
  v1::LattixStatsResponse stats(const v1::LattixStatsRequest&, const LaneCaller& caller) override;
  v1::LattixRemoveGroupsResponse removeGroups(const v1::LattixRemoveGroupsRequest& request,
                                              const LaneCaller& caller) override;

 private:
  std::string resolve(const LaneCaller& caller);

  LaneResolver resolver_;
  mutable std::mutex mutex_;
  std::vector<std::string> scopes_;
};

}  // namespace lattix::grpc_testing
