// The model interface's defaults and the model input and output values.
#include <gtest/gtest.h>

#include "ZIZEZUderar/model/LMInput.h"
#include "ZIZEZUderar/model/LMOutput.h"
#include "ZIZEZUderar/model/LanguageModel.h"
#include "array/Ops.h"

namespace zizezuderar {
namespace {

// A model whose token call returns the tokens as float logits and whose
// prepare records the prefill parameters it was given.
class EchoModel : public LanguageModel {
 public:
  using LanguageModel::operator();
  using LanguageModel::prepare;
  std::string typeName() const override { return "EchoModel"; }
  PrepareResult prepare(const LMInput& input, KVCacheArray&, const std::optional<LMOutput::State>&,
                        const PrefillParameters& prefill) override {
    lastPrefill = prefill;
    return input.text;
  }
  nd::Array operator()(const nd::Array& tokens, KVCacheArray*) override { return tokens.astype(nd::Dtype::float32); }
  KVCacheArray newCache(const GenerateParameters*) override { return {}; }
  WeightDictionary sanitize(const WeightDictionary& weights) override {
    WeightDictionary renamed;
    for (const auto& [key, value] : weights) renamed.emplace("model." + key, value);
    return renamed;
  }

  std::optional<PrefillParameters> lastPrefill;
};

class DiffusionModel final : public BlockDiffusionLanguageModel {
 public:
  std::string typeName() const override { return "DiffusionModel"; }
  PrepareResult prepare(const LMInput& input, KVCacheArray&, const std::optional<LMOutput::State>&,
                        const PrefillParameters&) override {
    return input.text;
  }
  KVCacheArray newCache(const GenerateParameters*) override { return {}; }
  std::int64_t diffusionCanvasLength() const override { return 32; }
  std::int64_t diffusionMaxDenoisingSteps() const override { return 8; }
  float diffusionEntropyBound() const override { return 1.0f; }
  std::int64_t diffusionVocabularySize() const override { return 100; }
  void prepareDiffusion(const LMInput&, KVCacheArray&, std::optional<std::int64_t>) override {}
  void acceptDiffusionTokens(const nd::Array&, KVCacheArray&, std::optional<std::int64_t>) override {}
  nd::Array diffusionLogits(const nd::Array& canvas, KVCacheArray&, const std::optional<nd::Array>&) override {
    return canvas;
  }
};

TEST(LanguageModel, Defaults) {
  auto model = std::make_shared<EchoModel>();
  EXPECT_TRUE(model->capabilities().isEmpty());
  EXPECT_FALSE(model->toolCallFormat().has_value());
  EXPECT_EQ(model->reasoningConfig(), nullptr);
  EXPECT_TRUE(model->excludedCheckpointNamespaces().empty());

  const LMInput::Text text(nd::fromVector(std::vector<std::int32_t>{1, 2, 3}, {1, 3}));
  const LMOutput output = model->nextTokenLogits(text, nullptr, LMOutput::State());
  EXPECT_FALSE(output.state.has_value());
  EXPECT_EQ(output.logits.toVector<float>(), (std::vector<float>{1, 2, 3}));

  KVCacheArray caches;
  model->prepare(LMInput(text), caches, std::nullopt, std::optional<std::int64_t>{});
  ASSERT_TRUE(model->lastPrefill.has_value());
  EXPECT_FALSE(model->lastPrefill->stepSize.has_value());
  EXPECT_EQ(model->lastPrefill->chunking, PrefillParameters::Chunking::balanced);
  EXPECT_FALSE(model->lastPrefill->progress);
  EXPECT_FALSE(model->lastPrefill->prefix);
  model->prepare(LMInput(text), caches, std::nullopt, std::optional<std::int64_t>{512});
  EXPECT_EQ(model->lastPrefill->stepSize, 512);
}

TEST(LanguageModel, PrepareCheckpointSanitizesWeightsOnly) {
  auto model = std::make_shared<EchoModel>();
  ModelCheckpoint checkpoint;
  checkpoint.weights.emplace("w", nd::ones({2}));
  checkpoint.metadata.emplace("format", "pt");
  checkpoint.weightMetadata["w"]["k"] = "v";
  const ModelCheckpoint prepared = model->prepareCheckpoint(checkpoint);
  EXPECT_EQ(prepared.weights.count("model.w"), 1u);
  EXPECT_EQ(prepared.metadata, checkpoint.metadata);
  EXPECT_EQ(prepared.weightMetadata, checkpoint.weightMetadata);
}

TEST(LanguageModel, BlockDiffusionCapabilityFollowsTheType) {
  auto model = std::make_shared<DiffusionModel>();
  EXPECT_TRUE(model->capabilities().contains(LMModelCapabilities::blockDiffusion()));
  EXPECT_EQ(model->diffusionMinimumCanvasLength(), 64);
  EXPECT_FLOAT_EQ(model->diffusionTemperatureMax(), 0.8f);
}

TEST(LanguageModel, CapabilitySetAlgebra) {
  LMModelCapabilities set;
  set.insert(LMModelCapabilities::blockDiffusion());
  EXPECT_TRUE(set.isSubset(LMModelCapabilities(3)));
  EXPECT_TRUE(set.symmetricDifference(set).isEmpty());
  EXPECT_TRUE(set.isDisjoint(LMModelCapabilities(2)));
  set.remove(LMModelCapabilities::blockDiffusion());
  EXPECT_TRUE(set.isEmpty());
}

TEST(LanguageModel, FilterLMHeadWeights) {
  WeightDictionary weights{{"lm_head.weight", nd::ones({1})},
                           {"model.lm_head.bias", nd::ones({1})},
                           {"lm_head_extra.weight", nd::ones({1})},
                           {"model.embed.weight", nd::ones({1})}};
  const WeightDictionary tied = filterLMHeadWeights(weights, true);
  EXPECT_EQ(tied.size(), 2u);
  EXPECT_EQ(tied.count("lm_head_extra.weight"), 1u);
  EXPECT_EQ(tied.count("model.embed.weight"), 1u);
  EXPECT_EQ(filterLMHeadWeights(weights, false).size(), 4u);
}

TEST(LMInput, SequenceLengths) {
  const LMInput::Text plain(nd::zeros({2, 7}, nd::Dtype::int32));
  EXPECT_EQ(plain.sequenceLengths(), (std::vector<std::int64_t>{7, 7}));
  EXPECT_EQ(plain.cacheSequenceLength(), 7);
  EXPECT_FALSE(LMInput::Text(nd::zeros({5}, nd::Dtype::int32)).sequenceLengths().has_value());
  const LMInput::Text masked(nd::zeros({2, 3}, nd::Dtype::int32),
                             nd::fromVector(std::vector<std::int32_t>{1, 1, 0, 1, 0, 0}, {2, 3}));
  EXPECT_EQ(masked.sequenceLengths(), (std::vector<std::int64_t>{2, 1}));
  const LMInput::Text firstRow = masked[{std::int64_t{0}}];
  EXPECT_EQ(firstRow.mask->toVector<int>(), (std::vector<int>{1, 1, 0}));
  EXPECT_EQ(masked.indexText({std::int64_t{0}}).mask->shape(), (nd::Shape{2, 3}));
  EXPECT_EQ(THW(2, 3, 4).product(), 24);
}

TEST(LMOutputState, KeysValuesAndSerialisation) {
  const LMOutput::Key<nd::Array> hidden("mtp.lastHiddenStates");
  const LMOutput::Key<int> sameIdOtherType("mtp.lastHiddenStates");
  const LMOutput::Key<int> counter("test.counter");

  LMOutput::State state;
  EXPECT_TRUE(state.isEmpty());
  EXPECT_TRUE(state.serializedArrays().empty());
  state.set(hidden, std::optional<nd::Array>(nd::ones({2})));
  EXPECT_FALSE(state.get(sameIdOtherType).has_value());
  EXPECT_TRUE(state.get(hidden).has_value());

  state.set(counter, std::optional<int>(3));
  try {
    state.serializedArrays();
    FAIL() << "serialised a non-array value";
  } catch (const LMOutput::State::SerializationError& error) {
    EXPECT_EQ(error.key(), "test.counter");
    EXPECT_STREQ(error.what(), "LMOutput.State key 'test.counter' contains unsupported value type 'int'");
  }
  state.set(counter, std::optional<int>());
  const auto arrays = state.serializedArrays();
  EXPECT_EQ(LMOutput::State(arrays).serializedArrays().size(), 1u);
  state.set(hidden, std::optional<nd::Array>());
  EXPECT_TRUE(state.isEmpty());
}

}  // namespace
}  // namespace zizezuderar
