#include "Kyr/testing/TemporaryDirectory.h"
#include "Kyr/trust/ProviderKeyStore.h"
#include "Lattix/store/Database.h"
#include "Lattix/files/DocumentFiles.h"
#include "Lattix/providers/vendor/NetworkError.h"
#include "Lattix/testing/Vendor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

namespace lattix {
namespace {

namespace fs = std::filesystem;
using kyr::LaneID;

// Far apart: one axis per seed.
std::vector<float> vector(int seed) {
  std::vector<float> values(16, 0.0f);
  values[static_cast<std::size_t>(seed)] = 1.0f;
  return values;
}

// Embeds a text as the vector named by its first word ("v3 ..." -> vector(3)),
// so that a query finds the partition embedded with the same vector.
class SeededEmbedder : public EmbeddingProviding {
 public:
  void acquirePreprocessSlot() override {}
  void releasePreprocessSlot() override {}
  EmbeddingResult run(const std::vector<std::string>& texts, spdlog::logger&, EmbeddingRole) override {
    ++calls;
    EmbeddingResult result;
    for (std::size_t i = 0; i < texts.size(); ++i) {
      const int seed = std::stoi(texts[i].substr(1, texts[i].find(' ') - 1));
      result.result.push_back({"embedding", EmbeddingOutput::floats(vector(seed)), static_cast<std::int64_t>(i)});
    }
    return result;
  }
  std::optional<std::string> vectorSpace() const override { return "seeded"; }
  std::optional<EmbedderHealth> health() const override { return std::nullopt; }
  void warmup() noexcept override {}

  int calls = 0;
};

BatchPutItem item(const std::string& id, std::vector<int> seeds, std::vector<std::string> entities = {}) {
  BatchPutItem made;
  made.id = id;
  for (std::size_t i = 0; i < seeds.size(); ++i) {
    made.data.push_back({"embedding", EmbeddingOutput::floats(vector(seeds[i])), static_cast<std::int64_t>(i)});
    made.texts.push_back(id + " part " + std::to_string(i));
  }
  for (auto& name : entities) made.graph.entities.push_back({std::move(name), "concept"});
  made.name = "name of " + id;
  return made;
}

class StoreSearch : public ::testing::Test {
 protected:
  void SetUp() override {
    root = FilePersistence::configure(directory.path().string());
    events = std::tmpfile();
    database = std::make_unique<Database>(std::nullopt, DatabaseConfig{}, events);
    database->enqueue(write_job::Put{{item("mine", {1, 2, 3}, {"Alpha", "Zeta"}), item("other", {4, 5, 6}, {"Alpha"})},
                                     DatabaseRequest::forOwner("o", LaneID("a"))});
    database->enqueue(write_job::Put{{item("hidden", {7, 8, 9}, {"Secret"})}, DatabaseRequest::forOwner("p", LaneID("b"))});
    database->removeAll("nobody", DatabaseRequest::forOwner("nobody"));  // every put has run
  }
  void TearDown() override {
    database.reset();
    std::fclose(events);
  }

  kyr::testing::TemporaryDirectory directory;
  fs::path root;
  std::FILE* events = nullptr;
  std::unique_ptr<Database> database;
};

TEST_F(StoreSearch, FindsTheNearestPartitionWithinTheLane) {
  SeededEmbedder embedder;
  EXPECT_TRUE(database->search(std::nullopt, DatabaseRequest::forOwner("o", LaneID("a")), &embedder, false).partitions.empty());
  EXPECT_EQ(embedder.calls, 0);

  const auto found = database->search(std::string("v5 query"), DatabaseRequest::forOwner("o", LaneID("a")), &embedder, false);
  ASSERT_FALSE(found.partitions.empty());
  EXPECT_EQ(found.partitions.front().text, "other part 1");
  EXPECT_EQ(found.scores.size(), found.partitions.size());
  EXPECT_EQ(found.references.front().id, "other");
  EXPECT_EQ(found.context.front(), "other part 1");
  for (const auto& partition : found.partitions) EXPECT_NE(partition.documentId, "hidden");

  const auto fromB = database->search(std::string("v8 query"), DatabaseRequest::forOwner("p", LaneID("b")), &embedder, false);
  ASSERT_FALSE(fromB.partitions.empty());
  EXPECT_EQ(fromB.partitions.front().documentId, "hidden");
}

TEST_F(StoreSearch, GraphQueryBrowsesWhatTheLaneMaySee) {
  GraphQuery browse;
  browse.hops = 1;
  browse.limit = 20;
  const auto result = database->graphQuery(browse, DatabaseRequest::forOwner("o", LaneID("a")));
  std::vector<std::string> names;
  for (const auto& entity : result.entities) names.push_back(entity.name);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"Alpha", "Zeta"}));  // "Secret" lies only in lane b
  ASSERT_EQ(result.documents.size(), 2u);
  EXPECT_EQ(result.documents.front().id, "mine");
  EXPECT_EQ(result.documents.front().name, "name of mine");
  EXPECT_EQ(result.stats.entityCount, 2);

  browse.limit = 0;
  EXPECT_EQ(database->graphQuery(browse, DatabaseRequest::forOwner("o", LaneID("a"))).entities.size(), 1u);

  GraphQuery search;
  search.entity = "Secret";
  search.hops = 7;
  EXPECT_TRUE(database->graphQuery(search, DatabaseRequest::forOwner("o", LaneID("a"))).entities.empty());
  const auto unscoped = database->graphQuery(search, DatabaseRequest::forOwner("p", LaneID::unscoped()));
  ASSERT_FALSE(unscoped.entities.empty());
  EXPECT_EQ(unscoped.entities.front().name, "Secret");
  EXPECT_GT(unscoped.entities.front().score, 0.0f);

  const auto lanes = database->foreignLanesOfEntity(unscoped.entities.front().id, LaneID("a"));
  EXPECT_EQ(lanes, std::set<LaneID>{LaneID("b")});
  EXPECT_TRUE(database->foreignLanesOfEntity(unscoped.entities.front().id, LaneID::unscoped()).empty());
}


