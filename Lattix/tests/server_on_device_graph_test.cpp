// The real service extracting its knowledge graph with a model run on this
// machine: a tiny embedding model and a chat model folder that answers with
// a graph, no vendor, and the graph facts filed with the document.
#include "Kyr/testing/TemporaryDirectory.h"
#include "Lattix/testing/Eventually.h"
#include "Lattix/testing/ServerProcess.h"
#include "TextLM/testing/AnsweringChatFolder.h"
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

TEST(OnDeviceGraphServer, FilesTheGraphTheModelExtracts) {
  TemporaryDirectory directory;
  http::testing::StandInServer vendor;
  const auto encoder = directory / "tiny-encoder";
  embedding_models::testing::writeTinyBertFolder(encoder, {"ada", "wrote", "notes", "engine"}, 31);
  const auto chat = directory / "graph-model";
  textlm::testing::writeAnsweringChatFolder(
      chat,
      R"({"entities":[{"name":"Ada Lovelace","kind":"person"},{"name":"Analytical Engine","kind":"concept"}],)"
      R"("relationships":[{"subject":"Ada Lovelace","predicate":"wrote","object":"Analytical Engine"}]})");

  ServerProcess server(directory.path(),
                       {"--port", "0", "--data-dir", (directory / "db").string(), "--use-mlx", "--mlx-model",
                        encoder.string(), "--graph-backend", "mlx", "--graph-model", chat.string()},
                       {{"LATTIX_MISTRAL_BASE_URL", vendor.baseUrl()}, {"MISTRAL_API_KEY", ""}});
  const std::string base = server.waitUntilServing().value_or("");
  ASSERT_FALSE(base.empty()) << server.errors();

  const auto extractor = platform::json::parse(send("GET", base + "/v1/graph/extractor").body);
  EXPECT_EQ(extractor["backend"], "mlx") << extractor.dump();

  ASSERT_TRUE(lattix::testing::eventually([&] {
    const auto filed = send("POST", base + "/v1/batch/embeddings",
                            R"({"inputs":["ada wrote notes on the engine"],"lattix":{"owner_id":"o"}})");
    return filed.status == 200 && platform::json::parse(filed.body)["success"] == true;
  }));
  nlohmann::json graph;
  ASSERT_TRUE(lattix::testing::eventually([&] {
    graph = platform::json::parse(
        send("POST", base + "/v1/graph", R"({"lattix":{"owner_id":"o"},"limit":1000})").body);
    return graph["relationships"].size() == 1;
  })) << graph.dump() << server.errors();
  std::vector<std::string> names;
  for (const auto& entity : graph["entities"]) names.push_back(entity["name"]);
  EXPECT_THAT(names, ::testing::IsSupersetOf({"Ada Lovelace", "Analytical Engine"}));
  EXPECT_EQ(vendor.requestCount(), 0u);
  EXPECT_THAT(server.output(), ::testing::HasSubstr("MLX extraction model ready: " + chat.string()));
}

}  // namespace
}  // namespace lattix
