#include "Lattix/http/routes/LibraryRoutes.h"

#include "Lattix/http/routes/LattixRequestContext.h"
#include "Lattix/http/records/JsonAnswer.h"
#include "Lattix/http/records/LibraryRecords.h"
#include "Lattix/http/routes/CallerLane.h"
#include "Lattix/registry/LattixSharedLanes.h"
#include "http/server/HttpError.h"

#include <set>

namespace lattix {
namespace {

using http::server::Context;
using http::server::HttpError;
using http::server::Request;

std::vector<Group> ownerGroupsWithAvailable(const Database& database, const LibraryRequest& body,
                                            const kyr::LaneID& lane) {
  auto groups = database.groups(body.ownerId, lane, true);
  if (!body.includeAvailable.value_or(false)) return groups;
  std::set<std::string> listed;
  for (const auto& group : groups) listed.insert(group.id);
  for (auto& group : database.availableGroups(lane)) {
    if (listed.insert(group.id).second) groups.push_back(std::move(group));
  }
  return groups;
}

std::vector<Group> groupsHolding(Database& database, const std::string& documentId, const kyr::LaneID& lane) {
  database.waitUntilInitialized();
  const auto registry = database.registry();
  if (!registry || !registry->isVisible(documentId, lane, LattixSharedLanes::current())) return {};
  const auto holding = registry->documentGroups->find(documentId);
  if (holding == registry->documentGroups->end()) return {};
  std::vector<Group> groups;
  for (const auto& groupId : holding->second) {
    if (!registry->isGroupVisible(groupId, lane, LattixSharedLanes::current())) continue;
    if (auto group = database.buildGroup(groupId, *registry)) groups.push_back(std::move(*group));
  }
  return groups;
}

LibraryAccessResponse changeAccess(Database& database, const kyr::StackMode& stack, const LaneResolver& resolver,
                                   const Request& request, const Context& context) {
  const auto body = decodeBody<LibraryAccessRequest>(request);
  const auto access = accessFromRawValue(body.access);
  if (!access || *access == Access::unknown) {
    throw HttpError(400, R"(access is "available" or "restricted".)");
  }
  if (body.groupId.has_value() == body.documentId.has_value()) {
    throw HttpError(400, "Name a group_id or a document_id, one of them.");
  }
  const auto lane = writeLane(stack, resolver, context);
  const bool updated = body.groupId ? database.updateGroupAccess(*body.groupId, body.ownerId, *access, lane)
                                    : database.updateDocumentAccess(*body.documentId, body.ownerId, *access, lane);
  return {updated, std::string(rawValue(*access))};
}

Database::ClearResult clear(Database& database, const kyr::StackMode& stack, const LaneResolver& resolver,
                            const Request& request, const Context& context) {
  const auto body = decodeBody<ClearRequest>(request);
  if (body.confirm != true) throw HttpError(400, R"(Pass {"confirm": true} to clear this node's database.)");
  const bool all = body.all == true;
  if (!stack.isLocal()) return all ? database.clearAll() : database.clear(kyr::LaneID::unscoped());

  const auto noOwnLane = [] {
    return HttpError(400, R"(The stack identity has no lane of its own: pass {"all": true} to clear every lane.)");
  };
  const auto caller = LattixRequestContext::of(context).callerIdentity;
  if (!caller) throw HttpError(401, "Missing or wrong X-Morvane-Secret");
  if (caller->isStack()) {
    if (!all) throw noOwnLane();
    return database.clearAll();
  }
  const auto lane = resolver.lane(*caller->app());
  if (all) throw HttpError(403, "Only the stack identity clears every lane; an app clears its own.");
  if (lane == publicAccessLane()) throw noOwnLane();
  return database.clear(lane);
}

}  // namespace

void registerLibraryRoute(http::server::Router& router, std::shared_ptr<Database> database,
                          std::shared_ptr<const LaneResolver> resolver, kyr::StackMode stack) {
  router.post("/v1/library", [database, resolver, stack](const Request& request, Context& context) {
    const auto body = decodeBody<LibraryRequest>(request);
    const auto lane = readLane(stack, *resolver, context);
    return jsonAnswer(LibraryResponse{ownerGroupsWithAvailable(*database, body, lane)});
  });
  router.post("/v1/library/document", [database, resolver, stack](const Request& request, Context& context) {
    const auto body = decodeBody<LibraryDocumentRequest>(request);
    const auto lane = readLane(stack, *resolver, context);
    return jsonAnswer(LibraryResponse{groupsHolding(*database, body.documentId, lane)});
  });
  router.post("/v1/library/access", [database, resolver, stack](const Request& request, Context& context) {
    return jsonAnswer(changeAccess(*database, stack, *resolver, request, context));
  });
  router.post("/v1/clear", [database, resolver, stack](const Request& request, Context& context) {
    const auto cleared = clear(*database, stack, *resolver, request, context);
    return jsonAnswer(ClearResponse{true, cleared.documents, cleared.entities});
  });
}

}  // namespace lattix
