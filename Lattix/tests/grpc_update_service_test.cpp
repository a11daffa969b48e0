// The update service end to end: real gRPC calls, behind the stack-secret
// gate, against a real store on files.
#include <grpcpp/create_channel.h>
#include <grpcpp/security/credentials.h>
#include <gtest/gtest.h>

#include "Kyr/testing/TemporaryDirectory.h"
#include "Lattix/grpc/LattixGrpcServer.h"
#include "Lattix/grpc/LattixUpdateServiceImpl.h"
#include "Lattix/files/FilePersistence.h"
#include "Lattix/testing/CapturedLog.h"
#include "Lattix/testing/EchoServices.h"
#include "Tunk/wire/LattixUpdate.h"

#include <cmath>

namespace lattix {
namespace {

using kyr::LaneID;

const Uuid node = *Uuid::parse("11111111-2222-3333-4444-555555555555");

BatchPutItem document(const std::string& id) {
  BatchPutItem item;
  item.id = id;
  std::vector<float> vector(16);
  for (std::size_t i = 0; i < vector.size(); ++i) vector[i] = std::sin(static_cast<float>(id.size() * 16 + i));
  item.data.push_back({"embedding", EmbeddingOutput::floats(vector), 0});
  item.texts.push_back(id + " text");
  return item;
}

DatabaseRequest filing(const std::string& owner, const std::string& group) {
  auto request = DatabaseRequest::forOwner(owner, LaneID("notes"));
  request.group = Group{group, "Label " + group, owner, {}, std::nullopt, std::nullopt, std::nullopt};
  return request;
}

// A shared stack whose app nalo files in the lane "notes", where ann holds
// d1 and d2 in g1 and d3 in g2, and bob holds d4 in gb.
class UpdateServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    FilePersistence::configure(directory.path().string());
    events = std::tmpfile();
    database = std::make_unique<Database>(node, DatabaseConfig{}, events);
    database->enqueue(write_job::Put{{document("d1"), document("d2")}, filing("ann", "g1")});
    database->enqueue(write_job::Put{{document("d3")}, filing("ann", "g2")});
    database->enqueue(write_job::Put{{document("d4")}, filing("bob", "gb")});
    // Returns once the puts queued before it have run.
    database->removeAll("nobody", DatabaseRequest::forOwner("nobody"));

    const auto stack = grpc_testing::sharedStack();
    resolver = std::make_shared<const LaneResolver>(stack, grpc_testing::notesLanes());
    service = std::make_unique<LattixUpdateServiceImpl>(*database, resolver);
    others = std::make_unique<grpc_testing::EchoServices>(*resolver);
    server.start({*others, *others, *others, *service}, "127.0.0.1", 0, stack,
                 LattixLogger(log.logger(), events));
    const int port = server.waitUntilListening().value();
    client = std::make_unique<tunk::wire::LattixUpdate::Client>(
        grpc::CreateChannel("127.0.0.1:" + std::to_string(port), grpc::InsecureChannelCredentials()));
  }
  void TearDown() override {
    server.shutdown(std::chrono::system_clock::now());
    database.reset();
    std::fclose(events);
  }

  static tunk::wire::Metadata as(const std::string& secret) { return {{"x-morvane-secret", secret}}; }
  static tunk::wire::Metadata asNalo() { return as(grpc_testing::kNaloSecret); }

  std::optional<Access> groupAccess(const std::string& group) const {
    const auto registry = database->registry();
    const auto found = registry->groupAccess->find(group);
    if (found == registry->groupAccess->end()) return std::nullopt;
    return found->second;
  }

  kyr::testing::TemporaryDirectory directory;
  std::FILE* events = nullptr;
  std::unique_ptr<Database> database;
  std::shared_ptr<const LaneResolver> resolver;
  std::unique_ptr<LattixUpdateServiceImpl> service;
  std::unique_ptr<grpc_testing::EchoServices> others;
  lattix::testing::CapturedLog log;
  LattixGrpcServer server{[] { FAIL() << "the server did not start"; }};
  std::unique_ptr<tunk::wire::LattixUpdate::Client> client;
};

v1::LattixUpdateGroupRequest groupChange(const std::string& owner, const std::string& group) {
  v1::LattixUpdateGroupRequest request;
  request.set_owner_id(owner);
  request.set_group_id(group);
  return request;
}

