// Configuration values, the model-type registry and the catalogue.
#include <gtest/gtest.h>

#include "embedding_models/BaseConfiguration.h"
#include "embedding_models/Bert/BertModel.h"
#include "embedding_models/ConfigurationChecks.h"
#include "embedding_models/DistilBert/DistilBertModel.h"
#include "embedding_models/EmbedderError.h"
#include "embedding_models/ModelConfiguration.h"
#include "embedding_models/ModelTypeRegistry.h"
#include "embedding_models/Qwen2/Qwen2Model.h"
#include "embedding_models/Qwen3/Qwen3Model.h"
#include "hub/HubError.h"
#include "platform/json/Json.h"
#include "Kyr/testing/TemporaryDirectory.h"

namespace embedding_models {
namespace {

using kyr::testing::TemporaryDirectory;
using kyr::testing::writeFile;
using platform::json::decode;

TEST(StringOrNumber, ReadsTheFirstFittingAlternative) {
  const auto two = decode<StringOrNumber>("2");
  EXPECT_EQ(two, StringOrNumber(std::int64_t{2}));
  EXPECT_EQ(two.asFloat(), 2.0f);
  EXPECT_EQ(decode<StringOrNumber>("2.5"), StringOrNumber(2.5f));
  EXPECT_EQ(decode<StringOrNumber>("[3]").asInt(), 3);
  EXPECT_EQ(decode<StringOrNumber>("[3, 4]").asInt(), std::nullopt);
  EXPECT_EQ(decode<StringOrNumber>("[3, 4.5]"), StringOrNumber(std::vector<float>{3, 4.5f}));
  const auto empty = decode<StringOrNumber>("[]");
  EXPECT_EQ(empty, StringOrNumber(std::vector<std::int64_t>{}));
  EXPECT_EQ(empty.asFloats(), std::vector<float>{});
  EXPECT_EQ(empty.asInt(), std::nullopt);
  const auto text = decode<StringOrNumber>(R"("linear")");
  EXPECT_EQ(text, StringOrNumber(std::string("linear")));
  EXPECT_EQ(text.asFloat(), std::nullopt);
  for (const char* refused : {"true", "null", "{}", R"(["a", 1])"})
    EXPECT_THROW(decode<StringOrNumber>(refused), platform::json::DecodeError) << refused;
  EXPECT_EQ(platform::json::encode(StringOrNumber(std::vector<float>{1.5f})), "[1.5]");
}

TEST(Configurations, AbsentKeysTakeTheirDefaults) {
  const auto bert = decode<BertConfiguration>(R"({"model_type": "bert", "hidden_size": null})");
  EXPECT_EQ(bert.hidden_size, 768);
  EXPECT_EQ(bert.num_attention_heads, 12);
  EXPECT_EQ(bert.vocab_size, 30528);
  EXPECT_EQ(bert.max_position_embeddings, 0);
  EXPECT_EQ(bert.type_vocab_size, 2);
  EXPECT_FLOAT_EQ(bert.layer_norm_eps, 1e-12f);
  EXPECT_THROW(decode<BertConfiguration>(R"({"hidden_size": 4})"), platform::json::DecodeError);
  EXPECT_THROW(decode<BertConfiguration>(R"({"model_type": "bert", "hidden_size": 4.5})"),
               platform::json::DecodeError);

  const auto distil = decode<DistilBertConfiguration>(R"({"model_type": "distilbert", "hidden_size": 384,
                                                          "dim": 768, "n_heads": 12})");
  EXPECT_EQ(distil.hidden_size, 768);
  EXPECT_EQ(distil.num_hidden_layers, 12);
  EXPECT_EQ(distil.intermediate_size, 3072);
  EXPECT_EQ(distil.max_trained_positions, 2048);

  const char* qwen = R"({"hidden_size": 896, "num_hidden_layers": 2, "intermediate_size": 8,
                         "num_attention_heads": 14, "rms_norm_eps": 1e-6, "vocab_size": 10,
                         "num_key_value_heads": 2, "head_dim": 64)";
  const auto qwen2 = decode<Qwen2Configuration>(std::string(qwen) + "}");
  EXPECT_EQ(qwen2.ropeTheta, 1000000.0f);
  EXPECT_FALSE(qwen2.ropeTraditional);
  EXPECT_FALSE(qwen2.ropeScaling);
  EXPECT_THROW(decode<Qwen2Configuration>(R"({"hidden_size": 896})"), platform::json::DecodeError);

