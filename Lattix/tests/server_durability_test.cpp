// What the real service promises about acknowledged writes: a node killed
// with SIGKILL while clients file over HTTP and gRPC comes back with every
// filing it acknowledged, listed and searchable, and with no document file,
// registry entry or index left without the others; and a full write backlog
// is refused with 503 + Retry-After and RESOURCE_EXHAUSTED.

#include "Kyr/testing/TemporaryDirectory.h"
#include "Lattix/store/Database.h"
#include "Lattix/testing/Eventually.h"
#include "Lattix/testing/ServerProcess.h"
#include "Tunk/wire/LattixLibrary.h"
#include "Tunk/wire/LattixQuery.h"
#include "http/testing/VendorStandIn.h"
#include "platform/json/Json.h"

#include <gmock/gmock.h>
#include <grpcpp/create_channel.h>
#include <gtest/gtest.h>
#include <spdlog/spdlog.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <random>
#include <thread>

namespace lattix {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using e2e::send;
using e2e::ServerProcess;

// A loopback port free a moment ago, for the node's gRPC server (which does
// not report the port it bound when given 0).
int freeLoopbackPort() {
  const int probe = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;
  socklen_t length = sizeof address;
  ::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address);
  ::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(probe);
  return ntohs(address.sin_port);
}

// A vector per text that tells texts apart, so that a search for a filed
// text finds its document first.
std::vector<float> distinctVector(const std::string& text) {
  std::uint64_t hash = 1469598103934665603ull;
  std::vector<float> values;
  for (int k = 0; k < 16; ++k) {
    for (const char c : text) hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ull;
    hash = (hash ^ static_cast<std::uint64_t>(k)) * 1099511628211ull;
    values.push_back(static_cast<float>(hash % 2001) / 1000.0f - 1.0f);
  }
  return values;
}

http::testing::ScriptedAnswer embeddings(const http::testing::RecordedRequest& request) {
  const auto body = nlohmann::json::parse(request.body);
  nlohmann::json data = nlohmann::json::array();
  int index = 0;
  for (const auto& text : body["input"]) {
    data.push_back({{"object", "embedding"}, {"embedding", distinctVector(text.get<std::string>())}, {"index", index++}});
  }
  nlohmann::json reply = {{"object", "list"}, {"data", data}, {"model", "mistral-embed"},
                          {"usage", {{"prompt_tokens", index}, {"total_tokens", index}, {"completion_tokens", 0}}}};
  return http::testing::ScriptedAnswer::json(reply.dump());
}

struct Filed {
  std::string owner;
  std::string id;
  std::string text;
};

class Durability : public ::testing::Test {
 protected:
  Durability() { vendor.answer("POST", "/v1/embeddings", embeddings); }

  void start(std::vector<std::string> extra = {}, const std::string& graphBackend = "keyword") {
    grpcPort = freeLoopbackPort();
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
    nlohmann::json body = {{"inputs", texts}, {"lattix", {{"owner_id", owner}}}};
    try {
      const auto reply = send("POST", base + "/v1/batch/embeddings", body.dump());
      return reply.status == 200 && platform::json::parse(reply.body)["success"] == true;
    } catch (const std::exception&) {
      return false;  // the node went away mid-call: not acknowledged
    }
  }

  grpc::Status fileOverGrpc(const std::string& owner, const std::vector<std::pair<std::string, std::string>>& documents) {
    v1::LattixIndexRequest request;
    request.set_owner_id(owner);
    for (const auto& [id, text] : documents) {
      auto* item = request.add_items();
      item->set_document_id(id);
      item->add_texts(text);
    }
    return tunk::wire::LattixQuery::Client(channel)
        .index({request, {}}, tunk::wire::CallOptions::withTimeout(10s))
        .status;
  }

  // Files from two HTTP and two gRPC clients until `stop`; what each filing
  // that was answered with success holds goes to `acknowledged`.
  std::vector<std::thread> startFilers(std::atomic<bool>& stop, int round) {
    std::vector<std::thread> filers;
    for (int client = 0; client < 2; ++client) {
      filers.emplace_back([&, client, round] {
        for (int n = 0; !stop; ++n) {
          const std::string prefix = "round " + std::to_string(round) + " http " + std::to_string(client) + " filing " +
                                     std::to_string(n);
          const std::vector<std::string> texts{prefix + " first part", prefix + " second part"};
          if (!fileOverHttp("owner-http", texts)) continue;
          std::lock_guard guard(lock);
          for (const auto& text : texts) acknowledged.push_back({"owner-http", Database::computeHash({text}), text});
        }
      });
      filers.emplace_back([&, client, round] {
        for (int n = 0; !stop; ++n) {
          const std::string prefix = "r" + std::to_string(round) + "-g" + std::to_string(client) + "-" + std::to_string(n);
          const std::vector<std::pair<std::string, std::string>> documents{
              {prefix + "-a", "round " + prefix + " alpha text"}, {prefix + "-b", "round " + prefix + " beta text"}};
          if (!fileOverGrpc("owner-grpc", documents).ok()) continue;
          std::lock_guard guard(lock);
          for (const auto& [id, text] : documents) acknowledged.push_back({"owner-grpc", id, text});
        }
      });
    }
    return filers;
  }

  // Every acknowledged document is listed for its owner.
  void expectEveryAcknowledgedDocumentListed() {
    const tunk::wire::LattixLibrary::Client library(channel);
    std::map<std::string, std::vector<std::string>> byOwner;
    for (const auto& filed : acknowledged) byOwner[filed.owner].push_back(filed.id);
    for (const auto& [owner, ids] : byOwner) {
      v1::LattixDocumentsRequest request;
      request.set_owner_id(owner);
      for (const auto& id : ids) request.add_document_ids(id);
      const auto answer = library.documents({request, {}}, tunk::wire::CallOptions::withTimeout(20s));
      ASSERT_TRUE(answer.status.ok()) << answer.status.error_message();
      std::set<std::string> listed;
      for (const auto& document : answer.message.documents()) listed.insert(document.id());
      for (const auto& id : ids) EXPECT_TRUE(listed.contains(id)) << owner << " " << id << " was acknowledged but is lost";
    }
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
  std::mutex lock;
  std::vector<Filed> acknowledged;
};

TEST_F(Durability, EveryAcknowledgedFilingSurvivesSigkillAtSeededPoints) {
  std::mt19937 seeded(20261218);
  for (int round = 0; round < 3; ++round) {
    start();
    if (HasFatalFailure()) return;
    std::atomic<bool> stop = false;
    auto filers = startFilers(stop, round);
    // A few documents of an owner of their own, filed amid the load, for
    // the search below.
    const std::string marker = "marker-" + std::to_string(round);
    const std::string httpText = "marker filing of round " + std::to_string(round) + " over http";
    ASSERT_TRUE(fileOverHttp(marker, {httpText}));
    const std::string grpcText = "marker filing of round " + std::to_string(round) + " over grpc";
    ASSERT_TRUE(fileOverGrpc(marker, {{marker + "-grpc", grpcText}}).ok());
    {
      std::lock_guard guard(lock);
      acknowledged.push_back({marker, Database::computeHash({httpText}), httpText});
      acknowledged.push_back({marker, marker + "-grpc", grpcText});
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100 + seeded() % 300));
    server.reset();  // SIGKILL, with filings in flight
    stop = true;
    for (auto& filer : filers) filer.join();

    start();
    if (HasFatalFailure()) return;
    ASSERT_FALSE(acknowledged.empty());
    expectEveryAcknowledgedDocumentListed();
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