TEST_F(UpdateServiceTest, UpdateGroupAppliesEachRequestedChangeTheOwnerMayMake) {
  auto capitalised = groupChange("ann", "g1");
  capitalised.set_access("Available");
  auto foreign = groupChange("ann", "gb");
  foreign.set_access("available");
  foreign.set_label("Mine now");

  for (const auto& refused : {capitalised, foreign, groupChange("ann", "g1")}) {
    const auto answer = client->updateGroup(refused, asNalo());
    EXPECT_FALSE(answer.success());
    EXPECT_EQ(answer.group_id(), refused.group_id());
  }
  EXPECT_NE(groupAccess("gb"), Access::available);

  auto restrict = groupChange("ann", "g1");
  restrict.set_access("restricted");
  EXPECT_TRUE(client->updateGroup(restrict, asNalo()).success());
  EXPECT_EQ(groupAccess("g1"), Access::restricted);
  const auto registry = database->registry();
  EXPECT_EQ(registry->documentAccess->at("d1"), Access::restricted);
  EXPECT_EQ(registry->documentAccess->at("d2"), Access::restricted);

  auto describe = groupChange("ann", "g2");
  describe.set_update_metadata(true);
  describe.set_group_description("Receipts");
  describe.add_tags("tax");
  EXPECT_TRUE(client->updateGroup(describe, asNalo()).success());
  auto clear = groupChange("ann", "g2");
  clear.set_update_metadata(true);
  EXPECT_TRUE(client->updateGroup(clear, asNalo()).success());
  const auto groups = database->groups("ann", LaneID("notes"), false);
  const auto g2 = std::find_if(groups.begin(), groups.end(), [](const Group& g) { return g.id == "g2"; });
  ASSERT_NE(g2, groups.end());
  ASSERT_TRUE(g2->metadata.has_value());
  EXPECT_EQ(g2->metadata->description, std::nullopt);
  EXPECT_TRUE(g2->metadata->tags.empty());
}

TEST_F(UpdateServiceTest, UpdateDocumentFilesOnlyIntoTheOwnersOwnGroups) {
  struct Case {
    std::string owner, documentId, groupId;
    bool success;
  };
  const std::vector<Case> cases = {
      {"ann", "d3", "gz", false},  // no such group of ann: nothing is made up
      {"ann", "d3", "gb", false},  // bob's group
      {"ann", "d3", "g1", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.groupId);
    v1::LattixUpdateDocumentRequest request;
    request.set_owner_id(c.owner);
    request.set_document_id(c.documentId);
    request.set_group_id(c.groupId);
    const auto answer = client->updateDocument(request, asNalo());
    EXPECT_EQ(answer.success(), c.success);
    EXPECT_EQ(answer.document_id(), c.documentId);
  }
  const auto registry = database->registry();
  EXPECT_EQ(registry->documentGroups->at("d3").count("g1"), 1u);
  EXPECT_FALSE(registry->groups->contains("gz"));
}

TEST_F(UpdateServiceTest, WritesNeedALaneOfTheCallersOwn) {
  const auto asStack = as(grpc_testing::kStackSecret);
  v1::LattixRemoveGroupsRequest removal;
  removal.set_owner_id("ann");
  removal.add_group_ids("g1");
  v1::LattixUpdateDocumentRequest move;
  move.set_owner_id("ann");

  const std::vector<grpc::Status> refusals = {
      client->updateGroup({groupChange("ann", "g1"), asStack}).status,
      client->updateDocument({move, asStack}).status,
      client->removeGroups({removal, asStack}).status,
  };
  for (const auto& status : refusals) {
    EXPECT_EQ(status.error_code(), grpc::StatusCode::FAILED_PRECONDITION);
    EXPECT_EQ(status.error_message(), "the stack identity has no lane of its own: file as an app");
  }
  EXPECT_TRUE(database->registry()->groups->contains("g1"));
}

TEST_F(UpdateServiceTest, RemoveGroupsRemovesOnlyTheOwnersGroupsAndIsDirectOnly) {
  v1::LattixRemoveGroupsRequest nothing;
  nothing.set_owner_id("ann");
  const auto empty = client->removeGroups(nothing, asNalo());
  EXPECT_TRUE(empty.success());
  EXPECT_EQ(empty.removed_group_ids_size(), 0);

  v1::LattixRemoveGroupsRequest request;
  request.set_owner_id("ann");
  request.add_group_ids("g1");
  request.add_group_ids("unknown");
  request.add_group_ids("gb");
  // Even a lane that would not resolve: the session road is refused first.
  try {
    service->removeGroups(request, LaneCaller::relayed("nowhere"));
    ADD_FAILURE() << "a session caller removed groups";
  } catch (const tunk::wire::RpcError& error) {
    EXPECT_EQ(error.code(), grpc::StatusCode::PERMISSION_DENIED);
    EXPECT_STREQ(error.what(), "RemoveGroups is direct only: call the node, not the Session stream");
  }

  const auto answer = client->removeGroups(request, asNalo());
  EXPECT_TRUE(answer.success());
  EXPECT_EQ(std::vector<std::string>(answer.removed_group_ids().begin(), answer.removed_group_ids().end()),
            std::vector<std::string>{"g1"});
  EXPECT_EQ(answer.removed_document_count(), 2);
  EXPECT_TRUE(database->registry()->groups->contains("gb"));
}

TEST_F(UpdateServiceTest, StatsCountTheCallersLaneAndListLanesForTheStackOnly) {
  const auto app = client->stats(v1::LattixStatsRequest{}, asNalo());
  EXPECT_EQ(app.document_count(), 4);
  EXPECT_EQ(app.group_count(), 3);
  EXPECT_EQ(app.owner_count(), 2);
  EXPECT_EQ(app.lanes_size(), 0);

  const auto stack = client->stats(v1::LattixStatsRequest{}, as(grpc_testing::kStackSecret));
  EXPECT_EQ(stack.document_count(), 4);
  EXPECT_EQ(stack.group_count(), 3);
  ASSERT_EQ(stack.lanes_size(), 1);
  EXPECT_EQ(stack.lanes(0).lane(), "notes");
  EXPECT_EQ(stack.lanes(0).documents(), 4);
}

}  // namespace
}  // namespace lattix
