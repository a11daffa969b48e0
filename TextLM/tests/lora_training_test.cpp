// LoRA fine-tuning of a tiny Llama checkpoint loaded through the text-model
// factory: batches, the masked loss, the training loop's events and
// cadences, and adapter weights saved and loaded back.
#include "TextLM/lora/LoRATrain.h"

#include <gtest/gtest.h>

#include <fstream>

#include "Kyr/testing/TemporaryDirectory.h"
#include "TextLM/LLMModel.h"
#include "TextLM/factory/LLMModelFactory.h"
#include "TextLM/testing/DenseCheckpoint.h"
#include "TextLM/testing/TextModelFolders.h"
#include "ZIZEZUderar/adapters/LoRAContainer.h"
#include "ZIZEZUderar/testing/ByteTokenizer.h"
#include "array/Autograd.h"
#include "array/Ops.h"
#include "array/Random.h"
#include "array/Safetensors.h"
#include "platform/json/Json.h"

namespace textlm {
namespace {

namespace fs = std::filesystem;
using namespace zizezuderar;
using kyr::testing::TemporaryDirectory;
using Disposition = LoRATrain::ProgressDisposition;

const LoRAConfiguration kAdapter{2, LoRAConfiguration::FineTuneType::lora, {4, 4.0f, 0.0f, std::nullopt}};

std::shared_ptr<const Tokenizer> letters() {
  return std::make_shared<zizezuderar::testing::ByteTokenizer>(testing::letterVocabulary());
}

// A tiny Llama folder with the letter tokenizer, loaded through the factory.
struct TinyLlama {
  TemporaryDirectory root;
  fs::path folder = root / "org" / "llama";
  TinyLlama() {
    testing::writeDenseCheckpoint(folder,
                                  {{"model_type", "llama"}, {"hidden_size", 32}, {"num_hidden_layers", 2},
                                   {"intermediate_size", 64}, {"num_attention_heads", 4}, {"num_key_value_heads", 2},
                                   {"rms_norm_eps", 1e-5}, {"vocab_size", 32}},
                                  11);
    testing::writeTokenizerFolder(folder);
  }
  ModelContext load() const { return LLMModelFactory::shared()->load(folder, testing::LetterTokenizerLoader()); }
};

// One pattern throughout, so that the unseeded shuffle of the batches does
// not change what a step sees.
const std::vector<std::string> kTrain(6, "abcabcabca");
const std::vector<std::string> kValidate = {"abcabc", "bcabca"};

std::vector<TokenId> greedy(LanguageModel& model, std::vector<std::int64_t> tokens, int count) {
  nd::NoGradScope noGradients;
  for (int i = 0; i < count; ++i) {
    const nd::Array logits =
        model(nd::fromVector(tokens, {1, static_cast<std::int64_t>(tokens.size())}), nullptr);
    tokens.push_back(nd::argmax(logits.index({0, -1}), 0).item<std::int64_t>());
  }
  return {tokens.end() - count, tokens.end()};
}

TEST(LoRATrainTest, FineTunesATinyLlamaAndReloadsItsAdapter) {
  TinyLlama llama;
  const ModelContext context = llama.load();
  LanguageModel& model = *context.model;
  const std::vector<TokenId> before = greedy(model, {0, 1, 2}, 6);
  nd::random::seed(21);
  LoRAContainer::from(model, kAdapter);
  // Only the adapter matrices get gradients.
  LoRABatchIterator batches(kTrain, 2, letters(), false);
  const LoRABatch batch = *batches.next();
  const nd::ValueAndGradient step = nd::valueAndGrad(model, [&] {
    auto [value, count] = LoRATrain::loss(model, batch.inputs, batch.targets, batch.lengths);
    return std::vector<nd::Array>{value, count};
  });
  const auto gradients = step.gradients.flattened();
  EXPECT_EQ(gradients.size(), 2u * 2u * 7u);
  for (const auto& [key, array] : gradients) {
    EXPECT_TRUE(key.ends_with(".lora_a") || key.ends_with(".lora_b")) << key;
  }

  TemporaryDirectory output;
  LoRATrain::Parameters parameters;
  parameters.batchSize = 2;
  parameters.iterations = 30;
  parameters.stepsPerReport = 10;
  parameters.stepsPerEval = 15;
  parameters.saveEvery = 30;
  parameters.adapterURL = output / "adapters.safetensors";
  nd::optim::Adam optimizer(0.02f);
  std::vector<LoRATrain::Progress> events;
  model.train(false);
  LoRATrain::train(model, kTrain, kValidate, optimizer, LoRATrain::loss, letters(), parameters,
                   [&](const LoRATrain::Progress& event) {
                     events.push_back(event);
                     return Disposition::more;
                   });
  EXPECT_FALSE(model.training());
  std::vector<std::string> described;
  for (const auto& event : events) described.push_back(LoRATrain::description(event).substr(0, 30));
  ASSERT_EQ(events.size(), 7u);
  EXPECT_EQ(described[0].substr(0, 29), "Iteration 1: validation loss ");
  EXPECT_EQ(described[1].substr(0, 28), "Iteration 10: training loss ");
  EXPECT_EQ(described[2].substr(0, 30), "Iteration 15: validation loss ");
  EXPECT_EQ(described[3].substr(0, 28), "Iteration 20: training loss ");
  EXPECT_EQ(LoRATrain::description(events[6]), "Iteration 30: saved weights to " + parameters.adapterURL->string());
  const float firstLoss = std::get<LoRATrain::TrainReport>(events[1]).trainingLoss;
  const float lastLoss = std::get<LoRATrain::TrainReport>(events[4]).trainingLoss;
  EXPECT_LT(lastLoss, firstLoss * 0.8f);
  EXPECT_LT(std::get<LoRATrain::ValidationReport>(events[5]).validationLoss,
            std::get<LoRATrain::ValidationReport>(events[0]).validationLoss);

  // The saved file holds the adapters only; a fresh model with them loaded
  // computes what the trained one does, and differs from the plain model.
  const auto saved = nd::loadArrays(*parameters.adapterURL);
  EXPECT_EQ(saved.size(), 2u * 2u * 7u);
  for (const auto& [key, array] : saved) EXPECT_TRUE(key.ends_with(".lora_a") || key.ends_with(".lora_b")) << key;
  const std::vector<TokenId> adapted = greedy(model, {0, 1, 2}, 6);
  EXPECT_NE(adapted, before);

  const ModelContext fresh = llama.load();
  LoRAContainer::from(*fresh.model, kAdapter);
  LoRATrain::loadLoRAWeights(*fresh.model, *parameters.adapterURL);
  EXPECT_EQ(greedy(*fresh.model, {0, 1, 2}, 6), adapted);

  // The adapter folder of the system's own format loads the same way.
  std::ofstream(output / "adapter_config.json") << platform::json::encode(kAdapter);
  const ModelContext third = llama.load();
  EXPECT_EQ(greedy(*third.model, {0, 1, 2}, 6), before);
  loadAdapter(*third.model, LoRAContainer::from(output.path()));
  EXPECT_EQ(greedy(*third.model, {0, 1, 2}, 6), adapted);

  // A file with a key the model lacks is refused.
  nd::saveArrays({{"model.layers.0.mlp.nowhere.lora_a", nd::zeros({2, 2})}}, {}, output / "stray.safetensors");
  EXPECT_THROW(LoRATrain::loadLoRAWeights(*fresh.model, output / "stray.safetensors"), nd::nn::UpdateError);
}

TEST(LoRATrainTest, StopsWhereTheCallbackOrASaveSays) {
  TinyLlama llama;
  const ModelContext context = llama.load();
  LanguageModel& model = *context.model;
  LoRAContainer::from(model, kAdapter);
  nd::optim::SGD optimizer(0.01f);
  LoRATrain::Parameters parameters;
  parameters.batchSize = 2;

  // The first event of the defaults is the validation after one step.
  std::vector<std::string> seen;
  model.train(false);
  LoRATrain::train(model, kTrain, kValidate, optimizer, LoRATrain::loss, letters(), parameters,
                   [&](const LoRATrain::Progress& event) {
                     seen.push_back(LoRATrain::description(event).substr(0, 29));
                     return Disposition::stop;
                   });
  EXPECT_EQ(seen, std::vector<std::string>{"Iteration 1: validation loss "});
  EXPECT_FALSE(model.training());

  // A failed save is thrown without its event; the flag is restored.
  parameters.adapterURL = llama.root / "missing" / "adapters.safetensors";
  parameters.saveEvery = 2;
  parameters.stepsPerEval = 100;
  parameters.completedIterations = 1;
  seen.clear();
  EXPECT_ANY_THROW(LoRATrain::train(model, kTrain, kValidate, optimizer, LoRATrain::loss, letters(), parameters,
                                    [&](const LoRATrain::Progress& event) {
                                      seen.push_back(LoRATrain::description(event));
                                      return Disposition::more;
                                    }));
  EXPECT_TRUE(seen.empty());
  EXPECT_FALSE(model.training());

  // Nothing happens once the iterations are done; short samples are refused
  // before any step.
  parameters.completedIterations = parameters.iterations;
  LoRATrain::train(model, {"a"}, {}, optimizer, LoRATrain::loss, letters(), parameters,
                   [&](const LoRATrain::Progress&) -> Disposition { throw std::logic_error("no event expected"); });
  parameters.completedIterations = 0;
  try {
    LoRATrain::train(model, kTrain, {"ab", "abc", "abcd", "a"}, optimizer, LoRATrain::loss, letters(), parameters,
                     [&](const LoRATrain::Progress&) { return Disposition::more; });
    ADD_FAILURE();
  } catch (const LoRATrainError& error) {
    EXPECT_EQ(error, LoRATrainError::sampleTooShort(LoRATrainError::Dataset::validate, 3, 1));
    EXPECT_STREQ(error.what(), "LoRA validate sample 3 encodes to 1 token(s); each sample needs at least 2.");
  }
  parameters.batchSize = 0;
  EXPECT_THROW(LoRATrain::train(model, kTrain, kValidate, optimizer, LoRATrain::loss, letters(), parameters,
                                [&](const LoRATrain::Progress&) { return Disposition::more; }),
               std::invalid_argument);
}

TEST(LoRABatchIteratorTest, PadsBatchesAndCountsTheirTokens) {
  LoRABatchIterator once({"abc", "abcde"}, 4, letters(), false);
  const auto batch = once.next();
  ASSERT_TRUE(batch.has_value());
  EXPECT_EQ(batch->inputs.shape(), nd::Shape({2, 4}));
  EXPECT_EQ(batch->targets.shape(), nd::Shape({2, 4}));
  EXPECT_EQ(batch->inputs.toVector<std::int64_t>(), (std::vector<std::int64_t>{0, 1, 2, 0, 0, 1, 2, 3}));
  EXPECT_EQ(batch->targets.toVector<std::int64_t>(), (std::vector<std::int64_t>{1, 2, 0, 0, 1, 2, 3, 4}));
  EXPECT_EQ(batch->lengths.toVector<std::int64_t>(), (std::vector<std::int64_t>{3, 5}));
  EXPECT_FALSE(once.next().has_value());

  TinyLlama llama;
  const ModelContext context = llama.load();
  const auto [loss, tokens] = LoRATrain::loss(*context.model, batch->inputs, batch->targets, batch->lengths);
  EXPECT_EQ(tokens.item<std::int64_t>(), 7);
  EXPECT_TRUE(std::isfinite(loss.item<float>()));
  // An empty validation list gives no number.
  EXPECT_TRUE(std::isnan(LoRATrain::evaluate(*context.model, {}, LoRATrain::loss, letters(), 4, 0)));

  std::vector<std::string> ten(10, "abc");
  LoRABatchIterator training(ten, 4, letters(), true);
  std::vector<std::int64_t> sizes;
  for (int i = 0; i < 4; ++i) sizes.push_back(training.next()->inputs.dim(0));
  EXPECT_EQ(sizes, (std::vector<std::int64_t>{4, 4, 2, 4}));

  for (const auto& [length, warned] : std::vector<std::pair<std::size_t, bool>>{{2048, false}, {2049, true}}) {
    LoRABatchIterator wide({std::string(length, 'a')}, 1, letters(), false);
    ::testing::internal::CaptureStdout();
    wide.next();
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              warned ? "[WARNING] Some sequences are longer than 2048 tokens.\n"
                       "Consider pre-splitting your data to save memory.\n"
                     : "");
  }
}

}  // namespace
}  // namespace textlm
