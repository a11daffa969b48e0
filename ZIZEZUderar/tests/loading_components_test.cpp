// Model components: left out, deferred and built on first use, or read with
// the model.
#include "ZIZEZUderar/loading/CheckpointRenaming.h"
#include "ZIZEZUderar/loading/ComponentPreparation.h"
#include "ZIZEZUderar/loading/LoadWeights.h"
#include "ZIZEZUderar/loading/ModelMemory.h"
#include "ZIZEZUderar/testing/TinyCheckpoint.h"
#include "Kyr/testing/TemporaryDirectory.h"
#include "array/Ops.h"
#include "array/Memory.h"
#include "array/Random.h"
#include "array/Safetensors.h"

#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/spdlog.h>

#include <sstream>
#include <thread>

namespace zizezuderar {
namespace {

namespace fs = std::filesystem;

// TinyModel with a vision tower the model may build on demand.
class VisionTinyModel final : public testing::TinyModel, public ModelComponentsProviding {
 public:
  VisionTinyModel()
      : visionTower(this, "vision_tower", std::make_shared<nd::nn::Linear>(kWidth, kWidth)),
        handle_(std::make_shared<OnDemandComponent<nd::nn::Linear>>(
            ModelComponent::vision(), [] { return std::make_shared<nd::nn::Linear>(kWidth, kWidth); })) {}

  std::map<ModelComponent, std::vector<CheckpointComponent>> modelComponents() const override {
    return {{ModelComponent::vision(), checkpointModules({"vision_tower"})}};
  }
  std::vector<std::shared_ptr<AnyOnDemandComponent>> onDemandComponents() const override { return {handle_}; }
  OnDemandComponent<nd::nn::Linear>& vision() { return *handle_; }

  nd::nn::ModuleSlot<nd::nn::Linear> visionTower;

 private:
  std::shared_ptr<OnDemandComponent<nd::nn::Linear>> handle_;
};

bool holdsModule(nd::nn::Module& model, const std::string& path) {
  for (const auto& entry : model.namedModules()) {
    if (entry.first == path) return true;
  }
  return false;
}

// A tiny checkpoint whose vision tower sits under "model.vision_tower".
std::map<std::string, nd::Array> writeVisionCheckpoint(const fs::path& directory) {
  testing::writeTinyCheckpoint(directory);
  auto weights = nd::loadArrays(directory / "model.safetensors");
  nd::random::seed(5);
  weights.emplace("model.vision_tower.weight", nd::random::normal({64, 64}));
  weights.emplace("model.vision_tower.bias", nd::random::normal({64}));
  nd::saveArrays(weights, {}, directory / "model.safetensors");
  return weights;
}

TEST(ModelComponentsTest, DefersTheTowerUntilFirstUse) {
  kyr::testing::TemporaryDirectory folder;
  const auto written = writeVisionCheckpoint(folder.path());
  auto model = std::make_shared<VisionTinyModel>();
  loadWeights(*model, {.modelDirectory = folder.path()});
  EXPECT_FALSE(holdsModule(*model, "vision_tower"));
  EXPECT_TRUE(model->vision().isPending());
  EXPECT_FALSE(model->vision().loadedTensors().has_value());

  const LMInput text(nd::fromVector(std::vector<std::int64_t>{1}, {1}), std::nullopt);
  LMInput picture = text;
  picture.image = LMInput::ProcessedImage{nd::zeros({1}), std::nullopt, std::nullopt};
  EXPECT_TRUE(neededComponents(text).empty());
  EXPECT_EQ(neededComponents(picture), std::set<ModelComponent>{ModelComponent::vision()});
  EXPECT_TRUE(pendingOnDemandComponents(*model, {}).empty());
  const auto pending = pendingOnDemandComponents(*model, neededComponents(picture));
  ASSERT_EQ(pending.size(), 1u);

  // The part's tensors arrive under the checkpoint's names, so the build
  // fails and stays pending; nothing is kept of it.
  EXPECT_THROW(loadOnDemandComponents(pending), nd::nn::UpdateError);
  EXPECT_TRUE(model->vision().isPending());
}

class RenamingVisionTinyModel final : public testing::TinyModel, public ModelComponentsProviding {
 public:
  RenamingVisionTinyModel()
      : handle_(std::make_shared<OnDemandComponent<nd::nn::Linear>>(
            ModelComponent::vision(), [] { return std::make_shared<nd::nn::Linear>(kWidth, kWidth); })) {}
  std::map<ModelComponent, std::vector<CheckpointComponent>> modelComponents() const override {
    return {{ModelComponent::vision(), checkpointModules({"vision_tower"})}};
  }
  std::vector<std::shared_ptr<AnyOnDemandComponent>> onDemandComponents() const override { return {handle_}; }
  ModelCheckpoint prepareCheckpoint(const ModelCheckpoint& checkpoint) override {
    // The part's own module holds the tower's tensors at its root.
    if (checkpoint.weights.contains("model.vision_tower.weight")) {
      return mapNames(checkpoint,
                      CheckpointNameMapping({CheckpointNameMapping::Rule::replacePrefix("model.vision_tower", "")}));
    }
    return testing::TinyModel::prepareCheckpoint(checkpoint);
  }
  OnDemandComponent<nd::nn::Linear>& vision() { return *handle_; }

