// Filling a model from a tiny checkpoint folder: plain, sharded and
// quantised with per-layer overrides, and the ways a load is refused.
#include "ZIZEZUderar/loading/LoadProgress.h"
#include "ZIZEZUderar/loading/LoadWeights.h"
#include "ZIZEZUderar/testing/TinyCheckpoint.h"
#include "Kyr/testing/TemporaryDirectory.h"
#include "array/Ops.h"
#include "array/Safetensors.h"

#include <gtest/gtest.h>

namespace zizezuderar {
namespace {

namespace fs = std::filesystem;
using Quantization = BaseConfiguration::Quantization;
using QuantizationOption = BaseConfiguration::QuantizationOption;
using PerLayerQuantization = BaseConfiguration::PerLayerQuantization;

void expectHolds(testing::TinyModel& model, const std::map<std::string, nd::Array>& written) {
  const auto loaded = model.parameters().flattened();
  ASSERT_EQ(loaded.size(), written.size());
  for (const auto& [name, array] : loaded) EXPECT_TRUE(nd::arrayEqual(array, written.at(name))) << name;
}

TEST(LoadWeightsTest, LoadsPlainAndShardedCheckpoints) {
  kyr::testing::TemporaryDirectory folder;
  const testing::TinyModel reference(2, 7);
  for (const int shards : {1, 3}) {
    const fs::path directory = folder / ("shards-" + std::to_string(shards));
    const auto written = testing::writeTinyCheckpoint(directory, {.shardCount = shards});
    testing::TinyModel model(2, 99);
    loadWeights(model, {.modelDirectory = directory, .readOptions = {.minimumGroupBytes = 256, .workerCount = 4}});
    expectHolds(model, written);
    EXPECT_EQ(model.generate({1, 2, 3}, 4), reference.generate({1, 2, 3}, 4));
  }
}

TEST(LoadWeightsTest, QuantisesWithPerLayerOverrides) {
  kyr::testing::TemporaryDirectory folder;
  const PerLayerQuantization plan(Quantization(32, 4), {{"layers.1", QuantizationOption::quantize(Quantization(32, 8))},
                                                      {"lm_head", QuantizationOption::skip()}});
  const auto written = testing::writeTinyCheckpoint(folder.path(), {.shardCount = 2, .quantization = plan});
  ASSERT_TRUE(written.contains("layers.0.scales"));
  ASSERT_FALSE(written.contains("lm_head.scales"));

  testing::TinyModel model(2, 99);
  loadWeights(model, {.modelDirectory = folder.path(), .perLayerQuantization = plan});
  expectHolds(model, written);
  EXPECT_EQ(dynamic_cast<const nd::nn::QuantizedLinear&>(model.layers[1]).bits(), 8);
  EXPECT_EQ(model.lmHead->typeName(), "Linear");

  // The default quantisation alone quantises every stored-quantised layer
  // with it; here layers.1 is stored with 8 bits, so its packed words no
  // longer fit a 4-bit layer.
  testing::TinyModel defaultsOnly(2, 99);
  EXPECT_THROW(loadWeights(defaultsOnly, {.modelDirectory = folder.path(), .quantization = Quantization(32, 4)}),
               nd::nn::UpdateError);
  // Without any plan the stored scales have nowhere to go.
  testing::TinyModel unplanned(2, 99);
  EXPECT_THROW(loadWeights(unplanned, {.modelDirectory = folder.path()}), nd::nn::UpdateError);
}

class ExcludingModel : public testing::TinyModel, public AdditionalWeightFilesProviding {
 public:
  std::vector<std::string> excludedCheckpointNamespaces() const override { return {"vision_tower"}; }
  std::vector<std::string> additionalWeightFiles() const override {
    return {"extra/head.safetensors", "absent.safetensors"};
  }
  WeightDictionary sanitize(const WeightDictionary& weights) override {
    WeightDictionary kept = weights;
    kept.erase("rotary.inv_freq");
    return kept;
  }
};

TEST(LoadWeightsTest, HonoursExclusionsExtraFilesAndTheModelsPreparation) {
  kyr::testing::TemporaryDirectory folder;
  auto written = testing::writeTinyCheckpoint(folder.path());
  // Move the head into an extra file the model names (in a subfolder, which
  // the selection does not search), and add tensors the model leaves out.
  auto weights = nd::loadArrays(folder / "model.safetensors");
  fs::create_directories(folder / "extra");
  nd::saveArrays({{"lm_head.weight", weights.at("lm_head.weight")}}, {}, folder / "extra" / "head.safetensors");
  weights.erase("lm_head.weight");
  weights.emplace("vision_tower.patch.weight", nd::zeros({2}));
  weights.emplace("rotary.inv_freq", nd::zeros({2}));
  nd::saveArrays(weights, {}, folder / "model.safetensors");

  ExcludingModel model;
  loadWeights(model, {.modelDirectory = folder.path()});
  expectHolds(model, written);
}

TEST(LoadWeightsTest, RefusesMismatchedMissingAndLeftOverTensors) {
  struct Case {
    const char* what;
    std::function<void(std::map<std::string, nd::Array>&)> change;
    nd::nn::UpdateError::Kind kind;
    const char* key;
  };
  const std::vector<Case> cases = {
      {"mis-shaped", [](auto& w) { w.insert_or_assign("layers.1.weight", nd::zeros({8, 8})); },
       nd::nn::UpdateError::Kind::mismatchedShape, "layers.1.weight"},
      {"missing", [](auto& w) { w.erase("layers.0.bias"); }, nd::nn::UpdateError::Kind::keyNotFound, "layers.0.bias"},
      {"left over", [](auto& w) { w.emplace("layers.0.extra", nd::zeros({1})); },
       nd::nn::UpdateError::Kind::unhandledKeys, "layers.0.extra"},
  };
  for (const Case& c : cases) {
    kyr::testing::TemporaryDirectory folder;
    testing::writeTinyCheckpoint(folder.path());
    auto weights = nd::loadArrays(folder / "model.safetensors");
    c.change(weights);
    nd::saveArrays(weights, {}, folder / "model.safetensors");
    testing::TinyModel model(2, 99);
    const auto before = model.parameters().flattened();
    try {
      loadWeights(model, {.modelDirectory = folder.path()});
      ADD_FAILURE() << c.what;
    } catch (const nd::nn::UpdateError& error) {
      EXPECT_EQ(error.kind(), c.kind) << c.what;
      EXPECT_NE(std::string(error.what()).find(c.key), std::string::npos) << error.what();
    }
    // Nothing of the refused checkpoint was installed.
    const auto after = model.parameters().flattened();
    for (std::size_t i = 0; i < before.size(); ++i) EXPECT_TRUE(nd::arrayEqual(after[i].second, before[i].second));
  }
}

TEST(LoadWeightsTest, LoadsInTheBackgroundWithTheCallersReporter) {
  kyr::testing::TemporaryDirectory folder;
  const auto written = testing::writeTinyCheckpoint(folder.path(), {.shardCount = 2});
  std::vector<std::int64_t> published;
  const std::int64_t total = safetensorsByteCount(folder.path(), WeightFileSelection::automatic);
  auto reporter = std::make_shared<ModelLoadProgressReporter>(
      total, [&](const hub::Progress& p) { published.push_back(p.completedUnitCount); });
  auto model = std::make_shared<testing::TinyModel>(2, 99);
  {
    const ModelLoadProgressScope scope(reporter);
    loadWeightsInBackground(model, {.modelDirectory = folder.path()}).get();
  }
  expectHolds(*model, written);
  ASSERT_FALSE(published.empty());
  EXPECT_LT(published.back(), total);

  kyr::testing::TemporaryDirectory empty;
  auto other = std::make_shared<testing::TinyModel>(2, 99);
  EXPECT_THROW(loadWeightsInBackground(other, {.modelDirectory = empty.path()}).get(), nd::nn::UpdateError);
}

}  // namespace
}  // namespace zizezuderar
