// The Qwen2 and Qwen3 decoders as embedding models: causality, right
// padding, the bidirectional form's masks and the checkpoint renaming.
#include <gtest/gtest.h>

#include "Kyr/testing/TemporaryDirectory.h"
#include "array/Ops.h"
#include "embedding_models/EmbedderError.h"
#include "embedding_models/ModelLoading.h"
#include "embedding_models/Qwen2/Qwen2Model.h"
#include "embedding_models/Qwen3/Qwen3Model.h"
#include "embedding_models/testing/TinyEmbeddingCheckpoint.h"
#include "platform/json/Json.h"

namespace embedding_models {
namespace {

using kyr::testing::TemporaryDirectory;

nlohmann::json qwenConfiguration(const char* type) {
  nlohmann::json c = {{"model_type", type},        {"hidden_size", 16},       {"num_hidden_layers", 2},
                      {"intermediate_size", 24},   {"num_attention_heads", 4}, {"num_key_value_heads", 2},
                      {"rms_norm_eps", 1e-6},      {"vocab_size", 30}};
  if (std::string(type) == "qwen3") c["head_dim"] = 8;
  return c;
}

nd::Array tokens(const std::vector<std::int32_t>& values, std::int64_t rows) {
  return nd::fromVector(values, {rows, static_cast<std::int64_t>(values.size()) / rows});
}

TEST(QwenModels, CausalFormsSeeOnlyEarlierTokensAndPoolTheLastRealOne) {
  for (const char* type : {"qwen2", "qwen3"}) {
    SCOPED_TRACE(type);
    TemporaryDirectory folder;
    testing::writeCheckpoint(folder.path(), qwenConfiguration(type), 9);
    const auto model = loadSynchronous(folder.path());

    const auto first = (*model)(tokens({4, 5, 6, 7}, 1), std::nullopt, std::nullopt, nd::ones({1, 4}));
    const auto changed = (*model)(tokens({4, 5, 6, 9}, 1), std::nullopt, std::nullopt, nd::ones({1, 4}));
    const auto earlier = [](const EmbeddingModelOutput& o) { return nd::sliceAxis(*o.hiddenStates, 1, 0, 3); };
    EXPECT_TRUE(nd::allClose(earlier(first), earlier(changed), 1e-5, 1e-6));
    EXPECT_FALSE(nd::allClose(first.textEmbeds, changed.textEmbeds, 1e-5, 1e-6));

    const auto alone = (*model)(tokens({4, 5, 6}, 1), std::nullopt, std::nullopt, nd::ones({1, 3}));
    const auto padded = (*model)(tokens({4, 5, 6, 0, 8, 9, 10, 11}, 2), std::nullopt, std::nullopt,
                                 nd::fromVector(std::vector<std::int32_t>{1, 1, 1, 0, 1, 1, 1, 1}, {2, 4}));
    EXPECT_TRUE(nd::allClose(padded.textEmbeds.index({std::int64_t{0}}), alone.textEmbeds.index({std::int64_t{0}}),
                             1e-4, 1e-5));
    EXPECT_NEAR(nd::norm(padded.textEmbeds, {-1}).toVector<float>()[1], 1.0f, 1e-5);

    const auto single = (*model)(tokens({4}, 1), std::nullopt, std::nullopt, nd::ones({1, 1}));
    EXPECT_EQ(single.textEmbeds.shape(), (nd::Shape{1, 16}));
    EXPECT_THROW((*model)(tokens({4, 30}, 1), std::nullopt, std::nullopt, nd::ones({1, 2})), ConfigurationError);
  }
}

TEST(QwenModels, BidirectionalFormIgnoresWhatPaddingHolds) {
  TemporaryDirectory folder;
  auto configuration = qwenConfiguration("qwen3");
  configuration["use_bidirectional_attention"] = true;
  configuration["id2label"] = {{"0", "a"}, {"1", "b"}, {"2", "c"}, {"3", "d"}, {"4", "e"}};
  testing::writeCheckpoint(folder.path(), configuration, 4);
  const auto model = loadSynchronous(folder.path());
  ASSERT_EQ(model->typeName(), "Qwen3BidirectionalModel");

  const nd::Array mask = nd::fromVector(std::vector<std::int32_t>{1, 1, 0, 0}, {1, 4});
  const auto a = (*model)(tokens({4, 5, 0, 0}, 1), std::nullopt, std::nullopt, mask);
  const auto b = (*model)(tokens({4, 5, 17, 23}, 1), std::nullopt, std::nullopt, mask);
  EXPECT_TRUE(nd::allClose(a.textEmbeds, b.textEmbeds, 1e-5, 1e-6));
  EXPECT_EQ(a.hiddenStates->shape(), (nd::Shape{1, 4, 5}));
  EXPECT_NEAR(nd::norm(a.textEmbeds, {-1}).item<float>(), 1.0f, 1e-5);

  const auto unmasked = (*model)(tokens({4, 5, 17, 23}, 1), std::nullopt, std::nullopt, std::nullopt);
  const auto ones = (*model)(tokens({4, 5, 17, 23}, 1), std::nullopt, std::nullopt, nd::ones({1, 4}));
  EXPECT_TRUE(nd::allClose(unmasked.textEmbeds, ones.textEmbeds, 1e-5, 1e-6));
}

TEST(QwenModels, SanitizeRules) {
  const auto decodeConfiguration = [](const nlohmann::json& json) {
    return platform::json::decode<Qwen3Configuration>(json.dump());
  };
  const Qwen3Model causal(decodeConfiguration(qwenConfiguration("qwen3")));
  const Qwen3BidirectionalModel bidirectional(decodeConfiguration(qwenConfiguration("qwen3")), 2);
  const auto input = [] {
    WeightMap in;
    for (const char* name : {"lm_head.weight", "model.layers.0.self_attn.rotary_emb.inv_freq", "layers.0.mlp.up_proj.weight"})
      in.emplace(name, nd::zeros({1}));
    in.emplace("linear.weight", nd::zeros({1}).astype(nd::Dtype::float16));
    return in;
  };
  const auto names = [](const WeightMap& map) {
    std::vector<std::string> out;
    for (const auto& [name, array] : map) out.push_back(name);
    return out;
  };
  const WeightMap fromCausal = causal.sanitize(input());
  EXPECT_EQ(names(fromCausal), (std::vector<std::string>{"model.layers.0.mlp.up_proj.weight", "model.linear.weight"}));
  EXPECT_EQ(fromCausal.at("model.linear.weight").dtype(), nd::Dtype::float16);
  const WeightMap fromBidirectional = bidirectional.sanitize(input());
  EXPECT_EQ(names(fromBidirectional), (std::vector<std::string>{"linear.weight", "model.layers.0.mlp.up_proj.weight"}));
  EXPECT_EQ(fromBidirectional.at("linear.weight").dtype(), nd::Dtype::bfloat16);

  const Qwen2Model qwen2(platform::json::decode<Qwen2Configuration>(qwenConfiguration("qwen2").dump()));
  EXPECT_EQ(names(qwen2.sanitize(input())), (std::vector<std::string>{"layers.0.mlp.up_proj.weight", "linear.weight"}));
  EXPECT_EQ(qwen2.kvHeads(), (std::vector<int>{2, 2}));
}

}  // namespace
}  // namespace embedding_models