 private:
  std::shared_ptr<OnDemandComponent<nd::nn::Linear>> handle_;
};

TEST(ModelComponentsTest, BuildsADeferredPartOnceFromTheWeightFiles) {
  kyr::testing::TemporaryDirectory folder;
  const auto written = writeVisionCheckpoint(folder.path());
  auto model = std::make_shared<RenamingVisionTinyModel>();
  loadWeights(*model, {.modelDirectory = folder.path()});
  ASSERT_TRUE(model->vision().isPending());

  std::shared_ptr<nd::nn::Linear> first;
  std::shared_ptr<nd::nn::Linear> second;
  std::thread other([&] { second = model->vision().load(); });
  first = model->vision().load();
  other.join();
  EXPECT_EQ(first, second);
  EXPECT_TRUE(model->vision().isLoaded());
  EXPECT_TRUE(nd::arrayEqual(*first->weight, written.at("model.vision_tower.weight")));
  EXPECT_EQ(model->vision().loadedTensors()->size(), 2u);
  EXPECT_TRUE(pendingOnDemandComponents(*model, {ModelComponent::vision()}).empty());
}

TEST(ModelComponentsTest, ExcludedOrImmediatePartsAreUnavailableOnDemand) {
  kyr::testing::TemporaryDirectory folder;
  const auto written = writeVisionCheckpoint(folder.path());
  auto excluded = std::make_shared<VisionTinyModel>();
  loadWeights(*excluded, {.modelDirectory = folder.path(), .excludedComponents = {ModelComponent::vision()}});
  EXPECT_FALSE(holdsModule(*excluded, "vision_tower"));
  try {
    excluded->vision().load();
    FAIL();
  } catch (const OnDemandComponentError& error) {
    EXPECT_STREQ(error.what(), "The model was loaded without its vision component.");
  }
  EXPECT_THROW(loadOnDemandComponents(excluded->onDemandComponents()), OnDemandComponentError);

  // Read with the model: the tower keeps its module, which the checkpoint's
  // "model.vision_tower" names do not fill, so the verified update refuses.
  auto immediate = std::make_shared<VisionTinyModel>();
  EXPECT_THROW(loadWeights(*immediate, {.modelDirectory = folder.path(), .componentLoading = ComponentLoading::immediate}),
               nd::nn::UpdateError);
  EXPECT_FALSE(immediate->vision().isPending());
  EXPECT_TRUE(holdsModule(*immediate, "vision_tower"));

  // A model without components reads everything as before.
  testing::TinyModel plain(2, 99);
  EXPECT_TRUE(prepareComponents(plain, {}, {ModelComponent::vision()}, ComponentLoading::onFirstUse, std::nullopt).empty());
  EXPECT_TRUE(pendingOnDemandComponents(plain, {ModelComponent::vision()}).empty());
}

// A tiny checkpoint with the tower under "vision_tower" and a projector the
// model has no module for.
std::map<std::string, nd::Array> writeTowerCheckpoint(const fs::path& directory) {
  testing::writeTinyCheckpoint(directory);
  auto weights = nd::loadArrays(directory / "model.safetensors");
  nd::random::seed(6);
  weights.emplace("vision_tower.weight", nd::random::normal({64, 64}));
  weights.emplace("vision_tower.bias", nd::random::normal({64}));
  weights.emplace("projector.weight", nd::random::normal({4, 4}));
  nd::saveArrays(weights, {}, directory / "model.safetensors");
  return weights;
}

// The part as its on-demand loader builds it: the tower sits under
// "vision_tower" inside it.
struct VisionPart final : nd::nn::Module {
  nd::nn::ModuleSlot<nd::nn::Linear> tower{this, "vision_tower",
                                           std::make_shared<nd::nn::Linear>(testing::TinyModel::kWidth,
                                                                            testing::TinyModel::kWidth)};
};

// A model that leaves its tower's slot empty until the part is read.
class EmptySlotVisionModel final : public testing::TinyModel, public ModelComponentsProviding {
 public:
  EmptySlotVisionModel()
      : handle_(std::make_shared<OnDemandComponent<VisionPart>>(ModelComponent::vision(),
                                                                [] { return std::make_shared<VisionPart>(); })) {}
  std::map<ModelComponent, std::vector<CheckpointComponent>> modelComponents() const override {
    return {{ModelComponent::vision(), checkpointModules({"vision_tower", "projector"})}};
  }
  std::vector<std::shared_ptr<AnyOnDemandComponent>> onDemandComponents() const override { return {handle_}; }
  OnDemandComponent<VisionPart>& vision() { return *handle_; }

