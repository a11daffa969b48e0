// Adapters in the system's own format put into a model: fresh ones for
// fine-tuning, folders read back and loaded, fused and taken out, with the
// configuration file's rules and the protocol's order of steps.
#include "ZIZEZUderar/adapters/LoRAContainer.h"

#include <gtest/gtest.h>

#include <fstream>

#include "Kyr/testing/TemporaryDirectory.h"
#include "ZIZEZUderar/adapters/LoRALayers.h"
#include "ZIZEZUderar/config/JSON5.h"
#include "ZIZEZUderar/testing/AdaptableModel.h"
#include "ZIZEZUderar/testing/TinyCheckpoint.h"
#include "array/Ops.h"
#include "array/Random.h"
#include "array/Safetensors.h"
#include "platform/json/Errors.h"
#include "platform/json/Json.h"

namespace zizezuderar {
namespace {

namespace fs = std::filesystem;
using kyr::testing::TemporaryDirectory;
using testing::AdaptableModel;

LoRAConfiguration configuration(std::int64_t layers, LoRAConfiguration::FineTuneType type =
                                                         LoRAConfiguration::FineTuneType::lora,
                                std::optional<std::vector<std::string>> keys = std::nullopt) {
  return {layers, type, {4, 2.0f, 0.0f, std::move(keys)}};
}

std::set<std::string> keysOf(const nd::nn::ParameterTree& tree) {
  std::set<std::string> keys;
  for (const auto& [key, array] : tree.flattened()) keys.insert(key);
  return keys;
}

// Gives every adapter matrix "lora_b" of the model random values.
void train(AdaptableModel& model) {
  for (const auto& [path, module] : model.namedModules()) {
    if (module->hasParameter("lora_b")) {
      module->setParameter("lora_b", nd::random::normal(module->parameter("lora_b")->shape()) *
                                         nd::scalar(0.2, nd::Dtype::float32));
    }
  }
}

// Writes an adapter folder of the container's configuration and the model's
// trainable parameters.
void writeFolder(const fs::path& folder, const LoRAConfiguration& configuration, const AdaptableModel& model) {
  fs::create_directories(folder);
  std::ofstream(folder / "adapter_config.json") << platform::json::encode(configuration);
  std::map<std::string, nd::Array> arrays;
  for (const auto& [key, array] : model.trainableParameters().flattened()) arrays.emplace(key, array);
  nd::saveArrays(arrays, {}, folder / "adapters.safetensors");
}

TEST(LoRAContainerTest, PutsFreshAdaptersIntoTheLastLayers) {
  struct Case {
    std::int64_t layers;
    std::optional<std::vector<std::string>> keys;
    std::size_t adaptedLayers;
    std::size_t adaptedPerLayer;
  };
  const std::vector<Case> cases = {
      {2, std::nullopt, 2, 4},
      {0, std::nullopt, 0, 0},
      {9, std::nullopt, 3, 4},
      {1, std::vector<std::string>{"self_attn.q_proj", "norm", "nowhere"}, 1, 1},
  };
  for (const Case& c : cases) {
    AdaptableModel model;
    const LoRAContainer container = LoRAContainer::from(model, configuration(c.layers, {}, c.keys));
    const std::set<std::string> trainable = keysOf(model.trainableParameters());
    EXPECT_EQ(trainable, keysOf(container.parameters()));
    EXPECT_EQ(trainable.size(), 2 * c.adaptedLayers * c.adaptedPerLayer) << c.layers;
    EXPECT_EQ(trainable.contains("layers.2.self_attn.q_proj.lora_a"), c.adaptedLayers > 0) << c.layers;
    EXPECT_EQ(trainable.contains("layers.0.self_attn.q_proj.lora_a"), c.adaptedLayers == 3) << c.layers;
    for (const auto& key : trainable) EXPECT_TRUE(key.ends_with(".lora_a") || key.ends_with(".lora_b")) << key;
    // Fresh adapters change nothing.
    EXPECT_TRUE(nd::allClose(model.logits({1, 2, 3}), AdaptableModel().logits({1, 2, 3}), 1e-5, 1e-6));
  }
  EXPECT_EQ(AdaptableModel().loraMetadata(),
            (LoRAModelMetadata{3, {"mlp.down_proj", "mlp.up_proj", "self_attn.q_proj", "self_attn.v_proj"}}));
}

TEST(LoRAContainerTest, LoadsFusesAndUnloadsAnAdapterFolder) {
  for (const auto type : {LoRAConfiguration::FineTuneType::lora, LoRAConfiguration::FineTuneType::dora}) {
    TemporaryDirectory folder;
    const LoRAConfiguration adapterConfiguration = configuration(2, type);
    AdaptableModel trained;
    LoRAContainer::from(trained, adapterConfiguration);
    train(trained);
    writeFolder(folder.path(), adapterConfiguration, trained);
    const nd::Array adapted = trained.logits({4, 5, 6});

    const LoRAContainer container = LoRAContainer::from(folder.path());
    EXPECT_EQ(container.configuration(), adapterConfiguration);
    AdaptableModel model;
    const nd::Array base = model.logits({4, 5, 6});
    EXPECT_FALSE(nd::allClose(adapted, base, 1e-3, 1e-3));
    loadAdapter(model, container);
    EXPECT_TRUE(nd::allClose(model.logits({4, 5, 6}), adapted, 1e-5, 1e-6));
    // Loading again replaces the adapters rather than stacking them.
    loadAdapter(model, container);
    EXPECT_TRUE(nd::allClose(model.logits({4, 5, 6}), adapted, 1e-5, 1e-6));
    setLoRAEnabled(model, false);
    EXPECT_TRUE(nd::allClose(model.logits({4, 5, 6}), base, 1e-5, 1e-6));
    setLoRAEnabled(model, true);
    unloadAdapter(model, container);
    EXPECT_TRUE(nd::allClose(model.logits({4, 5, 6}), base, 1e-5, 1e-6));
    EXPECT_EQ(model.namedModules().size(), AdaptableModel().namedModules().size());

    fuseAdapter(model, container);
    EXPECT_TRUE(nd::allClose(model.logits({4, 5, 6}), adapted, 1e-4, 1e-5));
    EXPECT_EQ(model.moduleList("layers")[2]->module("self_attn")->module("q_proj")->typeName(), "Linear");
    unloadAdapter(model, container);
    EXPECT_TRUE(nd::allClose(model.logits({4, 5, 6}), adapted, 1e-4, 1e-5));
  }
}

TEST(LoRAContainerTest, FusesIntoQuantisedLayersWithTheirSettings) {
  AdaptableModel model;
  nd::nn::quantize(model, 32, 8);
  const LoRAContainer dora = LoRAContainer::from(model, configuration(1, LoRAConfiguration::FineTuneType::dora));
  EXPECT_TRUE(keysOf(dora.parameters()).contains("layers.2.mlp.up_proj.m"));
  EXPECT_EQ(model.moduleList("layers")[2]->module("mlp")->module("up_proj")->typeName(), "QDoRALinear");
  fuseAdapter(model, dora);
  const auto fused =
      std::dynamic_pointer_cast<nd::nn::QuantizedLinear>(model.moduleList("layers")[2]->module("mlp")->module("up_proj"));
  ASSERT_NE(fused, nullptr);
  EXPECT_EQ(fused->typeName(), "QuantizedLinear");
  EXPECT_EQ(fused->groupSize(), 32);
  EXPECT_EQ(fused->bits(), 8);
}

TEST(LoRAContainerTest, RefusesWhatCannotCarryTheAdapter) {
  // A model without adapter layers.
  testing::TinyModel tiny;
  const LoRAContainer container(configuration(1), nd::nn::ParameterTree());
  try {
    loadAdapter(tiny, container);
    ADD_FAILURE();
  } catch (const ModelAdapterError& error) {
    EXPECT_EQ(error, ModelAdapterError::incompatibleModelType());
  }
  unloadAdapter(tiny, container);

  // Weights for a path the model lacks fail after the adapters went in.
  AdaptableModel model;
  const LoRAContainer stray(configuration(1),
                            nd::nn::ParameterTree::unflattened(std::map<std::string, nd::Array>{
                                {"layers.2.self_attn.k_proj.lora_a", nd::zeros({AdaptableModel::kWidth, 4})}}));
  EXPECT_THROW(loadAdapter(model, stray), nd::nn::UpdateError);
  EXPECT_EQ(model.moduleList("layers")[2]->module("self_attn")->module("q_proj")->typeName(), "LoRALinear");
}

TEST(LoRAContainerTest, DecodesTheConfigurationFile) {
  struct Case {
    const char* json;
    std::optional<std::string> error;
  };
  const std::vector<Case> cases = {
      {R"({"num_layers": 4, "fine_tune_type": "dora", "lora_parameters": {"rank": 8, "scale": 20.0}})", std::nullopt},
      {R"({"num_layers": 4, "fine_tune_type": "lora", "lora_parameters": {"rank": 8, "scale": 20, "dropout": 0.5,
          "keys": ["self_attn.q_proj"]}})",
       std::nullopt},
      {R"({"num_layers": 4, "fine_tune_type": "lora", "lora_parameters": {"rank": 8, "scale": 1, "dropout": 1}})",
       "LoRA dropout must be in the range [0, 1)"},
      {R"({"num_layers": 4, "fine_tune_type": "LoRA", "lora_parameters": {"rank": 8, "scale": 1}})", "LoRA"},
      {R"({"num_layers": -1, "fine_tune_type": "lora", "lora_parameters": {"rank": 8, "scale": 1}})", "negative"},
      {R"({"num_layers": 4, "fine_tune_type": "lora", "lora_parameters": {"scale": 1}})", "rank"},
  };
  for (const Case& c : cases) {
    try {
      const auto decoded = JSONDecoder().decode<LoRAConfiguration>(c.json);
      EXPECT_FALSE(c.error.has_value()) << c.json;
      EXPECT_EQ(JSONDecoder().decode<LoRAConfiguration>(platform::json::encode(decoded)), decoded);
    } catch (const platform::json::DecodeError& error) {
      ASSERT_TRUE(c.error.has_value()) << error.what();
      EXPECT_NE(std::string(error.what()).find(*c.error), std::string::npos) << error.what();
    }
  }
  const auto defaults = JSONDecoder().decode<LoRAConfiguration>(cases[0].json);
  EXPECT_EQ(defaults.loraParameters.dropout, 0.0f);
  EXPECT_FALSE(defaults.loraParameters.keys.has_value());
  EXPECT_EQ(platform::json::encode(defaults),
            R"({"num_layers":4,"fine_tune_type":"dora","lora_parameters":{"rank":8,"scale":20,"dropout":0}})");
}