// Sets environment variables for one test and puts the old values back.
class ScopedEnvironment {
 public:
  ScopedEnvironment(std::initializer_list<std::pair<std::string, std::string>> values) {
    for (const auto& [name, value] : values) {
      const char* old = std::getenv(name.c_str());
      saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
      ::setenv(name.c_str(), value.c_str(), 1);
    }
  }
  ~ScopedEnvironment() {
    for (const auto& [name, old] : saved_) {
      if (old) {
        ::setenv(name.c_str(), old->c_str(), 1);
      } else {
        ::unsetenv(name.c_str());
      }
    }
  }
  ScopedEnvironment(const ScopedEnvironment&) = delete;
  ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// Without a provider the query goes to the hosted embeddings API, found
// through the service's settings.
TEST_F(StoreSearch, WithoutAProviderTheQueryIsEmbeddedByTheHostedAPI) {
  testing::Vendor vendor;
  // The stack home holds no key, so the environment's is used.
  vendor.stack.keys().remove(kyr::ProviderKeyStore::mistralAPIKey);
  vendor.server.answer("POST", "/v1/embeddings", [](const http::testing::RecordedRequest& request) {
    const auto text = nlohmann::json::parse(request.body).at("input").at(0).get<std::string>();
    if (text == "v0 fail") return http::testing::ScriptedAnswer::json(R"({"error":"down"})", 503);
    const int seed = std::stoi(text.substr(1, text.find(' ') - 1));
    nlohmann::json reply = {{"object", "list"},
                            {"model", "mistral-embed"},
                            {"data", {{{"object", "embedding"}, {"embedding", vector(seed)}, {"index", 0}}}},
                            {"usage", {{"prompt_tokens", 1}, {"total_tokens", 1}, {"completion_tokens", 0}}}};
    return http::testing::ScriptedAnswer::json(reply.dump());
  });
  ScopedEnvironment settings{{std::string(NetworkService::baseURLSetting), vendor.server.baseUrl()},
                             {"MISTRAL_API_KEY", "sk-fallback"},
                             {"KYR_HOME", vendor.stack.home().root().string()}};
  const auto request = DatabaseRequest::forOwner("o", LaneID("a"));

  EXPECT_TRUE(database->search(std::nullopt, request, nullptr, false).partitions.empty());
  EXPECT_TRUE(vendor.server.requests().empty());

  const auto found = database->search(std::string("v5 query"), request, nullptr, false);
  ASSERT_FALSE(found.partitions.empty());
  EXPECT_EQ(found.partitions.front().text, "other part 1");
  ASSERT_EQ(vendor.server.requests().size(), 1u);
  const auto sent = vendor.server.requests().front();
  const auto body = nlohmann::json::parse(sent.body);
  EXPECT_EQ(body.at("model"), "mistral-embed");
  EXPECT_EQ(body.at("encoding_format"), "float");
  EXPECT_EQ(body.at("input"), nlohmann::json::array({"v5 query"}));
  EXPECT_EQ(sent.header("Authorization"), "Bearer sk-fallback");

  // The hosted API's failure reaches the caller unchanged.
  EXPECT_THROW(database->search(std::string("v0 fail"), request, nullptr, false), NetworkError);
}

}  // namespace
}  // namespace lattix
