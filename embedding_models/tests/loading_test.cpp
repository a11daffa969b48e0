// Loading embedding models end to end: checkpoint folders on disk and
// repositories served by a loopback hub, weights spread over files,
// quantised layers, offline fallbacks and the tokenizer.
#include <gtest/gtest.h>

#include "Kyr/testing/TemporaryDirectory.h"
#include "array/Ops.h"
#include "array/Quantization.h"
#include "array/Safetensors.h"
#include "array/nn/Linear.h"
#include "embedding_models/EmbedderError.h"
#include "embedding_models/ModelContainer.h"
#include "embedding_models/testing/TinyEmbeddingCheckpoint.h"
#include "http/testing/StandInServer.h"
#include "hub/HubError.h"

namespace embedding_models {
namespace {

namespace fs = std::filesystem;
using http::testing::StandInServer;
using kyr::testing::TemporaryDirectory;
using kyr::testing::writeFile;

const std::vector<std::string> words = {"hello", "world", "quiet", "river", "stone"};

// The embedding of `text` through the container's tokenizer and model.
std::vector<float> embed(ModelContainer& container, const std::string& text) {
  return container.perform([&](EmbeddingModel& model, const tokenizers::PretrainedTokenizer& tokenizer) {
    const auto ids = tokenizer.encode(text);
    const nd::Array input = nd::fromVector(std::vector<std::int64_t>(ids.begin(), ids.end()),
                                           {1, static_cast<std::int64_t>(ids.size())});
    return model(input, std::nullopt, nd::zerosLike(input), nd::onesLike(input)).textEmbeds.toVector<float>();
  });
}

hub::HubClient unreachableHub(const fs::path& base) {
  return hub::HubClient({.downloadBase = base, .endpoint = "http://127.0.0.1:1"});
}

TEST(Loading, AFolderAndTheSameRepositoryThroughTheHubEmbedAlike) {
  TemporaryDirectory fixture;
  testing::writeTinyBertFolder(fixture.path(), words, 11);

  TemporaryDirectory base;
  const auto byFolder = loadModelContainer(unreachableHub(base.path()),
                                           ModelConfiguration(ModelConfiguration::Directory{fixture.path()}));
  const auto fromFolder = embed(*byFolder, "Hello quiet world");
  ASSERT_EQ(fromFolder.size(), 16u);
  float length = 0;
  for (float value : fromFolder) length += value * value;
  EXPECT_NEAR(length, 1.0f, 1e-5);
  EXPECT_EQ(embed(*byFolder, "Hello quiet world"), fromFolder) << "deterministic";
  EXPECT_NE(embed(*byFolder, "river stone"), fromFolder);

  StandInServer hub;
  testing::serveRepository(hub, "acme/tiny-bert", fixture.path());
  const hub::HubClient client({.downloadBase = base.path(), .endpoint = hub.baseUrl()});
  std::vector<hub::Progress> reports;
  const auto byId = loadModelContainer(client, ModelConfiguration(ModelConfiguration::RepositoryId{"acme/tiny-bert"}),
                                       [&](const hub::Progress& progress) { reports.push_back(progress); });
  EXPECT_EQ(embed(*byId, "Hello quiet world"), fromFolder);
  EXPECT_FALSE(reports.empty());
  EXPECT_GT(hub.requestCount(), 0u);
  EXPECT_TRUE(fs::exists(base / "models/acme/tiny-bert/model.safetensors"));

  // The same id with the hub out of reach loads what the last download left,
  // weights and tokenizer alike.
  const auto offline = loadModelContainer(unreachableHub(base.path()),
                                          ModelConfiguration(ModelConfiguration::RepositoryId{"acme/tiny-bert"}));
  EXPECT_EQ(embed(*offline, "Hello quiet world"), fromFolder);
}

TEST(Loading, OfflineTokenizerComesFromTheTokenizerRepositorysOwnFolder) {
  TemporaryDirectory base;
  testing::writeCheckpoint(base / "models/acme/model", testing::tinyBertConfiguration(9), 2);
  testing::writeWordPieceTokenizer(base / "models/acme/tok", words);
  const hub::HubClient offline = unreachableHub(base.path());

  const ModelConfiguration withTokenizer(ModelConfiguration::RepositoryId{"acme/model"}, std::string("acme/tok"));
  const auto container = loadModelContainer(offline, withTokenizer);
  EXPECT_EQ(embed(*container, "river").size(), 16u);

  // Without a tokenizer id the model's own folder has no tokenizer files.
  try {
    loadModelContainer(offline, ModelConfiguration(ModelConfiguration::RepositoryId{"acme/model"}));
    ADD_FAILURE() << "no tokenizer configuration";
  } catch (const EmbedderError& error) {
    EXPECT_STREQ(error.what(), "missing config");
  }
  // A folder never filled fails reading config.json.
  EXPECT_THROW(loadModelContainer(offline, ModelConfiguration(ModelConfiguration::RepositoryId{"acme/never"})),
               std::system_error);
  // Ids that are no repository names never become paths.
  EXPECT_THROW(loadModelContainer(offline, ModelConfiguration(ModelConfiguration::RepositoryId{"../acme"})),
               hub::HubError);
}

TEST(Loading, WeightFilesAnywhereBelowTheFolderEachTensorOnce) {
  TemporaryDirectory folder;
  const WeightMap weights = testing::writeCheckpoint(folder.path(), testing::tinyBertConfiguration(9), 4);
  const auto reference = (*loadSynchronous(folder.path()))(nd::ones({1, 3}, nd::Dtype::int32), std::nullopt,
                                                          std::nullopt, std::nullopt);
  // Split: the encoder in a hidden subfolder, the rest at the top.
  WeightMap top, nested;
  for (const auto& [name, array] : weights) (name.starts_with("encoder.") ? nested : top).emplace(name, array);
  fs::remove(folder / "model.safetensors");
  nd::saveArrays(top, {}, folder / "model.safetensors");
  fs::create_directories(folder / ".shards/deeper");
  nd::saveArrays(nested, {}, folder / ".shards/deeper/encoder.safetensors");
  writeFile(folder / "model.safetensors.index.json", R"({"weight_map": {}})");
  const auto split = (*loadSynchronous(folder.path()))(nd::ones({1, 3}, nd::Dtype::int32), std::nullopt,
                                                      std::nullopt, std::nullopt);
  EXPECT_TRUE(nd::arrayEqual(split.textEmbeds, reference.textEmbeds));

  // One tensor in two files is refused, whatever the listing order.
  nd::saveArrays({{"pooler.dense.bias", weights.at("pooler.dense.bias")}}, {}, folder / "again.safetensors");
  try {
    loadSynchronous(folder.path());
    ADD_FAILURE() << "duplicate accepted";
  } catch (const ConfigurationError& error) {
    EXPECT_NE(std::string(error.what()).find("pooler.dense.bias"), std::string::npos);
  }
  fs::remove(folder / "again.safetensors");

  // Upper-case extensions are not weight files: the encoder goes missing.
  fs::rename(folder / ".shards/deeper/encoder.safetensors", folder / ".shards/deeper/encoder.SAFETENSORS");
  EXPECT_THROW(loadSynchronous(folder.path()), nd::nn::UpdateError);
  fs::rename(folder / ".shards/deeper/encoder.SAFETENSORS", folder / ".shards/deeper/encoder.safetensors");

  // A tensor the model has no place for.
  nd::saveArrays({{"cls.predictions.bias", nd::zeros({9})}}, {}, folder / "head.safetensors");
  EXPECT_THROW(loadSynchronous(folder.path()), nd::nn::UpdateError);
}

TEST(Loading, QuantisedLayersAreThoseTheCheckpointStoresQuantised) {
  TemporaryDirectory folder;
  nlohmann::json configuration = testing::tinyBertConfiguration(9);
  configuration["hidden_size"] = 64;
  configuration["intermediate_size"] = 64;
  configuration["num_hidden_layers"] = 1;
  WeightMap weights = testing::writeCheckpoint(folder.path(), configuration, 6);
  const auto fullModel = loadSynchronous(folder.path());
  const std::int64_t fullCount = numParameters(*fullModel);

  for (const char* projection : {"query", "key", "value"}) {
    const std::string name = std::string("encoder.layer.0.attention.self.") + projection;
    const auto quantized = nd::quantize(weights.at(name + ".weight"), 32, 4);
    weights[name + ".weight"] = quantized.wq;
    weights[name + ".scales"] = quantized.scales;
    weights[name + ".biases"] = *quantized.biases;
  }
  nd::saveArrays(weights, {}, folder / "model.safetensors");
  EXPECT_THROW(loadSynchronous(folder.path()), nd::nn::UpdateError) << "without a quantization block";

  configuration["quantization"] = {{"group_size", 32}, {"bits", 4}};
  writeFile(folder / "config.json", configuration.dump());
  const auto model = loadSynchronous(folder.path());
  std::map<std::string, std::string> kinds;
  for (const auto& [path, module] : model->leafModules()) kinds[path] = module->typeName();
  EXPECT_EQ(kinds.at("encoder.layer.0.attention.self.query"), "QuantizedLinear");
  EXPECT_EQ(kinds.at("encoder.layer.0.attention.output.dense"), "Linear");
  EXPECT_EQ(kinds.at("embeddings.word_embeddings"), "Embedding");
  // A quantised layer counts scales × group size, which is its weight's
  // element count; its bias is not counted.
  EXPECT_EQ(numParameters(*model), fullCount - 3 * 64);
  const auto output = (*model)(nd::ones({1, 3}, nd::Dtype::int32), std::nullopt, std::nullopt, std::nullopt);
  EXPECT_NEAR(nd::norm(output.textEmbeds, {-1}).item<float>(), 1.0f, 1e-5);
}

}  // namespace
}  // namespace embedding_models
