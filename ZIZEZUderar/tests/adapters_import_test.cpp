// Adapter folders found and read: PEFT folders turned into the system's own
// adapter, and the adapter factory choosing a reader by the folder's kind,
// locally or through a downloader.
#include "ZIZEZUderar/adapters/ModelAdapterFactory.h"
#include "ZIZEZUderar/adapters/PEFTAdapter.h"

#include <gtest/gtest.h>

#include <fstream>

#include "Kyr/testing/TemporaryDirectory.h"
#include "ZIZEZUderar/config/JSON5.h"
#include "array/Ops.h"
#include "array/Safetensors.h"
#include "platform/json/Errors.h"

namespace zizezuderar {
namespace {

namespace fs = std::filesystem;
using kyr::testing::TemporaryDirectory;

void writeConfig(const fs::path& folder, const std::string& json) {
  fs::create_directories(folder);
  std::ofstream(folder / "adapter_config.json") << json;
}

TEST(PEFTAdapterTest, RenamesAndTransposesLoRATensors) {
  TemporaryDirectory folder;
  writeConfig(folder.path(), R"({"r": 8, "lora_alpha": 16, "target_modules": ["q_proj"], "bias": "none"})");
  nd::saveArrays({{"base_model.model.model.layers.0.self_attn.q_proj.lora_A.weight", nd::zeros({8, 64})},
                  {"base_model.model.model.layers.1.self_attn.q_proj.lora_B.weight", nd::zeros({32, 8})},
                  {"model.layers.2.mlp.down_proj.lora_B.weight", nd::zeros({32, 8})},
                  {"base_model.model.lm_head.lora_A.weight", nd::zeros({8, 64})},
                  {"base_model.model.model.layers.0.self_attn.q_proj.weight", nd::zeros({4, 4})}},
                 {}, folder / "adapter_model.safetensors");
  const LoRAContainer container = loraContainerFromPEFT(folder.path(), 6);
  const auto& parameters = container.configuration().loraParameters;
  EXPECT_EQ(container.configuration().numLayers, 6);
  EXPECT_EQ(container.configuration().fineTuneType, LoRAConfiguration::FineTuneType::lora);
  EXPECT_EQ(parameters.rank, 8);
  EXPECT_EQ(parameters.scale, 2.0f);
  EXPECT_EQ(parameters.keys, (std::vector<std::string>{"mlp.down_proj", "self_attn.q_proj"}));
  std::map<std::string, nd::Shape> shapes;
  for (const auto& [key, array] : container.parameters().flattened()) shapes.emplace(key, array.shape());
  EXPECT_EQ(shapes, (std::map<std::string, nd::Shape>{{"lm_head.lora_a", {64, 8}},
                                                      {"model.layers.0.self_attn.q_proj.lora_a", {64, 8}},
                                                      {"model.layers.1.self_attn.q_proj.lora_b", {8, 32}},
                                                      {"model.layers.2.mlp.down_proj.lora_b", {8, 32}}}));
}

TEST(PEFTAdapterTest, RefusesOtherMethodsBeforeReadingWeights) {
  struct Case {
    const char* json;
    std::string message;
  };
  const std::vector<Case> cases = {
      {R"({"peft_type": "IA3", "r": 8, "lora_alpha": 16, "target_modules": [], "use_dora": true})",
       "PEFT adapter type IA3 (only LORA is supported)"},
      {R"({"peft_type": "LoRA", "r": 8, "lora_alpha": 16, "target_modules": [], "use_dora": true})",
       "PEFT LORA with use_dora=true"},
      {R"({"r": 8, "lora_alpha": 16, "lora_dropout": 1.0, "target_modules": []})",
       "PEFT LoRA dropout must be in the range [0, 1)"},
      {R"({"r": 8, "lora_alpha": 16, "lora_dropout": 0.99})", "target_modules"},
  };
  for (const Case& c : cases) {
    TemporaryDirectory folder;
    writeConfig(folder.path(), c.json);
    try {
      loraContainerFromPEFT(folder.path(), 2);
      ADD_FAILURE() << c.json;
    } catch (const std::exception& error) {
      EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos) << error.what();
    }
  }
  // Without tensors of the LoRA kind the adapter is empty but complete.
  TemporaryDirectory folder;
  writeConfig(folder.path(), R"({"peft_type": "lora", "r": 16, "lora_alpha": 16, "target_modules": []})");
  nd::saveArrays({{"other", nd::zeros({2})}}, {}, folder / "adapter_model.safetensors");
  const LoRAContainer empty = loraContainerFromPEFT(folder.path(), 2);
  EXPECT_TRUE(empty.parameters().flattened().empty());
  EXPECT_EQ(empty.configuration().loraParameters.keys, std::vector<std::string>{});
  EXPECT_EQ(empty.configuration().loraParameters.scale, 1.0f);
}

TEST(PEFTAdapterTest, FindsTheKeyOfAModulePathInsideItsLayer) {
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {"model.layers.3.mlp.up_proj", "mlp.up_proj"},
      {"layers.3.mlp.up_proj", std::nullopt},
      {"model.layers.-1.self_attn.q_proj", "self_attn.q_proj"},
      {"model.layers.x.mlp", std::nullopt},
      {"model.layers.3", std::nullopt},
      {"a.b.layers.0.c..d", "c..d"},
      {"lm_head", std::nullopt},
  };
  for (const auto& [path, key] : cases) EXPECT_EQ(stripLayerPrefix(path), key) << path;
}

