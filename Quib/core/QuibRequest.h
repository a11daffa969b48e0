// The per-request memory scope of the chat service (QuibRequest): whose
// memory a request reads or writes, the group it files into, the groups,
// entities and tags a search is limited to, the memory nodes it may reach
// and the app that called. Clients send it under "quib" in their bodies;
// the caller's routes rebind it to the authenticated caller (rebound) so a
// body cannot act for another owner.
//
// Beside it: QuibRequestScope (global or personal search), QuibUpdate (a
// change to a stored document), NodeScope (which registered memory nodes a
// fan-out may reach) and the retrieval results RetrievedPartition and
// GraphTrace. All values; decoding errors are the coder's.
#pragma once

#include "Kyr/home/KyrApp.h"
#include "Quib/core/CoreRecords.h"
#include "Quib/providers/RetrievedPartition.h"
#include "Tunk/registration/LattixNode.h"

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace quib {

enum class QuibRequestScope { global, personal };

template <>
struct RawStrings<QuibRequestScope> {
  static constexpr std::string_view typeName = "QuibRequestScope";
  static constexpr std::array<std::pair<QuibRequestScope, std::string_view>, 2> values{{
      {QuibRequestScope::global, "global"},
      {QuibRequestScope::personal, "personal"},
  }};
};

struct QuibUpdate {
  enum class Operation { remove, access, group };

  std::string documentId;
  Operation operation = Operation::remove;
  std::optional<std::string> targetGroupId;

  void encode(platform::json::Encoder& out) const;
  static QuibUpdate decode(const platform::json::Decoder& in);
};

template <>
struct RawStrings<QuibUpdate::Operation> {
  static constexpr std::string_view typeName = "Operation";
  static constexpr std::array<std::pair<QuibUpdate::Operation, std::string_view>, 3> values{{
      {QuibUpdate::Operation::remove, "remove"},
      {QuibUpdate::Operation::access, "access"},
      {QuibUpdate::Operation::group, "group"},
  }};
};

}  // namespace quib

QUIB_RAW_STRING_CODING(quib::QuibRequestScope)
QUIB_RAW_STRING_CODING(quib::QuibUpdate::Operation)

namespace quib {

struct QuibRequest {
  std::string ownerId;
  std::optional<Group> group;
  std::optional<std::vector<Group>> groups;
  std::optional<std::vector<std::string>> entities;
  std::optional<std::vector<std::string>> tags;
  std::optional<bool> aggregate;
  std::optional<QuibRequestScope> scope;
  std::optional<std::vector<std::string>> lattixIds;
  std::optional<std::string> personalLattixId;
  std::optional<std::string> requestID;
  // Never read from a body nor written to one: set only by rebinding.
  std::optional<kyr::KyrApp> callerApp;

  // This scope acting for the authenticated caller: owner id = the caller's
  // user id in lower case, request id = the server's id of this request,
  // caller app = the app the stack secret named (none when not an app); the
  // body's own owner and request ids are dropped. Throws
  // http::server::HttpError 500 "Authenticated user ID missing — route must
  // be behind AuthMiddleware" when there is no authenticated user.
  QuibRequest rebound(const std::optional<std::string>& authUserId, std::string serverRequestId,
                      std::optional<kyr::KyrApp> caller) const;

  void encode(platform::json::Encoder& out) const;
  static QuibRequest decode(const platform::json::Decoder& in);
};

// Which registered memory nodes a fan-out may reach: every node, none, or
// the nodes of one app together with the nodes of the stack itself ("kyr").
class NodeScope {
 public:
  static NodeScope all() { return NodeScope(Kind::all, std::nullopt); }
  static NodeScope none() { return NodeScope(Kind::none, std::nullopt); }
  static NodeScope app(kyr::KyrApp app) { return NodeScope(Kind::app, std::move(app)); }

  // A node naming no app is refused by an app scope; one of the app (exact
  // name) or of the stack is admitted.
  bool admits(const tunk::registration::LattixNode& node) const;

  bool isAll() const noexcept { return kind_ == Kind::all; }
  bool isNone() const noexcept { return kind_ == Kind::none; }
  const std::optional<kyr::KyrApp>& appOfScope() const noexcept { return app_; }

 private:
  enum class Kind { all, none, app };
  NodeScope(Kind kind, std::optional<kyr::KyrApp> app) : kind_(kind), app_(std::move(app)) {}

  Kind kind_;
  std::optional<kyr::KyrApp> app_;
};

// One record per partition id in input order (the first occurrence wins),
// scored from `scores` (0 when absent), without dates.
std::vector<RetrievedPartition> retrievedPartitions(const std::vector<Partition>& partitions,
                                                    const std::map<std::string, float>& scores);

// How the memory nodes' knowledge graph widened a search.
struct GraphTrace {
  std::vector<std::string> matchedEntityIds;
  std::vector<std::string> expansionEdgeIds;
  std::int64_t expandedDocuments = 0;
};

}  // namespace quib