  const auto qwen3 = decode<Qwen3Configuration>(std::string(qwen) + "}");
  EXPECT_EQ(qwen3.maxPositionEmbeddings, 32768);
  EXPECT_FALSE(qwen3.useBidirectionalAttention);
  EXPECT_EQ(qwen3.numLabels, std::nullopt);
  EXPECT_EQ(decode<Qwen3Configuration>(std::string(qwen) + R"(, "num_labels": 4, "id2label": {"0": "a", "1": "b"}})")
                .numLabels,
            4);
  EXPECT_EQ(decode<Qwen3Configuration>(std::string(qwen) + R"(, "id2label": {"0": "a", "1": "b", "2": "c"}})")
                .numLabels,
            3);
}

TEST(Configurations, RopeScaleFollowsOnlyLinearScalingWithANumericFactor) {
  const struct {
    const char* scaling;
    std::optional<float> scale;  // nothing: refused
  } cases[] = {
      {R"({"type": "linear", "factor": 2.0})", 0.5f},
      {R"({"type": "linear", "factor": 2})", 0.5f},
      {R"({"type": "linear", "factor": [2.0]})", 0.5f},
      {R"({"rope_type": "linear", "factor": 2.0})", 1.0f},
      {R"({"type": "yarn", "factor": 4.0})", 1.0f},
      {R"({"type": "dynamic", "factor": 2.0})", 1.0f},
      {R"({"type": "linear"})", 1.0f},
      {R"({})", 1.0f},
      {R"({"type": "linear", "factor": "2"})", std::nullopt},
      {R"({"type": "linear", "factor": [2.0, 3.0]})", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto map = decode<std::map<std::string, StringOrNumber>>(c.scaling);
    if (c.scale) {
      EXPECT_EQ(ropePositionScale(map), *c.scale) << c.scaling;
    } else {
      EXPECT_THROW(ropePositionScale(map), ConfigurationError) << c.scaling;
    }
  }
}

TEST(ModelTypeRegistry, BuildsByExactTypeAndChoosesTheQwen3Form) {
  TemporaryDirectory folder;
  const auto create = [&](const std::string& json) {
    writeFile(folder / "config.json", json);
    const auto base = platform::json::decode<BaseConfiguration>(json);
    return createModel(base.modelType, folder / "config.json");
  };
  const std::string qwen3 = R"({"model_type": "qwen3", "hidden_size": 8, "num_hidden_layers": 28,
      "intermediate_size": 8, "num_attention_heads": 2, "rms_norm_eps": 1e-6, "vocab_size": 10,
      "num_key_value_heads": 1, "head_dim": 4)";
  const auto causal = std::dynamic_pointer_cast<Qwen3Model>(create(qwen3 + "}"));
  ASSERT_TRUE(causal);
  EXPECT_EQ(causal->kvHeads(), std::vector<int>(28, 1));
  EXPECT_TRUE(std::dynamic_pointer_cast<Qwen3BidirectionalModel>(
      create(qwen3 + R"(, "use_bidirectional_attention": true, "num_labels": 3})")));
  const std::vector<std::string> noLabels = {"}", ", \"num_labels\": 0}", ", \"id2label\": {}}"};
  for (const std::string& labels : noLabels) {
    try {
      create(qwen3 + R"(, "use_bidirectional_attention": true)" + labels);
      ADD_FAILURE() << labels;
    } catch (const EmbedderError& error) {
      EXPECT_STREQ(error.what(), "use_bidirectional_attention without num_labels or id2label");
    }
  }

  const auto bert = create(R"({"model_type": "bert", "hidden_size": 8, "num_attention_heads": 2,
      "num_hidden_layers": 1, "intermediate_size": 8, "vocab_size": 10, "max_position_embeddings": 4})");
  const auto roberta = create(R"({"model_type": "roberta", "hidden_size": 8, "num_attention_heads": 2,
      "num_hidden_layers": 1, "intermediate_size": 8, "vocab_size": 10, "max_position_embeddings": 4})");
  EXPECT_EQ(bert->typeName(), roberta->typeName());
  std::vector<std::string> bertKeys, robertaKeys;
  for (const auto& [key, array] : bert->parameters().flattened()) bertKeys.push_back(key);
  for (const auto& [key, array] : roberta->parameters().flattened()) robertaKeys.push_back(key);
  EXPECT_EQ(bertKeys, robertaKeys);

  for (const char* type : {"BERT", "bert ", "llama"}) {
    try {
      create(std::string(R"({"model_type": ")") + type + R"("})");
      ADD_FAILURE() << type;
    } catch (const EmbedderError& error) {
      EXPECT_STREQ(error.what(), "Unsupported model type.");
    }
  }
  EXPECT_THROW(create(R"({"model_type": "bert", "vocab_size": 0})"), ConfigurationError);
  EXPECT_THROW(create(R"({"model_type": "distilbert", "n_heads": 0})"), ConfigurationError);
  EXPECT_THROW(create(qwen3 + R"(, "rope_scaling": {"type": "linear", "factor": "2"}})"), ConfigurationError);

  registerModelType("tiny-test", [](const std::filesystem::path&) -> std::shared_ptr<EmbeddingModel> {
    return std::make_shared<BertModel>(platform::json::decode<BertConfiguration>(
        R"({"model_type": "bert", "hidden_size": 4, "num_attention_heads": 1, "num_hidden_layers": 0,
            "intermediate_size": 4, "vocab_size": 3})"));
  });
  EXPECT_EQ(create(R"({"model_type": "tiny-test"})")->typeName(), "BertModel");
}