// An adapter that records the protocol's calls on the model.
class RecordingAdapter final : public ModelAdapter {
 public:
  explicit RecordingAdapter(std::vector<std::string>& log, bool failLoad = false) : log_(log), failLoad_(failLoad) {}
  void load(LanguageModel& model) const override {
    log_.push_back("load@" + std::to_string(dynamic_cast<AdaptableModel&>(model).preparations));
    if (failLoad_) throw std::runtime_error("load failed");
  }
  void fuse(LanguageModel&) const override { log_.push_back("fuse"); }
  void unload(LanguageModel& model) const noexcept override {
    log_.push_back("unload@" + std::to_string(dynamic_cast<AdaptableModel&>(model).preparations));
  }

 private:
  std::vector<std::string>& log_;
  bool failLoad_;
};

TEST(ModelAdapterTest, PerformsWorkWithAnAdapterForExactlyItsDuration) {
  struct Case {
    const char* what;
    bool failLoad;
    bool failBody;
    std::vector<std::string> log;
    int preparations;
  };
  const std::vector<Case> cases = {
      {"success", false, false, {"load@0", "body@1", "unload@1"}, 2},
      {"body fails", false, true, {"load@0", "body@1", "unload@1"}, 2},
      {"load fails", true, false, {"load@0", "unload@0"}, 1},
  };
  for (const Case& c : cases) {
    AdaptableModel model;
    std::vector<std::string> log;
    RecordingAdapter adapter(log, c.failLoad);
    try {
      const int answer = performWithAdapter(model, adapter, [&] {
        log.push_back("body@" + std::to_string(model.preparations));
        if (c.failBody) throw std::logic_error("body failed");
        return 42;
      });
      EXPECT_EQ(answer, 42);
      EXPECT_FALSE(c.failLoad || c.failBody) << c.what;
    } catch (const std::runtime_error& error) {
      EXPECT_TRUE(c.failLoad) << c.what;
      EXPECT_STREQ(error.what(), "load failed");
    } catch (const std::logic_error& error) {
      EXPECT_TRUE(c.failBody) << c.what;
    }
    EXPECT_EQ(log, c.log) << c.what;
    EXPECT_EQ(model.preparations, c.preparations) << c.what;
  }
  AdaptableModel model;
  std::vector<std::string> log;
  EXPECT_THROW(loadAdapter(model, RecordingAdapter(log, true)), std::runtime_error);
  EXPECT_EQ(model.preparations, 1);
  unloadAdapter(model, RecordingAdapter(log));
  EXPECT_EQ(model.preparations, 2);
}

}  // namespace
}  // namespace zizezuderar
