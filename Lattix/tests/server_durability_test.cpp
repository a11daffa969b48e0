// What the real service promises about acknowledged writes: a node killed
// with SIGKILL while clients file over HTTP and gRPC comes back with every
// filing it acknowledged, listed and searchable, and with no document file,
// registry entry or index left without the others; and a full write backlog
// is refused with 503 + Retry-After and RESOURCE_EXHAUSTED.

#include "Kyr/testing/TemporaryDirectory.h"
#include "Lattix/store/Database.h"
#include "Lattix/testing/Eventually.h"
#include "Lattix/testing/FilingLoad.h"
#include "Lattix/testing/ServerProcess.h"
#include "Tunk/wire/LattixQuery.h"
#include "http/testing/VendorStandIn.h"
#include "platform/json/Json.h"

#include <gmock/gmock.h>
#include <grpcpp/create_channel.h>
#include <gtest/gtest.h>
#include <spdlog/spdlog.h>

#include <random>
#include <thread>

namespace lattix {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using e2e::send;
using e2e::ServerProcess;

class Durability : public ::testing::Test {
 protected:
  Durability() { vendor.answer("POST", "/v1/embeddings", e2e::distinctEmbeddings); }

  void start(std::vector<std::string> extra = {}, const std::string& graphBackend = "keyword") {
    grpcPort = e2e::freeLoopbackPort();
    std::vector<std::string> arguments{"--port", "0", "--graph-backend", graphBackend, "--data-dir", database().string(),
                                       "--grpc-port", std::to_string(grpcPort)};
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    server = std::make_unique<ServerProcess>(
        directory.path(), arguments,
        std::map<std::string, std::string>{{"LATTIX_MISTRAL_BASE_URL", vendor.baseUrl()}, {"MISTRAL_API_KEY", "k"}});
    base = server->waitUntilServing().value_or("");
    ASSERT_FALSE(base.empty()) << server->errors();
    channel = grpc::CreateChannel("127.0.0.1:" + std::to_string(grpcPort), grpc::InsecureChannelCredentials());
    // Index answers UNAVAILABLE until the store has checked its embedder.
    const tunk::wire::LattixQuery::Client query(channel);
    ASSERT_TRUE(testing::eventually(
        [&] { return query.index({v1::LattixIndexRequest(), {}}, tunk::wire::CallOptions::withTimeout(5s)).status.ok(); },
        15s));
  }

  fs::path database() const { return directory.path() / "db"; }

  bool fileOverHttp(const std::string& owner, const std::vector<std::string>& texts) {
    return e2e::fileOverHttp(base, owner, texts);
  }
  grpc::Status fileOverGrpc(const std::string& owner, const std::vector<std::pair<std::string, std::string>>& documents) {
    return e2e::fileOverGrpc(channel, owner, documents);
  }

  // A search for the text of each acknowledged document of `owner` finds it.
  void expectSearchFindsEveryDocumentOf(const std::string& owner) {
    const tunk::wire::LattixQuery::Client query(channel);
    for (const auto& filed : acknowledged) {
      if (filed.owner != owner) continue;
      v1::LattixSearchRequest search;
      search.set_owner_id(filed.owner);
      search.set_query_text(filed.text);
      search.set_top_k(20);
      const auto found = query.search({search, {}}, tunk::wire::CallOptions::withTimeout(20s));
      ASSERT_TRUE(found.status.ok()) << found.status.error_message();
      std::vector<std::string> ids;
      for (const auto& result : found.message.results()) ids.push_back(result.document_id());
      EXPECT_THAT(ids, ::testing::Contains(filed.id)) << filed.text;
    }
  }

  // After a clean stop: every registry document has its index and its
  // files, and every document file belongs to a registered document.
  void expectNoOrphansOnDisk() {
    FilePersistence::configure(database().string());
    std::set<std::string> registered;
    std::string node;
    for (const auto& entry : fs::directory_iterator(database())) {
      const auto name = entry.path().filename().string();
      if (name.starts_with("registry-") && name.find('.') == std::string::npos) node = name.substr(9);
    }
    ASSERT_FALSE(node.empty());
    auto registry = FilePersistence("registry-" + node, spdlog::default_logger()).restore<LattixRegistry>();
    auto table = FilePersistence("table-" + node, spdlog::default_logger()).restore<PartitionTable>();
    ASSERT_TRUE(registry && table);
    for (const auto& [id, owners] : *registry->documentOwners) registered.insert(id);
    EXPECT_EQ(table->keys(), registered) << "registry and partition table disagree";
    std::set<std::string> withFiles;
    for (const auto& entry : fs::recursive_directory_iterator(database() / "documents")) {
      if (!entry.is_regular_file()) continue;
      auto id = entry.path().filename().string();
      if (id.ends_with("-parts")) id.resize(id.size() - 6);
      EXPECT_TRUE(registered.contains(id)) << "orphaned document file " << entry.path();
      withFiles.insert(id);
    }
    for (const auto& id : registered) EXPECT_TRUE(withFiles.contains(id)) << id << " has no document file";
  }