// A downloader that records its calls and answers one folder.
class RecordingDownloader final : public Downloader {
 public:
  explicit RecordingDownloader(fs::path folder) : folder_(std::move(folder)) {}
  fs::path download(std::string_view id, const std::optional<std::string>& revision,
                    const std::vector<std::string>& patterns, bool, const hub::ProgressHandler&) const override {
    calls.push_back(std::string(id) + "@" + revision.value_or("") + ":" + patterns[0] + patterns[1] + patterns[2]);
    return folder_;
  }
  mutable std::vector<std::string> calls;

 private:
  fs::path folder_;
};

TEST(ModelAdapterFactoryTest, ChoosesTheReaderByTheFolderKind) {
  TemporaryDirectory folder;
  writeConfig(folder / "lora",
              R"({"num_layers": 1, "fine_tune_type": "lora", "lora_parameters": {"rank": 2, "scale": 1}})");
  nd::saveArrays({{"layers.0.q.lora_a", nd::zeros({4, 2})}}, {}, folder / "lora" / "adapters.safetensors");
  writeConfig(folder / "dora",
              R"({"num_layers": 1, "fine_tune_type": "dora", "lora_parameters": {"rank": 2, "scale": 1}})");
  nd::saveArrays({}, {}, folder / "dora" / "adapters.safetensors");
  writeConfig(folder / "cased", R"({"num_layers": 1, "fine_tune_type": "LoRA"})");
  writeConfig(folder / "peft", R"({"peft_type": "LORA", "r": 8, "lora_alpha": 16, "target_modules": []})");

  RecordingDownloader downloader(folder / "lora");
  const ModelAdapterFactory& factory = ModelAdapterFactory::shared();
  for (const char* kind : {"lora", "dora"}) {
    const auto adapter = factory.load(downloader, ModelConfiguration::directory(folder / kind), false);
    const auto* container = dynamic_cast<const LoRAContainer*>(adapter.get());
    ASSERT_NE(container, nullptr) << kind;
  }
  EXPECT_TRUE(downloader.calls.empty());
  try {
    factory.load(downloader, ModelConfiguration::directory(folder / "cased"), false);
    ADD_FAILURE();
  } catch (const ModelAdapterError& error) {
    EXPECT_EQ(error, ModelAdapterError::unsupportedAdapterType("LoRA"));
  }
  EXPECT_THROW(factory.load(downloader, ModelConfiguration::directory(folder / "peft"), false),
               platform::json::DecodeError);

  // A hub id is fetched once with the adapter patterns.
  const auto fetched = factory.load(downloader, ModelConfiguration::hub("org/adapter", "v1"), true);
  EXPECT_NE(dynamic_cast<const LoRAContainer*>(fetched.get()), nullptr);
  EXPECT_EQ(downloader.calls, std::vector<std::string>{"org/adapter@v1:*.safetensors*.json*.jinja"});
}

TEST(ModelAdapterFactoryTest, UsesTheCreatorsOfItsOwnRegistry) {
  TemporaryDirectory folder;
  writeConfig(folder.path(), R"({"fine_tune_type": "lora"})");
  RecordingDownloader downloader(folder.path());
  auto registry = std::make_shared<ModelAdapterTypeRegistry>();
  const ModelAdapterFactory factory(registry);
  EXPECT_THROW(factory.load(downloader, ModelConfiguration::directory(folder.path()), false), ModelAdapterError);

  // A creator may use its own registry; the latest registration wins.
  int created = 0;
  registry->registerAdapterType("lora", [](const fs::path&) -> std::shared_ptr<ModelAdapter> { return nullptr; });
  registry->registerAdapterType("lora", [&](const fs::path&) -> std::shared_ptr<ModelAdapter> {
    ++created;
    registry->registerAdapterType("other", [](const fs::path&) -> std::shared_ptr<ModelAdapter> { return nullptr; });
    return std::make_shared<LoRAContainer>(LoRAConfiguration{}, nd::nn::ParameterTree());
  });
  EXPECT_NE(factory.load(downloader, ModelConfiguration::directory(folder.path()), false), nullptr);
  EXPECT_EQ(created, 1);
  EXPECT_EQ(registry->createAdapter(folder.path(), "other"), nullptr);
}

}  // namespace
}  // namespace zizezuderar