  nd::nn::ModuleSlot<nd::nn::Linear> visionTower{this, "vision_tower", nullptr};

 private:
  std::shared_ptr<OnDemandComponent<VisionPart>> handle_;
};

TEST(ModelComponentsTest, ReadingImmediatelyPlacesTheRebuiltPartAndSkipsWhatHasNoModule) {
  kyr::testing::TemporaryDirectory folder;
  const auto written = writeTowerCheckpoint(folder.path());
  auto model = std::make_shared<EmptySlotVisionModel>();
  ASSERT_FALSE(holdsModule(*model, "vision_tower"));
  // The projector's tensors would be left over (and refused) if they were
  // not skipped.
  loadWeights(*model, {.modelDirectory = folder.path(), .componentLoading = ComponentLoading::immediate});
  ASSERT_TRUE(holdsModule(*model, "vision_tower"));
  EXPECT_TRUE(nd::arrayEqual(*model->visionTower->weight, written.at("vision_tower.weight")));
  EXPECT_FALSE(model->vision().isPending());
  EXPECT_THROW(model->vision().load(), OnDemandComponentError);
}

// A model whose tower is built in: it has no on-demand loader.
class BuiltInVisionModel final : public testing::TinyModel, public ModelComponentsProviding {
 public:
  std::map<ModelComponent, std::vector<CheckpointComponent>> modelComponents() const override {
    return {{ModelComponent::vision(), checkpointModules({"vision_tower"})}};
  }
  std::vector<std::shared_ptr<AnyOnDemandComponent>> onDemandComponents() const override { return {}; }

