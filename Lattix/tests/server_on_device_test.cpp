// The real service embedding on this machine: a tiny model folder, no vendor
// key, documents filed and found without the vendor stand-in hearing a word.

#include "Kyr/home/KyrHome.h"
#include "Kyr/home/KyrModels.h"
#include "Kyr/testing/TemporaryDirectory.h"
#include "Kyr/trust/StackSecret.h"
#include "Lattix/testing/Eventually.h"
#include "Lattix/testing/ServerProcess.h"
#include "embedding_models/testing/TinyEmbeddingCheckpoint.h"
#include "http/testing/StandInServer.h"
#include "platform/json/Json.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace lattix {
namespace {

using kyr::testing::TemporaryDirectory;
using lattix::e2e::send;
using lattix::e2e::ServerProcess;

const std::vector<std::string> words = {"alpha", "beta", "gamma", "delta", "river", "stone", "quiet", "forest"};

class OnDeviceServer : public ::testing::Test {
 protected:
  std::unique_ptr<ServerProcess> start(std::vector<std::string> extra,
                                       std::map<std::string, std::string> environment = {}) {
    std::vector<std::string> arguments = {"--port", "0", "--graph-backend", "keyword", "--data-dir",
                                          (directory / "db").string()};
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    auto server = std::make_unique<ServerProcess>(
        directory.path(), arguments,
        [&] {
          environment.try_emplace("LATTIX_MISTRAL_BASE_URL", vendor.baseUrl());
          environment.try_emplace("MISTRAL_API_KEY", "");
          return environment;
        }());
    base = server->waitUntilServing().value_or("");
    return server;
  }

  nlohmann::json health() { return platform::json::parse(send("GET", base + "/health").body)["embedder"]; }

  std::int64_t documentsFiled() {
    return platform::json::parse(send("GET", base + "/v1/stats").body)["documents"].get<std::int64_t>();
  }

  TemporaryDirectory directory;
  http::testing::StandInServer vendor;
  std::string base;
};

TEST_F(OnDeviceServer, FilesAndFindsDocumentsWithoutAnyVendor) {
  const auto model = directory / "tiny-encoder";
  embedding_models::testing::writeTinyBertFolder(model, words, 31);
  auto server = start({"--use-mlx", "--mlx-model", model.string()});
  ASSERT_FALSE(base.empty()) << server->errors();
  EXPECT_EQ(health()["vectorSpace"], "tiny-encoder");

  const std::string filing =
      R"({"inputs":["alpha beta gamma","river stone quiet","forest delta"],"lattix":{"owner_id":"o"}})";
  ASSERT_TRUE(lattix::testing::eventually([&] { return health()["phase"] == "ready"; })) << health().dump();

  const auto filed = send("POST", base + "/v1/batch/embeddings", filing);
  ASSERT_EQ(filed.status, 200) << filed.body;
  EXPECT_EQ(platform::json::parse(filed.body)["success"], true) << filed.body;
  ASSERT_TRUE(lattix::testing::eventually([&] { return documentsFiled() == 3; }));

  const auto search = send("POST", base + "/v1/search", R"({"query":"river stone","lattix":{"owner_id":"o"}})");
  ASSERT_EQ(search.status, 200) << search.body;
  const auto found = platform::json::parse(search.body);
  ASSERT_FALSE(found["hits"].empty()) << search.body;
  EXPECT_EQ(found["texts"][0], "river stone quiet") << search.body;
  EXPECT_EQ(vendor.requestCount(), 0u);
  EXPECT_THAT(server->output(), ::testing::HasSubstr("MLX embedding model ready: " + model.string()));
}

TEST_F(OnDeviceServer, WithoutAKeyTheCataloguesModelOnThisMachineEmbeds) {
  // A snapshot of the catalogue's embedding model as the hub client leaves
  // it, recorded at the pinned commit, in the stack home's model folder.
  const auto& entry = kyr::KyrModels::embedding();
  const kyr::KyrHome home(directory / "home");
  const auto secrets = home.provision(std::chrono::system_clock::now());
  const auto snapshot = home.huggingFaceHome() / "models" / entry.id;
  embedding_models::testing::writeTinyBertFolder(snapshot, words, 32);
  std::filesystem::create_directories(snapshot / ".cache/huggingface/download");
  kyr::testing::writeFile(snapshot / ".cache/huggingface/download/config.json.metadata",
                          *entry.revision + "\netag\n1.0\n");
  auto server = start({}, {{"KYR_HOME", home.root().string()}});
  ASSERT_FALSE(base.empty()) << server->errors();
  ASSERT_TRUE(lattix::testing::eventually([&] { return health()["phase"] == "ready"; })) << health().dump();
  EXPECT_EQ(health()["revision"], *entry.revision);
  const auto filed = send("POST", base + "/v1/batch/embeddings", R"({"inputs":["quiet forest"],"lattix":{"owner_id":"o"}})",
                          {{std::string(kyr::StackSecret::headerName), secrets.at(kyr::KyrApp::nalo())}});
  EXPECT_EQ(filed.status, 200) << filed.body;
  EXPECT_EQ(vendor.requestCount(), 0u);
}

TEST_F(OnDeviceServer, WithoutModelOrKeyEveryAnswerNamesBothRemedies) {
  auto server = start({"--use-mlx", "--mlx-model", (directory / "absent-model").string()});
  ASSERT_FALSE(base.empty()) << server->errors();
  send("POST", base + "/v1/search", R"({"query":"river","lattix":{"owner_id":"o"}})");
  ASSERT_TRUE(lattix::testing::eventually([&] { return health()["phase"] == "failed"; })) << health().dump();
  const std::string reason = health()["error"];
  EXPECT_THAT(reason, ::testing::HasSubstr("absent-model"));
  EXPECT_THAT(reason, ::testing::HasSubstr("MISTRAL_API_KEY"));
  const auto reply = send("POST", base + "/v1/search", R"({"query":"river","lattix":{"owner_id":"o"}})");
  EXPECT_EQ(reply.status, 503);
  EXPECT_THAT(reply.body, ::testing::HasSubstr("absent-model"));
  EXPECT_EQ(vendor.requestCount(), 0u);
}

}  // namespace
}  // namespace lattix