  kyr::testing::TemporaryDirectory directory;
  http::testing::StandInServer vendor;
  std::unique_ptr<ServerProcess> server;
  std::string base;
  int grpcPort = 0;
  std::shared_ptr<grpc::Channel> channel;
  std::vector<e2e::FiledDocument> acknowledged;
};

TEST_F(Durability, EveryAcknowledgedFilingSurvivesSigkillAtSeededPoints) {
  std::mt19937 seeded(20261218);
  for (int round = 0; round < 3; ++round) {
    start();
    if (HasFatalFailure()) return;
    e2e::FilingLoad load(base, channel, 2, 2, "round " + std::to_string(round));
    // A few documents of an owner of their own, filed amid the load, for
    // the search below.
    const std::string marker = "marker-" + std::to_string(round);
    const std::string httpText = "marker filing of round " + std::to_string(round) + " over http";
    ASSERT_TRUE(fileOverHttp(marker, {httpText}));
    const std::string grpcText = "marker filing of round " + std::to_string(round) + " over grpc";
    ASSERT_TRUE(fileOverGrpc(marker, {{marker + "-grpc", grpcText}}).ok());
    acknowledged.push_back({marker, Database::computeHash({httpText}), httpText});
    acknowledged.push_back({marker, marker + "-grpc", grpcText});
    std::this_thread::sleep_for(std::chrono::milliseconds(100 + seeded() % 300));
    server.reset();  // SIGKILL, with filings in flight
    load.stop();
    for (auto& filed : load.acknowledged()) acknowledged.push_back(std::move(filed));

    start();
    if (HasFatalFailure()) return;
    ASSERT_FALSE(acknowledged.empty());
    for (const auto& lost : e2e::unlisted(channel, acknowledged)) {
      ADD_FAILURE() << lost.owner << " " << lost.id << " was acknowledged but is lost";
    }
    expectSearchFindsEveryDocumentOf("marker-" + std::to_string(round));
    EXPECT_THAT(server->output(), ::testing::Not(::testing::HasSubstr("missing a table index")));
  }
  ASSERT_EQ(server->terminate(), 0);
  expectNoOrphansOnDisk();
}

TEST_F(Durability, AFullBacklogIsRefusedWithRetryAfterAndResourceExhausted) {
  // Graph extraction runs after a filing was accepted: a slow extractor
  // keeps accepted filings in the backlog.
  auto slowExtraction = http::testing::chatAnswer("{\"entities\":[],\"relationships\":[]}");
  vendor.answer("POST", "/v1/chat/completions", slowExtraction.after(1500ms));
  start({"--write-backlog", "2", "--backlog-wait-ms", "100"}, "mistral");
  if (HasFatalFailure()) return;

  ASSERT_TRUE(fileOverHttp("owner", {"first held document", "second held document"}));

  const auto refused = send("POST", base + "/v1/batch/embeddings",
                            R"({"inputs":["one more document"],"lattix":{"owner_id":"owner"}})", {}, {"Retry-After"});
  EXPECT_EQ(refused.status, 503) << refused.body;
  EXPECT_EQ(refused.headers.at("Retry-After"), "1");
  EXPECT_THAT(refused.body, ::testing::HasSubstr("waiting to be filed"));

  const auto exhausted = fileOverGrpc("owner", {{"grpc-doc", "a gRPC document"}});
  EXPECT_EQ(exhausted.error_code(), grpc::StatusCode::RESOURCE_EXHAUSTED) << exhausted.error_message();
  EXPECT_THAT(exhausted.error_message(), ::testing::HasSubstr("waiting to be filed"));

  // Once the held filing is applied there is room again.
  EXPECT_TRUE(testing::eventually(
      [&] { return fileOverHttp("owner", {"one more document"}); }, 15s));
  EXPECT_EQ(server->terminate(), 0);
}

}  // namespace
}  // namespace lattix
