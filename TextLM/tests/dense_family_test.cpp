// Every dense architecture, end to end: a tiny random checkpoint written to a
// folder loads through the family (checkpoint keys, clean-up, verified
// update), its incremental decoding over a KV cache equals one full pass, a
// chunked prefill lands on the same logits, and a quantised copy agrees
// with the float model.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "TextLM/LLMModel.h"
#include "TextLM/dense/DenseArchitectures.h"
#include "TextLM/testing/DenseArchitectureFixtures.h"
#include "TextLM/testing/DenseCheckpoint.h"
#include "ZIZEZUderar/config/ModelFactoryError.h"
#include "ZIZEZUderar/model/LanguageModel.h"
#include "array/Ops.h"
#include "array/nn/Module.h"

namespace textlm {
namespace {

namespace fs = std::filesystem;
using nd::Array;
using nlohmann::json;

using testing::DenseArchitectureFixture;
using testing::layerCount;

std::set<std::string> expectedKeys(const DenseArchitectureFixture& architecture) {
  std::set<std::string> keys(architecture.modelKeys.begin(), architecture.modelKeys.end());
  const std::int64_t layers = layerCount(architecture.configuration);
  for (std::int64_t i = 0; i < layers; ++i) {
    for (std::string key : architecture.blockKeys) {
      key.replace(key.find("{i}"), 3, std::to_string(i));
      keys.insert(key);
    }
  }
  return keys;
}

std::set<std::string> parameterKeys(const nd::nn::Module& model) {
  std::set<std::string> keys;
  for (const auto& [key, value] : model.parameters().flattened()) keys.insert(key);
  return keys;
}

Array tokens(std::int64_t vocabulary, std::int64_t count) {
  std::vector<std::int32_t> ids;
  for (std::int64_t i = 0; i < count; ++i) ids.push_back(static_cast<std::int32_t>((i * 7 + 3) % vocabulary));
  return nd::fromVector(ids, {1, count});
}

float maxDifference(const Array& a, const Array& b) {
  return nd::max(nd::abs(a.astype(nd::Dtype::float32) - b.astype(nd::Dtype::float32))).item<float>();
}

class DenseArchitectureTest : public ::testing::TestWithParam<DenseArchitectureFixture> {
 protected:
  void SetUp() override {
    folder_ = fs::temp_directory_path() / ("dense-" + GetParam().name + "-" + std::to_string(::getpid()));
    fs::remove_all(folder_);
    std::map<std::string, Array> extras;
    for (const std::string& key : GetParam().droppedKeys) extras.emplace(key, nd::ones({4}));
    written_ = testing::writeDenseCheckpoint(folder_, GetParam().configuration, 11, extras);
    model_ = testing::loadDenseModel(folder_);
    vocabulary_ = GetParam().configuration.at("vocab_size").get<std::int64_t>();
  }
  void TearDown() override { fs::remove_all(folder_); }

