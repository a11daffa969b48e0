// The real `KyrServer lattix` joining a mothership: a mothership test host on
// loopback sees the node register and open its session, and the requests it
// sends through the session get the node's real answers; the node's own gRPC
// port answers direct calls too, and stops at SIGTERM without losing what it
// accepted.

#include "Kyr/home/KyrHome.h"
#include "Kyr/testing/TemporaryDirectory.h"
#include "Kyr/trust/StackKeyring.h"
#include "Kyr/trust/StackMode.h"
#include "Kyr/trust/StackSecret.h"
#include "Lattix/testing/Eventually.h"
#include "Lattix/testing/Vendor.h"
#include "Lattix/testing/ServerProcess.h"
#include "Tunk/registration/InMemoryLattixRegistry.h"
#include "Tunk/registration/TunkMothershipServer.h"
#include "Tunk/security/StackSecretServerInterceptor.h"
#include "Tunk/session/LattixQueryClient.h"
#include "Tunk/session/LattixSessionManager.h"
#include "Tunk/testing/RecordingLogger.h"
#include "Tunk/wire/LattixQuery.h"
#include "Tunk/wire/LattixUpdate.h"
#include "platform/json/Json.h"

#include <gmock/gmock.h>
#include <grpcpp/create_channel.h>
#include <grpcpp/security/credentials.h>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <thread>

namespace lattix {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;
using e2e::ServerProcess;
using lattix::testing::eventually;
using tunk::registration::InMemoryLattixRegistry;
using tunk::registration::LattixNode;
using tunk::registration::TunkMothershipServer;
using tunk::registration::Uuid;

// A mothership test host: the library's ready-made node server on an
// ephemeral loopback port, with its registry and session manager.
struct MothershipHost {
  // Open when `stack` is absent; otherwise every call must carry a secret
  // the stack knows.
  explicit MothershipHost(std::optional<kyr::StackMode> stack = std::nullopt) {
    std::optional<tunk::security::Resolver> resolver;
    if (stack) resolver = stack->grpcResolver();
    server = std::make_unique<TunkMothershipServer>(
        registry, Uuid::random(), sessions, log,
        tunk::security::StackSecretServerInterceptor::forLocalMode(resolver, log), resolver);
    server->start(0);
  }

  int port() const { return server->boundPort().value_or(0); }

  // The node's record once it holds a live session.
  std::optional<LattixNode> sessionOf(const Uuid& node) {
    if (!eventually([&] { return sessions->hasSession(node); }, 30s)) return std::nullopt;
    return registry->node(node);
  }

  std::shared_ptr<InMemoryLattixRegistry> registry = std::make_shared<InMemoryLattixRegistry>();
  std::shared_ptr<tunk::testing::RecordingLogger> log = std::make_shared<tunk::testing::RecordingLogger>();
  std::shared_ptr<tunk::session::LattixSessionManager> sessions =
      std::make_shared<tunk::session::LattixSessionManager>(log);
  std::unique_ptr<TunkMothershipServer> server;
};

v1::LattixIndexRequest notes(const std::vector<std::pair<std::string, std::string>>& documents) {
  v1::LattixIndexRequest request;
  request.set_owner_id("owner-a");
  request.set_group_id("notes");
  request.set_group_label("Notes");
  for (const auto& [id, text] : documents) {
    auto* item = request.add_items();
    item->set_document_id(id);
    item->set_name(id);
    item->add_texts(text);
    item->set_media_type("text");
  }
  return request;
}

std::vector<std::string> documentIds(const v1::LattixSearchResponse& response) {
  std::vector<std::string> ids;
  for (const auto& result : response.results()) ids.push_back(result.document_id());
  return ids;
}

class ServerMothership : public ::testing::Test {
 protected:
  ServerMothership() { vendor.serveLetterEmbeddings(); }

  // Starts the node on its own data; `extra` are further arguments.
  std::unique_ptr<ServerProcess> startNode(std::vector<std::string> extra,
                                           std::map<std::string, std::string> environment = {}) {
    environment["LATTIX_MISTRAL_BASE_URL"] = vendor.baseUrl();
    environment["MISTRAL_API_KEY"] = "test-key";
    std::vector<std::string> arguments{"--port",   "0",          "--graph-backend", "keyword",
                                       "--node-id", node.text(), "--data-dir",      (directory / "db").string()};
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    auto server = std::make_unique<ServerProcess>(directory.path(), arguments, environment);
    base = server->waitUntilServing().value_or("");
    return server;
  }

  std::vector<std::string> towards(const MothershipHost& host) {
    return {"--mothership-host", "127.0.0.1", "--mothership-grpc-port", std::to_string(host.port())};
  }