  nd::nn::ModuleSlot<nd::nn::Linear> visionTower{this, "vision_tower",
                                                 std::make_shared<nd::nn::Linear>(kWidth, kWidth)};
};

TEST(ModelComponentsTest, ExcludingABuiltInPartWarnsAndLoadsItAnyway) {
  kyr::testing::TemporaryDirectory folder;
  auto written = writeTowerCheckpoint(folder.path());
  written.erase("projector.weight");
  nd::saveArrays(written, {}, folder / "model.safetensors");

  std::ostringstream log;
  auto sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(log);
  sink->set_pattern("%v");
  auto logger = spdlog::get("model-component");
  if (!logger) {
    logger = std::make_shared<spdlog::logger>("model-component");
    spdlog::register_logger(logger);
  }
  logger->sinks().push_back(sink);
  auto model = std::make_shared<BuiltInVisionModel>();
  loadWeights(*model, {.modelDirectory = folder.path(), .excludedComponents = {ModelComponent::vision()}});
  logger->sinks().pop_back();

  EXPECT_EQ(log.str(),
            "BuiltInVisionModel loads its built-in vision component: excludedComponents only skips on-demand "
            "components.\n");
  EXPECT_TRUE(nd::arrayEqual(*model->visionTower->weight, written.at("vision_tower.weight")));
}

// A model whose on-demand parts are given directly: a source-less handle
// stays unavailable; loaded ones are built from a folder.
class ManyPartsModel final : public testing::TinyModel, public ModelComponentsProviding {
 public:
  std::map<ModelComponent, std::vector<CheckpointComponent>> modelComponents() const override { return {}; }
  std::vector<std::shared_ptr<AnyOnDemandComponent>> onDemandComponents() const override { return parts; }
  std::vector<std::shared_ptr<AnyOnDemandComponent>> parts;
};

std::shared_ptr<AnyOnDemandComponent> loadedPart(const std::string& name, std::shared_ptr<nd::nn::Module> module,
                                                 const fs::path& file) {
  auto part = std::make_shared<AnyOnDemandComponent>(ModelComponent(name), [module] { return module; });
  part->setSource(AnyOnDemandComponent::Source{{file}, {"part"}, std::nullopt, [](const ModelCheckpoint& checkpoint) {
                                                 return mapNames(checkpoint, CheckpointNameMapping({CheckpointNameMapping::Rule::replacePrefix("part", "")}));
                                               }});
  part->loadModule();
  return part;
}

TEST(ModelMemoryTest, CountsTheModelThenLoadedComponentsByName) {
  kyr::testing::TemporaryDirectory folder;
  nd::random::seed(9);
  nd::saveArrays({{"part.weight", nd::random::normal({8, 4})}, {"part.bias", nd::random::normal({8})}}, {},
                 folder / "part.safetensors");
  ManyPartsModel model;
  const auto alone = modelMemory(model);
  EXPECT_EQ(alone.model, static_cast<std::int64_t>(nd::memory::bufferSize(model.innerState())));
  EXPECT_TRUE(alone.components.empty());
  EXPECT_EQ(alone.total(), alone.model);

  const fs::path file = folder / "part.safetensors";
  model.parts = {loadedPart("vision", std::make_shared<nd::nn::Linear>(4, 8), file),
                 std::make_shared<AnyOnDemandComponent>(ModelComponent::audio(), [] { return nullptr; }),
                 loadedPart("audio", std::make_shared<nd::nn::Linear>(4, 8), file),
                 loadedPart("vision", std::make_shared<nd::nn::Linear>(4, 8), file)};
  const auto report = modelMemory(model);
  ASSERT_EQ(report.components.size(), 2u);
  EXPECT_EQ(report.components[0].kind, ModelComponent::audio());
  EXPECT_EQ(report.components[1].kind, ModelComponent::vision());
  EXPECT_EQ(report.components[0].bytes, (8 * 4 + 8) * 4);
  EXPECT_EQ(report.components[1].bytes, 2 * (8 * 4 + 8) * 4);
  EXPECT_EQ(report.total(), report.model + 3 * (8 * 4 + 8) * 4);
  EXPECT_NE(report, alone);

  // A part made only of the model's own buffers adds nothing.
  auto shared = std::make_shared<AnyOnDemandComponent>(ModelComponent("shared"), [&model] {
    return std::static_pointer_cast<nd::nn::Module>(model.lmHead.get());
  });
  ModelCheckpoint own;
  own.weights.emplace("weight", *model.lmHead->weight);
  shared->setSource(AnyOnDemandComponent::Source{{}, {}, std::nullopt, [own](const ModelCheckpoint&) { return own; }});
  shared->loadModule();
  model.parts = {shared};
  EXPECT_EQ(modelMemory(model).components, (std::vector<ModelMemory::Component>{{ModelComponent("shared"), 0}}));
}

}  // namespace
}  // namespace zizezuderar