TEST(BaseConfiguration, ReadsTypeAndQuantisation) {
  const auto plain = decode<BaseConfiguration>(R"({"model_type": "bert", "other": 1})");
  EXPECT_EQ(plain.modelType.rawValue, "bert");
  EXPECT_EQ(plain.quantization, std::nullopt);
  EXPECT_EQ(platform::json::encode(plain), R"({"model_type":"bert"})");
  const auto quantized = decode<BaseConfiguration>(R"({"model_type": "x", "quantization": {"group_size": 32, "bits": 8}})");
  EXPECT_EQ(quantized.quantization, (BaseConfiguration::Quantization{32, 8}));
  EXPECT_THROW(decode<BaseConfiguration>(R"({"quantization": {"group_size": 32, "bits": 8}})"),
               platform::json::DecodeError);
  EXPECT_THROW(decode<BaseConfiguration>(R"({"model_type": "x", "quantization": {"bits": 8}})"),
               platform::json::DecodeError);
}

TEST(Catalogue, BuiltInEntriesComeFirstAndCallersReplaceThem) {
  ModelConfiguration::registry().clear();
  EXPECT_EQ(ModelConfiguration::models().size(), 12u);
  const auto small = ModelConfiguration::configuration("BAAI/bge-small-en-v1.5");
  EXPECT_EQ(small.name(), "BAAI/bge-small-en-v1.5");
  EXPECT_FALSE(small.tokenizerId());
  for (const char* other : {"BAAI/bge-small-en-v1.5 ", "baai/bge-small-en-v1.5"}) {
    const auto made = ModelConfiguration::configuration(other);
    EXPECT_EQ(made.name(), other);
    EXPECT_TRUE(std::holds_alternative<ModelConfiguration::RepositoryId>(made.id));
  }
  EXPECT_EQ(ModelConfiguration::models().size(), 12u) << "looking up does not register";

  ModelConfiguration::registerConfigurations(
      {ModelConfiguration(ModelConfiguration::RepositoryId{"TaylorAI/gte-tiny"}, std::string("org/tok")),
       ModelConfiguration(ModelConfiguration::Directory{"/models/acme/mini"}),
       ModelConfiguration(ModelConfiguration::Directory{"/elsewhere/acme/mini"}, std::string("later"))});
  EXPECT_EQ(ModelConfiguration::configuration("TaylorAI/gte-tiny").tokenizerId(), "org/tok");
  const auto mini = ModelConfiguration::configuration("acme/mini");
  EXPECT_EQ(std::get<ModelConfiguration::Directory>(mini.id).folder, "/elsewhere/acme/mini");
  EXPECT_EQ(ModelConfiguration::models().size(), 13u);

  const hub::HubClient hub({.downloadBase = "/base"});
  EXPECT_EQ(small.modelDirectory(hub), "/base/models/BAAI/bge-small-en-v1.5");
  EXPECT_EQ(mini.modelDirectory(hub), "/elsewhere/acme/mini");
  EXPECT_THROW(ModelConfiguration(ModelConfiguration::RepositoryId{"../x"}).modelDirectory(hub), hub::HubError);
  EXPECT_THROW(ModelConfiguration(ModelConfiguration::RepositoryId{"a/b/c"}).modelDirectory(hub), hub::HubError);
}

}  // namespace
}  // namespace embedding_models
