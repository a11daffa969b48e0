// Graph extraction with a model run on this machine: a model folder that
// answers with a fixed graph, one shared load for concurrent callers,
// release and reload, and the model ids the provider understands.
#include "Kyr/testing/TemporaryDirectory.h"
#include "Lattix/providers/extraction/MLXGraphExtractionProvider.h"
#include "TextLM/testing/AnsweringChatFolder.h"

#include <gtest/gtest.h>
#include <spdlog/logger.h>
#include <spdlog/sinks/ostream_sink.h>

#include <future>
#include <sstream>

namespace lattix {
namespace {

using kyr::testing::TemporaryDirectory;

const char* const kGraph =
    R"({"entities":[{"name":"Ada Lovelace","kind":"person"},{"name":"Analytical Engine","kind":"concept"}],)"
    R"("relationships":[{"subject":"Ada Lovelace","predicate":"wrote","object":"Analytical Engine"}]})";

struct OnDevice : ::testing::Test {
  OnDevice() { textlm::testing::writeAnsweringChatFolder(directory / "graph-model", kGraph); }

  MLXGraphExtractionProvider provider(std::string modelId) {
    return MLXGraphExtractionProvider(std::move(modelId), directory / "models", 3000, [] { return ExtractionPolicy(); });
  }
  std::size_t count(const std::string& text) const {
    const std::string all = lines.str();
    std::size_t found = 0;
    for (auto at = all.find(text); at != std::string::npos; at = all.find(text, at + 1)) ++found;
    return found;
  }

  TemporaryDirectory directory;
  std::ostringstream lines;
  spdlog::logger logger{"extraction", std::make_shared<spdlog::sinks::ostream_sink_mt>(lines)};
};

TEST_F(OnDevice, ConcurrentExtractionsShareOneLoadAndParseTheModelsGraph) {
  const std::string model = (directory / "graph-model").string();
  auto extractor = provider(model);
  EXPECT_FALSE(extractor.isModelLoaded());
  EXPECT_FALSE(extractor.releaseModel(logger));

  auto first = std::async(std::launch::async, [&] { return extractor.extract({"Ada wrote", "notes."}, logger); });
  auto second = std::async(std::launch::async, [&] { return extractor.extract({"Babbage built it."}, logger); });
  for (auto* result : {&first, &second}) {
    const GraphPayload payload = result->get();
    EXPECT_EQ(payload.entities,
              (std::vector<EntityIn>{{"Ada Lovelace", "person"}, {"Analytical Engine", "concept"}}));
    ASSERT_EQ(payload.relationships.size(), 1u);
  }
  EXPECT_EQ(count("Loading MLX extraction model: " + model), 1u);
  EXPECT_EQ(count("MLX extraction model ready: " + model), 1u);
  EXPECT_EQ(extractor.respond("Say something.", "Anything", 20, logger), std::optional<std::string>(kGraph));

  EXPECT_TRUE(extractor.releaseModel(logger));
  EXPECT_FALSE(extractor.releaseModel(logger));
  EXPECT_EQ(count("Released MLX extraction model: " + model), 1u);
  extractor.extract({"again"}, logger);
  EXPECT_EQ(count("Loading MLX extraction model: " + model), 2u);
}

TEST_F(OnDevice, AFailedLoadFailsItsCallersAndTheNextCallLoadsAgain) {
  auto extractor = provider((directory / "missing-model").string());
  EXPECT_ANY_THROW(extractor.extract({"text"}, logger));
  EXPECT_FALSE(extractor.isModelLoaded());
  EXPECT_ANY_THROW(extractor.respond("i", "text", 5, logger));
  EXPECT_EQ(count("Loading MLX extraction model: "), 2u);
}

TEST(OnDeviceModelIds, NameAFolderOrARepositoryAtARevision) {
  using Hub = zizezuderar::ModelConfiguration::HubRepository;
  using Folder = zizezuderar::ModelConfiguration::LocalDirectory;
  const std::string home = std::getenv("HOME") ? std::getenv("HOME") : "";
  const std::vector<std::pair<std::string, zizezuderar::ModelConfiguration::Identifier>> cases = {
      {"/models/chat", Folder{"/models/chat"}},
      {"~/models/chat", Folder{std::filesystem::path(home) / "models/chat"}},
      {"org/chat@abc123", Hub{"org/chat", "abc123"}},
      {"org/chat", Hub{"org/chat", "main"}},
      {"org/chat@", Hub{"org/chat@", "main"}},
      {"org/chat@a@b", Hub{"org/chat", "a@b"}},
  };
  for (const auto& [id, expected] : cases) {
    EXPECT_EQ(MLXGraphExtractionProvider::configuration(id).id, expected) << id;
  }
}

}  // namespace
}  // namespace lattix