  kyr::testing::TemporaryDirectory directory;
  http::testing::VendorStandIn vendor;
  Uuid node = Uuid::random();
  std::string base;
};

TEST_F(ServerMothership, TheNodeRegistersAndAnswersEveryRequestKindOverItsSession) {
  MothershipHost mothership;
  auto server = startNode(towards(mothership));
  ASSERT_FALSE(base.empty()) << server->errors();
  const auto record = mothership.sessionOf(node);
  ASSERT_TRUE(record) << server->output();
  EXPECT_EQ(record->host, "127.0.0.1");
  EXPECT_GT(record->grpcPort, 0);  // the port bound, not the 0 it was given

  tunk::session::LattixQueryClient client(mothership.sessions);
  const auto indexed = client.index(notes({{"notes/a", "alpha beta gamma"}, {"notes/b", "delta epsilon"}}), *record);
  EXPECT_TRUE(indexed.success());
  EXPECT_EQ(indexed.indexed_count(), 2);
  ASSERT_TRUE(eventually([&] { return client.stats({}, *record).document_count() == 2; }));

  v1::LattixSearchRequest search;
  search.set_owner_id("owner-a");
  search.set_query_text("alpha beta gamma");
  search.set_top_k(5);
  EXPECT_THAT(documentIds(client.search(search, *record)), ::testing::Contains("notes/a"));

  v1::LattixLibraryRequest library;
  library.set_owner_id("owner-a");
  const auto groups = client.library(library, *record);
  ASSERT_EQ(groups.groups_size(), 1);
  EXPECT_EQ(groups.groups(0).documents_size(), 2);
  const std::string groupId = groups.groups(0).id();

  v1::LattixDocumentsRequest documents;
  documents.set_owner_id("owner-a");
  documents.add_document_ids("notes/a");
  const auto contents = client.documents(documents, *record);
  ASSERT_EQ(contents.documents_size(), 1);
  EXPECT_THAT(contents.documents(0).texts(), ::testing::ElementsAre("alpha beta gamma"));

  v1::LattixGraphQueryRequest graph;
  graph.set_owner_id("owner-a");
  graph.set_entity("alpha");
  const auto entities = client.graph(graph, *record);
  ASSERT_GT(entities.entities_size(), 0);
  EXPECT_EQ(entities.entities(0).name(), "alpha");

  v1::LattixUpdateGroupRequest relabel;
  relabel.set_owner_id("owner-a");
  relabel.set_group_id(groupId);
  relabel.set_label("Field notes");
  EXPECT_TRUE(client.updateGroup(relabel, *record).success());
  v1::LattixUpdateDocumentRequest access;
  access.set_owner_id("owner-a");
  access.set_document_id("notes/b");
  access.set_access("available");
  EXPECT_TRUE(client.updateDocument(access, *record).success());

  EXPECT_TRUE(client.remove(tunk::wire::RemoveOrder::documents("owner-a", {"notes/b"}), *record).success());
  EXPECT_TRUE(eventually([&] { return client.stats({}, *record).document_count() == 1; }));

  // The same store answers a direct call to the node's own gRPC port.
  tunk::wire::LattixQuery::Client direct(
      grpc::CreateChannel("127.0.0.1:" + std::to_string(record->grpcPort), grpc::InsecureChannelCredentials()));
  const auto found = direct.search({search, {}}, tunk::wire::CallOptions::withTimeout(20s));
  ASSERT_TRUE(found.status.ok()) << found.status.error_message();
  EXPECT_EQ(documentIds(found.message), std::vector<std::string>{"notes/a"});

  // The availability route reports to this mothership.
  EXPECT_EQ(e2e::send("POST", base + "/v1/availability", R"({"accepting_storage":false})").status, 200);
  EXPECT_FALSE(mothership.registry->node(node)->acceptingStorage);

  EXPECT_EQ(server->terminate(), 0);
  EXPECT_THAT(server->output(), HasSubstr("MothershipRegistrationClient: registered with mothership"));
  EXPECT_THAT(server->output(), HasSubstr("MothershipRequestDispatcher: ["));
}

TEST_F(ServerMothership, ASharedStackNodePresentsTheStackSecretToItsMothership) {
  const auto home = directory / "home";
  const auto secrets = kyr::KyrHome(home).provision(std::chrono::system_clock::now());
  MothershipHost mothership(
      kyr::StackMode::multiApp(std::make_shared<kyr::StackKeyring>(kyr::KyrHome(home), 2, 60)));
  auto server = startNode(towards(mothership), {{"KYR_HOME", home.string()}});
  ASSERT_FALSE(base.empty()) << server->errors();
  const auto record = mothership.sessionOf(node);
  ASSERT_TRUE(record) << server->output();

  // Direct calls to the node need the secret as well.
  tunk::wire::LattixUpdate::Client direct(
      grpc::CreateChannel("127.0.0.1:" + std::to_string(record->grpcPort), grpc::InsecureChannelCredentials()));
  EXPECT_EQ(direct.stats({{}, {}}, tunk::wire::CallOptions::withTimeout(20s)).status.error_code(),
            grpc::StatusCode::UNAUTHENTICATED);
  const tunk::wire::Metadata asStack{
      {std::string(kyr::StackSecret::metadataKey), secrets.at(kyr::StackIdentity::stack())}};
  EXPECT_TRUE(direct.stats({{}, asStack}, tunk::wire::CallOptions::withTimeout(20s)).status.ok());
  EXPECT_EQ(server->terminate(), 0);
}

TEST_F(ServerMothership, AVazevDestinationGetsItsOwnSessionAndNoAvailabilityRoute) {
  MothershipHost vazev;
  auto server = startNode({"--fleet-host", "127.0.0.1", "--fleet-grpc-port", std::to_string(vazev.port())});
  ASSERT_FALSE(base.empty()) << server->errors();
  const auto record = vazev.sessionOf(node);
  ASSERT_TRUE(record) << server->output();
  EXPECT_THAT(server->output(),
              HasSubstr("Lattix: connecting to Vazev destination 127.0.0.1:" + std::to_string(vazev.port())));
  EXPECT_EQ(tunk::session::LattixQueryClient(vazev.sessions).stats({}, *record).document_count(), 0);
  EXPECT_EQ(e2e::send("POST", base + "/v1/availability", R"({"accepting_storage":false})").status, 404);
  EXPECT_EQ(server->terminate(), 0);
}

TEST_F(ServerMothership, AMothershipThatCannotBeReachedDelaysNeitherStartNorStop) {
  // A port bound but never listened on: every connection is refused.
  const int holder = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ASSERT_EQ(::bind(holder, reinterpret_cast<sockaddr*>(&address), length), 0);
  ASSERT_EQ(::getsockname(holder, reinterpret_cast<sockaddr*>(&address), &length), 0);

  auto server = startNode({"--mothership-host", "127.0.0.1", "--mothership-grpc-port",
                           std::to_string(ntohs(address.sin_port))});
  ASSERT_FALSE(base.empty()) << server->errors();
  EXPECT_EQ(e2e::send("GET", base + "/health").status, 200);
  std::this_thread::sleep_for(500ms);  // its registration now waits for the connection
  EXPECT_EQ(server->terminate(), 0) << server->errors();  // within terminate()'s wait
  ::close(holder);
}

TEST_F(ServerMothership, WhatTheGrpcPortAcceptedSurvivesAnImmediateStop) {
  int grpcPort = 0;
  {
    MothershipHost mothership;
    auto server = startNode(towards(mothership));
    ASSERT_FALSE(base.empty()) << server->errors();
    const auto record = mothership.sessionOf(node);
    ASSERT_TRUE(record) << server->output();
    grpcPort = static_cast<int>(record->grpcPort);

    tunk::wire::LattixQuery::Client direct(
        grpc::CreateChannel("127.0.0.1:" + std::to_string(grpcPort), grpc::InsecureChannelCredentials()));
    std::vector<std::pair<std::string, std::string>> batch;
    for (int i = 0; i < 12; ++i) batch.emplace_back("notes/" + std::to_string(i), "note number " + std::to_string(i));
    const auto indexed = direct.index({notes(batch), {}}, tunk::wire::CallOptions::withTimeout(60s));
    ASSERT_TRUE(indexed.status.ok()) << indexed.status.error_message();
    EXPECT_EQ(indexed.message.indexed_count(), 12);
    // SIGTERM right after the answer, before the filing can have finished.
    EXPECT_EQ(server->terminate(), 0) << server->errors();
  }

  // Nothing listens on the port any more, and a restart finds every document.
  tunk::wire::LattixUpdate::Client gone(
      grpc::CreateChannel("127.0.0.1:" + std::to_string(grpcPort), grpc::InsecureChannelCredentials()));
  EXPECT_EQ(gone.stats({{}, {}}, tunk::wire::CallOptions::withTimeout(2s)).status.error_code(),
            grpc::StatusCode::UNAVAILABLE);
  MothershipHost mothership;
  auto restarted = startNode(towards(mothership));
  ASSERT_FALSE(base.empty()) << restarted->errors();
  const auto record = mothership.sessionOf(node);
  ASSERT_TRUE(record) << restarted->output();
  EXPECT_EQ(tunk::session::LattixQueryClient(mothership.sessions).stats({}, *record).document_count(), 12);

  // Found by gRPC search and HTTP search alike.
  v1::LattixSearchRequest search;
  search.set_owner_id("owner-a");
  search.set_query_text("note number 7");
  tunk::wire::LattixQuery::Client direct(
      grpc::CreateChannel("127.0.0.1:" + std::to_string(record->grpcPort), grpc::InsecureChannelCredentials()));
  const auto found = direct.search({search, {}}, tunk::wire::CallOptions::withTimeout(20s));
  ASSERT_TRUE(found.status.ok()) << found.status.error_message();
  EXPECT_THAT(documentIds(found.message), ::testing::Contains("notes/7"));
  const auto http =
      e2e::send("POST", base + "/v1/search", R"({"query":"note number 7","lattix":{"owner_id":"owner-a"}})");
  ASSERT_EQ(http.status, 200) << http.body;
  const auto answer = platform::json::parse(http.body);
  std::vector<std::string> hits;
  for (const auto& hit : answer["hits"]) hits.push_back(hit["document_id"]);
  EXPECT_THAT(hits, ::testing::Contains("notes/7"));
}

}  // namespace
}  // namespace lattix
