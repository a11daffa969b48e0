// The graph service end to end: real gRPC calls behind the stack-secret gate
// against a real store on files, with query texts embedded by the hosted
// embedder's client talking to a loopback stand-in of the vendor.
#include <grpcpp/create_channel.h>
#include <grpcpp/security/credentials.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "Kyr/testing/TemporaryDirectory.h"
#include "Lattix/grpc/LattixGraphServiceImpl.h"
#include "Lattix/grpc/LattixGrpcServer.h"
#include "Lattix/providers/embedding/EmbeddingModelProvider.h"
#include "Lattix/files/FilePersistence.h"
#include "Lattix/testing/CapturedLog.h"
#include "Lattix/testing/EchoServices.h"
#include "Lattix/testing/Vendor.h"
#include "Tunk/wire/LattixGraph.h"

namespace lattix {
namespace {

using kyr::LaneID;
using ::testing::ElementsAre;
using ::testing::UnorderedElementsAre;

BatchPutItem document(const std::string& id, std::optional<std::string> name, std::vector<EntityIn> entities,
                      std::vector<RelationIn> relationships = {}) {
  BatchPutItem item;
  item.id = id;
  item.name = std::move(name);
  std::vector<float> vector(16, 0.0f);
  vector[id.size() % 16] = 1.0f;
  item.data.push_back({"embedding", EmbeddingOutput::floats(vector), 0});
  item.texts.push_back(id + " text");
  item.graph.entities = std::move(entities);
  item.graph.relationships = std::move(relationships);
  return item;
}

// In nalo's lane "notes", ann's documents name Ada (a person), Paris (a
// place), Chess (a topic) and Ideas (no kind), Ada liking Chess; one of
// them has no name. In the lane "other", bob's document names Secret.
class GraphServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    FilePersistence::configure(directory.path().string());
    vendor.server.serveEmbeddings();
    events = std::tmpfile();
    database = std::make_unique<Database>(std::nullopt, DatabaseConfig{}, events);
    database->enqueue(write_job::Put{
        {document("d-team", "Team notes",
                  {{"Ada", "person"}, {"Paris", "place"}, {"Chess", "topic"}, {"Ideas", ""}},
                  {{"Ada", "likes", "Chess", std::nullopt, std::nullopt}}),
         document("d-anon", std::nullopt, {{"Ada", "person"}})},
        DatabaseRequest::forOwner("ann", LaneID("notes"))});
    database->enqueue(write_job::Put{{document("d-other", "Theirs", {{"Secret", "concept"}})},
                                     DatabaseRequest::forOwner("bob", LaneID("other"))});
    database->removeAll("nobody", DatabaseRequest::forOwner("nobody"));  // every put has run

    const auto stack = grpc_testing::sharedStack();
    const auto resolver = std::make_shared<const LaneResolver>(stack, grpc_testing::notesLanes());
    service = std::make_unique<LattixGraphServiceImpl>(
        *database, resolver, std::make_shared<EmbeddingModelProvider>(vendor.log.logger(), vendor.client()));
    others = std::make_unique<grpc_testing::EchoServices>(*resolver);
    server.start({*others, *others, *service, *others}, "127.0.0.1", 0, stack, LattixLogger(log.logger(), events));
    client = std::make_unique<tunk::wire::LattixGraph::Client>(grpc::CreateChannel(
        "127.0.0.1:" + std::to_string(server.waitUntilListening().value()), grpc::InsecureChannelCredentials()));
  }
  void TearDown() override {
    server.shutdown(std::chrono::system_clock::now());
    database.reset();
    std::fclose(events);
  }

  static tunk::wire::Metadata as(const std::string& secret) { return {{"x-morvane-secret", secret}}; }

  static v1::LattixGraphQueryRequest queryFor(const std::string& owner) {
    v1::LattixGraphQueryRequest request;
    request.set_owner_id(owner);
    return request;
  }

  static std::vector<std::string> names(const v1::LattixGraphQueryResponse& response) {
    std::vector<std::string> found;
    for (const auto& entity : response.entities()) found.push_back(entity.name());
    return found;
  }

  kyr::testing::TemporaryDirectory directory;
  testing::Vendor vendor;
  std::FILE* events = nullptr;
  std::unique_ptr<Database> database;
  std::unique_ptr<LattixGraphServiceImpl> service;
  std::unique_ptr<grpc_testing::EchoServices> others;
  lattix::testing::CapturedLog log;
  LattixGrpcServer server{[] { FAIL() << "the server did not start"; }};
  std::unique_ptr<tunk::wire::LattixGraph::Client> client;
};

