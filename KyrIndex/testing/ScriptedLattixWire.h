// A wire to a pretend Lattix for the index instance's tests: it records
// every call in order, files indexed items in memory (documents() returns
// what was filed, with its metadata), and lets a test replace any answer or
// make a call fail with a status.
//
// Thread-safe; hooks run on the calling thread, outside the wire's lock.
#pragma once

#include "KyrIndex/LattixWire.h"

#include <grpcpp/support/status.h>

#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace kyr::testing {

class ScriptedLattixWire final : public LattixWire {
 public:
  // One call as the wire received it: the operation's name and the request.
  struct Call {
    std::string operation;  // "index", "search", "remove", "removeGroups", "documents", "library", "exportCorpus"
    lattix::v1::LattixIndexRequest index = {};
    lattix::v1::LattixSearchRequest search = {};
    lattix::v1::LattixRemoveRequest remove = {};
    lattix::v1::LattixRemoveGroupsRequest removeGroups = {};
    lattix::v1::LattixDocumentsRequest documents = {};
    lattix::v1::LattixLibraryRequest library = {};
    lattix::v1::LattixExportCorpusRequest exportCorpus = {};
  };

  lattix::v1::LattixIndexResponse index(const lattix::v1::LattixIndexRequest& request) const override;
  lattix::v1::LattixSearchResponse search(const lattix::v1::LattixSearchRequest& request) const override;
  lattix::v1::LattixRemoveResponse remove(const tunk::wire::RemoveOrder& order) const override;
  lattix::v1::LattixRemoveGroupsResponse removeGroups(
      const lattix::v1::LattixRemoveGroupsRequest& request) const override;
  lattix::v1::LattixDocumentsResponse documents(const lattix::v1::LattixDocumentsRequest& request) const override;
  lattix::v1::LattixLibraryResponse library(const lattix::v1::LattixLibraryRequest& request) const override;
  lattix::v1::LattixExportCorpusResponse exportCorpus(
      const lattix::v1::LattixExportCorpusRequest& request) const override;

  std::vector<Call> calls() const;
  std::vector<std::string> operations() const;

  // Every later call of `operation` fails with `status`.
  void fail(const std::string& operation, grpc::Status status);
  // Runs before each call of `operation` (after it is recorded), e.g. to
  // hold it until the test lets it go.
  void before(const std::string& operation, std::function<void()> hook);
  // Changes what documents() returns for a filed document.
  void alterFiled(std::function<void(lattix::v1::LattixDocumentContent&)> alter);

  std::optional<lattix::v1::LattixSearchResponse> searchAnswer;
  std::optional<lattix::v1::LattixRemoveGroupsResponse> removeGroupsAnswer;
  std::optional<lattix::v1::LattixLibraryResponse> libraryAnswer;
  std::optional<lattix::v1::LattixExportCorpusResponse> exportAnswer;

 private:
  // Records the call, runs its hook, throws its scripted failure.
  void enter(Call call) const;

  mutable std::mutex lock_;
  mutable std::vector<Call> calls_;
  mutable std::map<std::string, lattix::v1::LattixDocumentContent> filed_;
  std::map<std::string, grpc::Status> failures_;
  std::map<std::string, std::function<void()>> hooks_;
  std::function<void(lattix::v1::LattixDocumentContent&)> alter_;
};

}  // namespace kyr::testing