  fs::path folder_;
  std::map<std::string, Array> written_;
  std::shared_ptr<zizezuderar::LanguageModel> model_;
  std::int64_t vocabulary_ = 0;
};

TEST_P(DenseArchitectureTest, LoadsEveryCheckpointKeyAndDropsTheRest) {
  EXPECT_EQ(parameterKeys(*model_), expectedKeys(GetParam()));
  // Every parameter holds the checkpoint's tensor as the model's clean-up
  // leaves it (some architectures rewrite values, such as a normalised head).
  const auto expected = model_->sanitize(zizezuderar::WeightDictionary(written_.begin(), written_.end()));
  for (const auto& [key, value] : model_->parameters().flattened()) {
    EXPECT_TRUE(nd::arrayEqual(value, expected.at(key))) << key;
  }
}

TEST_P(DenseArchitectureTest, IncrementalDecodingEqualsOneFullPass) {
  const Array ids = tokens(vocabulary_, 12);
  const Array full = (*model_)(ids, nullptr);
  ASSERT_EQ(full.shape(), (nd::Shape{1, 12, vocabulary_}));

  zizezuderar::KVCacheArray cache = model_->newCache(nullptr);
  std::vector<Array> steps = {(*model_)(ids.index({nd::Slice(), nd::Slice(0, 7)}), &cache)};
  for (std::int64_t i = 7; i < 12; ++i) steps.push_back((*model_)(ids.index({nd::Slice(), nd::Slice(i, i + 1)}), &cache));
  EXPECT_LT(maxDifference(nd::concatenate(steps, 1), full), 1e-4f);
}

TEST_P(DenseArchitectureTest, ChunkedPrefillLeavesTheLastTokenWithTheSameLogits) {
  const Array ids = tokens(vocabulary_, 12);
  const Array full = (*model_)(ids, nullptr);
  auto& llm = dynamic_cast<LLMModel&>(*model_);
  zizezuderar::KVCacheArray cache = llm.newCache(nullptr);
  zizezuderar::PrefillParameters prefill;
  prefill.stepSize = 3;
  const auto prepared = llm.prepare(zizezuderar::LMInput(ids.reshape({12}), std::nullopt), cache, std::nullopt, prefill);
  const auto& rest = std::get<zizezuderar::LMInput::Text>(prepared);
  ASSERT_EQ(rest.tokens.size(), 1);
  const Array last = llm(rest.tokens.expandDims(0), &cache);
  EXPECT_LT(maxDifference(last, full.index({nd::Slice(), nd::Slice(11, 12)})), 1e-4f);
}

TEST_P(DenseArchitectureTest, QuantisedCopyAgreesWithTheFloatModel) {
  const Array ids = tokens(vocabulary_, 12);
  const Array reference = (*model_)(ids, nullptr);
  const auto copy = testing::loadDenseModel(folder_);
  nd::nn::quantize(*copy, 32, 8);
  const Array quantised = (*copy)(ids, nullptr);
  // 8-bit weights move the logits by a few percent of their spread.
  const auto rms = [](const Array& x) { return std::sqrt(nd::mean(nd::square(x)).item<float>()); };
  EXPECT_LT(rms(quantised - reference), 0.05f * rms(reference));
}

TEST(DenseSanitizeTest, Mistral3TakesTheLanguageModelAndFoldsItsScales) {
  const fs::path folder = fs::temp_directory_path() / ("dense-mistral3-fp8-" + std::to_string(::getpid()));
  const json configuration = {{"model_type", "mistral3"}, {"hidden_size", 32},   {"num_hidden_layers", 1},
                              {"intermediate_size", 64},  {"num_attention_heads", 4}, {"rms_norm_eps", 1e-5},
                              {"vocab_size", 40}};
  const auto written = testing::writeDenseCheckpoint(folder, configuration, 5);
  auto model = testing::loadDenseModel(folder);
  fs::remove_all(folder);

  zizezuderar::WeightDictionary checkpoint;
  for (const auto& [key, value] : written) checkpoint.emplace("language_model." + key, value);
  checkpoint.emplace("vision_tower.patch.weight", nd::ones({2, 2}));
  const std::string query = "language_model.model.layers.0.self_attn.q_proj.";
  const std::string up = "language_model.model.layers.0.mlp.up_proj.";
  checkpoint.insert_or_assign(query + "weight_scale_inv", nd::full({1}, 2.0));
  checkpoint.emplace(query + "activation_scale", nd::ones({1}));
  // One scale per 16 × 16 block of the 64 × 32 up projection.
  const Array blockScales = nd::reshape(nd::arange(1, 9, 1, nd::Dtype::float32), {4, 2});
  checkpoint.emplace(up + "weight_scale_inv", blockScales);

  const auto sanitized = model->sanitize(checkpoint);
  std::set<std::string> keys;
  for (const auto& [key, value] : sanitized) keys.insert(key);
  std::set<std::string> expected;
  for (const auto& [key, value] : written) expected.insert(key);
  EXPECT_EQ(keys, expected);
  const Array& queryWeight = written.at("model.layers.0.self_attn.q_proj.weight");
  EXPECT_TRUE(nd::allClose(sanitized.at("model.layers.0.self_attn.q_proj.weight"), queryWeight * Array(2.0f)));
  const Array& upWeight = written.at("model.layers.0.mlp.up_proj.weight");
  const Array folded = sanitized.at("model.layers.0.mlp.up_proj.weight");
  // Row 20, column 17 lies in block (1, 1), whose scale is 4.
  EXPECT_FLOAT_EQ(folded.index({20, 17}).item<float>(), upWeight.index({20, 17}).item<float>() * 4.0f);
  EXPECT_FLOAT_EQ(folded.index({63, 0}).item<float>(), upWeight.index({63, 0}).item<float>() * 7.0f);

  // More scale rows than weight rows fit no block layout.
  checkpoint.insert_or_assign(up + "weight_scale_inv", nd::ones({128, 2}));
  EXPECT_THROW(model->sanitize(checkpoint), zizezuderar::ModelFactoryError);
}

TEST(DenseSanitizeTest, BaichuanM1ScalesItsOutputRowsToUnitLength) {
  const fs::path folder = fs::temp_directory_path() / ("dense-baichuan-head-" + std::to_string(::getpid()));
  const json configuration = {{"model_type", "baichuan_m1"}, {"vocab_size", 40}, {"hidden_size", 32},
                              {"intermediate_size", 64}, {"num_hidden_layers", 1}, {"num_attention_heads", 4},
                              {"num_key_value_heads", 2}, {"rope_theta", 10000.0}, {"sliding_window", 8},
                              {"sliding_window_layers", json::array()}, {"conv_window", 2}, {"rms_norm_eps", 1e-5},
                              {"tie_word_embeddings", false}};
  const auto written = testing::writeDenseCheckpoint(folder, configuration, 9);
  const auto model = testing::loadDenseModel(folder);
  fs::remove_all(folder);
  Array head;
  for (const auto& [key, value] : model->parameters().flattened()) {
    if (key == "lm_head.weight") head = value;
  }
  const Array rowNorms = nd::sqrt(nd::sum(nd::square(head), nd::Axes{-1}, false));
  EXPECT_TRUE(nd::allClose(rowNorms, nd::ones({40}), 1e-5, 1e-5));
  // A quantised head keeps its rows as stored.
  zizezuderar::WeightDictionary quantised(written.begin(), written.end());
  quantised.emplace("lm_head.scales", nd::ones({40, 1}));
  EXPECT_TRUE(nd::arrayEqual(model->sanitize(quantised).at("lm_head.weight"), written.at("lm_head.weight")));
}

TEST_P(DenseArchitectureTest, BuildsOneCachePerBlock) {
  const auto& provider = dynamic_cast<const zizezuderar::KVCacheDimensionProvider&>(*model_);
  // A looped model keeps one cache per pass of each block.
  const json& configuration = GetParam().configuration;
  const std::size_t passes = configuration.contains("loop_loss_weights")
                                 ? configuration.at("loop_loss_weights").size() + 1
                                 : configuration.value("num_loops", std::size_t{1});
  const auto caches = passes * static_cast<std::size_t>(layerCount(configuration));
  EXPECT_EQ(provider.kvHeads().size(), caches);
  EXPECT_EQ(model_->newCache(nullptr).size(), caches);
}

INSTANTIATE_TEST_SUITE_P(Architectures, DenseArchitectureTest, ::testing::ValuesIn(testing::denseArchitectureFixtures()),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace textlm