TEST_F(GraphServiceTest, ZeroLimitAndHopsTakeTheDefaultsAndKindsAreNormalised) {
  const auto asNalo = as(grpc_testing::kNaloSecret);
  // A limit passed on as 0 would keep a single entity.
  EXPECT_THAT(names(client->query(queryFor("ann"), asNalo)), UnorderedElementsAre("Ada", "Paris", "Chess", "Ideas"));
  auto two = queryFor("ann");
  two.set_limit(2);
  EXPECT_EQ(client->query(two, asNalo).entities_size(), 2);

  auto kinds = queryFor("ann");
  kinds.add_kinds(" Person ");
  kinds.add_kinds("");
  kinds.add_kinds("TOPIC");
  const auto filtered = client->query(kinds, asNalo);
  EXPECT_THAT(names(filtered), UnorderedElementsAre("Ada", "Chess", "Ideas"));
  ASSERT_EQ(filtered.relationships_size(), 1);
  const auto& likes = filtered.relationships(0);
  EXPECT_EQ(likes.predicate(), "likes");
  EXPECT_GE(likes.weight(), 1);
  for (const auto& entity : filtered.entities()) {
    if (entity.name() == "Ada") {
      EXPECT_EQ(likes.subject_id(), entity.id());
      EXPECT_EQ(entity.kind(), "person");
      EXPECT_GE(entity.mention_count(), 1);
      EXPECT_THAT(entity.document_ids(), ElementsAre("d-anon", "d-team"));
    }
  }
}

TEST_F(GraphServiceTest, ADocumentWithoutANameIsSentWithAnEmptyOne) {
  auto request = queryFor("ann");
  request.set_include_documents(true);
  const auto answer = client->query(request, as(grpc_testing::kNaloSecret));
  std::vector<std::string> documents;
  for (const auto& document : answer.documents()) {
    documents.push_back(document.id() + "|" + document.name() + "|" + document.owner_id());
  }
  EXPECT_THAT(documents, ElementsAre("d-anon||ann", "d-team|Team notes|ann"));

  request.set_include_documents(false);
  EXPECT_EQ(client->query(request, as(grpc_testing::kNaloSecret)).documents_size(), 0);
}

TEST_F(GraphServiceTest, OnlyTheStackGetsCountsPerLane) {
  const auto forNalo = client->query(queryFor("ann"), as(grpc_testing::kNaloSecret));
  ASSERT_TRUE(forNalo.has_stats());
  EXPECT_EQ(forNalo.stats().entity_count(), 4);
  EXPECT_EQ(forNalo.stats().lanes_size(), 0);

  const auto forStack = client->query(queryFor("ann"), as(grpc_testing::kStackSecret));
  ASSERT_TRUE(forStack.has_stats());
  EXPECT_EQ(forStack.stats().entity_count(), 5);
  std::vector<std::string> lanes;
  for (const auto& lane : forStack.stats().lanes()) {
    lanes.push_back(lane.lane() + ":" + std::to_string(lane.entities()));
  }
  EXPECT_THAT(lanes, ElementsAre("notes:4", "other:1"));
}

TEST_F(GraphServiceTest, OnlyAQueryTextIsEmbeddedAndAnEntityNameIsMatched) {
  const auto asNalo = as(grpc_testing::kNaloSecret);
  auto byName = queryFor("ann");
  byName.set_entity("Ada");
  const auto matched = client->query(byName, asNalo);
  ASSERT_GT(matched.entities_size(), 0);
  EXPECT_EQ(matched.entities(0).name(), "Ada");
  EXPECT_GT(matched.entities(0).score(), 0.0f);
  EXPECT_EQ(vendor.server.requestCount(), 0u);

  auto byText = queryFor("ann");
  byText.set_query("who plays chess");
  EXPECT_TRUE(client->query({byText, asNalo}).status.ok());
  ASSERT_EQ(vendor.server.requestCount(), 1u);
  EXPECT_NE(vendor.server.requests().front().body.find("who plays chess"), std::string::npos);

  // Without its embedding the query cannot be answered.
  vendor.server.answer("POST", "/v1/embeddings", http::testing::ScriptedAnswer::json(R"({"message":"down"})", 503));
  EXPECT_EQ(client->query({byText, asNalo}).status.error_code(), grpc::StatusCode::UNKNOWN);
}

TEST_F(GraphServiceTest, ASecretThatMatchesNoIdentityIsRefused) {
  const auto answer = client->query({queryFor("ann"), as(std::string(64, 'x'))});
  EXPECT_EQ(answer.status.error_code(), grpc::StatusCode::UNAUTHENTICATED);
}

}  // namespace
}  // namespace lattix
