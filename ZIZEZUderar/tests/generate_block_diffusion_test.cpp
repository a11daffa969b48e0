// Block-diffusion decoding over a scripted denoising model: validation of the
// settings and the prompt, canvas sizes, denoising steps per sampler, the
// token budget, withdrawn tokens, seeded runs and the streamed entry points.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "ZIZEZUderar/generate/AsyncGeneration.h"
#include "ZIZEZUderar/generate/BlockDiffusionTokenIterator.h"
#include "ZIZEZUderar/model/GenerateError.h"
#include "ZIZEZUderar/testing/ByteTokenizer.h"
#include "ZIZEZUderar/testing/ScriptedDenoisingModel.h"
#include "array/Ops.h"

namespace zizezuderar {
namespace {

using testing::ScriptedDenoisingModel;
using Sampler = BlockDiffusionParameters::Sampler;
using Canvas = BlockDiffusionParameters::Canvas;

const std::vector<TokenId> kScript{3, 1, 4, 1, 5, 2, 6, 5, 3, 5, 7, 2};

std::shared_ptr<ScriptedDenoisingModel> scriptedModel() { return std::make_shared<ScriptedDenoisingModel>(kScript); }

LMInput prompt(std::vector<std::int32_t> ids = {7, 2}) {
  const auto n = static_cast<std::int64_t>(ids.size());
  return LMInput(nd::fromVector(ids, {n}), std::nullopt);
}

GenerateParameters budget(std::optional<std::int64_t> maxTokens) {
  GenerateParameters parameters;
  parameters.maxTokens = maxTokens;
  return parameters;
}

std::vector<TokenId> drain(BlockDiffusionTokenIterator& iterator) {
  std::vector<TokenId> tokens;
  while (auto token = iterator.next()) tokens.push_back(*token);
  return tokens;
}

std::vector<TokenId> scriptPrefix(std::size_t count) {
  return std::vector<TokenId>(kScript.begin(), kScript.begin() + static_cast<std::ptrdiff_t>(count));
}

template <class Body>
void expectDiffusionError(GenerateError::Kind kind, const std::string& message, Body&& body) {
  try {
    body();
    ADD_FAILURE() << "accepted";
  } catch (const GenerateError& error) {
    EXPECT_EQ(error.kind(), kind);
    EXPECT_EQ(std::string(error.what()), message);
  }
}

TEST(BlockDiffusionTest, ValidationRefusesBadSettingsBeforeTouchingTheModel) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  const std::string invalid =
      "Invalid block-diffusion configuration: Canvas size, vocabulary, and denoising steps must be positive; "
      "temperatures and thresholds must be finite and valid.";
  const std::string threshold = "Invalid block-diffusion configuration: The confidence threshold must be between 0 and 1.";
  struct Case {
    const char* name;
    std::function<void(GenerateParameters&, ScriptedDenoisingModel&)> change;
    std::string message;  // empty: accepted
  };
  const Case cases[] = {
      {"defaults", [](auto&, auto&) {}, ""},
      {"negative zero temperature", [](auto& p, auto&) { p.diffusion.temperature = -0.0f; }, ""},
      {"threshold 0", [](auto& p, auto&) { p.diffusion.sampler = BlockDiffusionParameters::ConfidenceThreshold{0}; }, ""},
      {"threshold 1", [](auto& p, auto&) { p.diffusion.sampler = BlockDiffusionParameters::ConfidenceThreshold{1}; }, ""},
      {"temperature -0.5", [](auto& p, auto&) { p.diffusion.temperature = -0.5f; }, invalid},
      {"temperature inf", [&](auto& p, auto&) { p.diffusion.temperature = inf; }, invalid},
      {"temperature nan", [&](auto& p, auto&) { p.diffusion.temperature = nan; }, invalid},
      {"threshold 1.01", [](auto& p, auto&) { p.diffusion.sampler = BlockDiffusionParameters::ConfidenceThreshold{1.01f}; }, threshold},
      {"threshold -0.01", [](auto& p, auto&) { p.diffusion.sampler = BlockDiffusionParameters::ConfidenceThreshold{-0.01f}; }, threshold},
      {"threshold nan", [&](auto& p, auto&) { p.diffusion.sampler = BlockDiffusionParameters::ConfidenceThreshold{nan}; }, threshold},
      {"canvas 0", [](auto&, auto& m) { m.canvasLength = 0; }, invalid},
      {"vocabulary 0", [](auto&, auto& m) { m.vocabularySize = 0; }, invalid},
      {"steps 0", [](auto&, auto& m) { m.maxDenoisingSteps = 0; }, invalid},
      {"stability -1", [](auto&, auto& m) { m.stabilityThreshold = -1; }, invalid},
      {"minimum temperature 0", [](auto&, auto& m) { m.temperatureMin = 0; }, invalid},
      {"maximum temperature inf", [&](auto&, auto& m) { m.temperatureMax = inf; }, invalid},
      {"entropy bound -1", [](auto&, auto& m) { m.entropyBound = -1; }, invalid},
      {"confidence nan", [&](auto&, auto& m) { m.confidenceThreshold = nan; }, invalid},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto model = scriptedModel();
    GenerateParameters parameters = budget(3);
    c.change(parameters, *model);
    if (c.message.empty()) {
      BlockDiffusionTokenIterator iterator(prompt(), model, std::nullopt, parameters);
      EXPECT_EQ(drain(iterator), scriptPrefix(3));
      continue;
    }
    expectDiffusionError(GenerateError::Kind::invalidDiffusionConfiguration, c.message, [&] {
      BlockDiffusionTokenIterator(prompt(), model, std::nullopt, parameters);
    });
    EXPECT_EQ(model->prepareCalls, 0);
  }
}

TEST(BlockDiffusionTest, ComponentsAreCheckedValidatorFirst) {
  auto model = scriptedModel();
  GenerationComponents withProcessor;
  withProcessor.logitProcessorFactory = [] { return std::unique_ptr<LogitProcessor>(); };
  expectDiffusionError(GenerateError::Kind::invalidDiffusionConfiguration,
                       "Invalid block-diffusion configuration: Autoregressive logit processors cannot be applied to a "
                       "denoising canvas.",
                       [&] { BlockDiffusionTokenIterator(prompt(), model, std::nullopt, budget(3), withProcessor); });
  GenerationComponents both = withProcessor;
  both.parameterValidator = [](const GenerateParameters&) { throw std::runtime_error("refused by the caller"); };
  try {
    BlockDiffusionTokenIterator(prompt(), model, std::nullopt, budget(3), both);
    ADD_FAILURE() << "accepted";
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ(error.what(), "refused by the caller");
  }
  EXPECT_EQ(model->prepareCalls, 0);
}

TEST(BlockDiffusionTest, PromptShapeBatchAndMaskAreChecked) {
  struct Case {
    LMInput input;
    GenerateError::Kind kind;
    std::string message;
  };
  const Case cases[] = {
      {LMInput(nd::fromVector(std::vector<std::int32_t>{1, 2, 3, 4, 5, 6}, {1, 2, 3}), std::nullopt),
       GenerateError::Kind::invalidAttentionMask,
       "Invalid block-diffusion attention mask: expected token shape [length] or [batch, length], got [1, 2, 3]."},
      {LMInput(nd::fromVector(std::vector<std::int32_t>{1, 2, 3, 4}, {2, 2}), std::nullopt),
       GenerateError::Kind::unsupportedBatchSize,
       "ScriptedDenoisingModel block-diffusion streaming supports batch size 1, but received batch size 2."},
      {LMInput(LMInput::Text(nd::fromVector(std::vector<std::int32_t>{1, 2}, {1, 2}),
                             nd::fromVector(std::vector<std::int32_t>{0, 0}, {1, 2}))),
       GenerateError::Kind::invalidAttentionMask,
       "Invalid block-diffusion attention mask: the prompt cannot be entirely masked."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    auto model = scriptedModel();
    expectDiffusionError(c.kind, c.message, [&] { BlockDiffusionTokenIterator(c.input, model, std::nullopt, budget(3)); });
    EXPECT_EQ(model->prepareCalls, 0);
  }
  // A partial mask counts only the kept positions as the prompt.
  auto model = scriptedModel();
  BlockDiffusionTokenIterator masked(LMInput(LMInput::Text(nd::fromVector(std::vector<std::int32_t>{1, 2, 3}, {1, 3}),
                                                           nd::fromVector(std::vector<std::int32_t>{1, 0, 1}, {1, 3}))),
                                     model, std::nullopt, budget(4));
  EXPECT_EQ(masked.cacheStorage()->processedTokenCount(), 2);
  EXPECT_EQ(drain(masked), scriptPrefix(4));
}

TEST(BlockDiffusionTest, CanvasBoundsFollowParametersAndModel) {
  struct Case {
    Canvas canvas;
    std::int64_t minimum, maximum;
  };
  const Case cases[] = {
      {BlockDiffusionParameters::Adaptive{}, 64, 256},
      {BlockDiffusionParameters::Adaptive{500, std::nullopt}, 256, 256},
      {BlockDiffusionParameters::Adaptive{0, 0}, 1, 1},
      {BlockDiffusionParameters::Adaptive{10, 20}, 10, 20},
      {BlockDiffusionParameters::Full{}, 256, 256},
  };
  for (const auto& c : cases) {
    GenerateParameters parameters = budget(1);
    parameters.diffusion.canvas = c.canvas;
    BlockDiffusionTokenIterator iterator(prompt(), scriptedModel(), std::nullopt, parameters);
    EXPECT_EQ(iterator.minCanvasLength(), c.minimum);
    EXPECT_EQ(iterator.maxCanvasLength(), c.maximum);
  }
}

TEST(BlockDiffusionTest, BudgetBoundsTheCanvasAndOnlyHandedOutTokensReachTheCaches) {
  auto model = scriptedModel();
  BlockDiffusionTokenIterator iterator(prompt(), model, std::nullopt, budget(5));
  EXPECT_EQ(iterator.cacheStorage()->processedTokenCount(), 2);
  EXPECT_EQ(drain(iterator), scriptPrefix(5));
  // One 64-position block, stopped at its second step (stable and certain).
  EXPECT_EQ(model->denoisingCalls, (std::vector<std::int64_t>{64, 64}));
  EXPECT_EQ(model->accepted, scriptPrefix(5));
  EXPECT_EQ(iterator.cacheStorage()->processedTokenCount(), 7);
  EXPECT_EQ(iterator.cacheStorage()->cache().front()->offset(), 7);

  // Later blocks continue from the accepted tokens; the last one is cut to
  // the remaining budget.
  auto blocks = scriptedModel();
  blocks->canvasLength = 4;
  BlockDiffusionTokenIterator several(prompt(), blocks, std::nullopt, budget(10));
  EXPECT_EQ(drain(several), scriptPrefix(10));
  EXPECT_EQ(blocks->denoisingCalls, (std::vector<std::int64_t>{4, 4, 4, 4, 4, 4}));
  EXPECT_EQ(blocks->accepted, scriptPrefix(10));

  // The model's default budget applies when the parameters set none.
  auto defaulted = scriptedModel();
  defaulted->defaultMaxTokens = 3;
  BlockDiffusionTokenIterator byModel(prompt(), defaulted, std::nullopt, budget(std::nullopt));
  EXPECT_EQ(byModel.maxTokens(), 3);
  EXPECT_EQ(drain(byModel), scriptPrefix(3));
}

TEST(BlockDiffusionTest, DenoisingStepsPerBlockFollowSamplerAndStopRule) {
  struct Case {
    const char* name;
    Sampler sampler;
    float peak;
    std::int64_t steps, stability;
    std::vector<std::int64_t> calls;
  };
  const Case cases[] = {
      {"one step is the arg-max of one pass", BlockDiffusionParameters::EntropyBound{}, 30, 1, 1, {4}},
      {"no stability check stops at once", BlockDiffusionParameters::EntropyBound{}, 30, 8, 0, {4}},
      {"stability 1 waits one step", BlockDiffusionParameters::EntropyBound{}, 30, 8, 1, {4, 4}},
      {"stability 2 waits two steps", BlockDiffusionParameters::EntropyBound{}, 30, 8, 2, {4, 4, 4}},
      {"uncertain blocks run every step", BlockDiffusionParameters::EntropyBound{}, 3, 5, 1, {4, 4, 4, 4, 4}},
      {"threshold 0 reveals all at once", BlockDiffusionParameters::ConfidenceThreshold{0}, 3, 8, 1, {4}},
      {"threshold 1 reveals one a step", BlockDiffusionParameters::ConfidenceThreshold{1}, 3, 8, 1, {4, 4, 4, 4}},
      {"unrevealed at the last step takes its arg-max", BlockDiffusionParameters::ConfidenceThreshold{1}, 3, 3, 1,
       {4, 4, 4}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto model = scriptedModel();
    model->canvasLength = 4;
    model->peak = c.peak;
    model->maxDenoisingSteps = c.steps;
    model->stabilityThreshold = c.stability;
    GenerateParameters parameters = budget(4);
    parameters.diffusion.sampler = c.sampler;
    BlockDiffusionTokenIterator iterator(prompt(), model, std::nullopt, parameters);
    EXPECT_EQ(drain(iterator), scriptPrefix(4));
    EXPECT_EQ(model->denoisingCalls, c.calls);
  }
}

TEST(BlockDiffusionTest, WithdrawnTokensAreHandedOutAgainAndNeverEncoded) {
  auto model = scriptedModel();
  model->canvasLength = 4;
  BlockDiffusionTokenIterator iterator(prompt(), model, std::nullopt, budget(std::nullopt));
  iterator.discardGeneratedToken();
  EXPECT_EQ(iterator.tokenCount(), 0);
  EXPECT_EQ(iterator.next(), kScript[0]);
  EXPECT_EQ(iterator.next(), kScript[1]);
  iterator.discardGeneratedToken();
  EXPECT_EQ(iterator.tokenCount(), 1);
  EXPECT_EQ(iterator.next(), kScript[1]);
  EXPECT_EQ(iterator.next(), kScript[2]);
  iterator.discardGeneratedToken();
  iterator.finalizeGeneration();
  EXPECT_EQ(model->accepted, scriptPrefix(2));
  iterator.finalizeGeneration();
  EXPECT_EQ(model->accepted, scriptPrefix(2));
  EXPECT_EQ(iterator.cacheStorage()->processedTokenCount(), 4);
}

TEST(BlockDiffusionTest, SeededRunsRepeat) {
  auto run = [](std::uint64_t seed) {
    auto model = scriptedModel();
    model->peak = 0;
    model->canvasEcho = 2;
    model->canvasLength = 16;
    GenerateParameters parameters = budget(16);
    parameters.seed = seed;
    parameters.diffusion.temperature = 0.7f;
    BlockDiffusionTokenIterator iterator(prompt(), model, std::nullopt, parameters);
    return drain(iterator);
  };
  const auto first = run(3);
  EXPECT_EQ(first.size(), 16u);
  EXPECT_EQ(run(3), first);
  EXPECT_NE(run(4), first);
}

std::shared_ptr<testing::ByteTokenizer> tokenizer() {
  auto t = std::make_shared<testing::ByteTokenizer>(
      std::vector<std::string>{"<unk>", "a", "b", "c", "<eos>", "d", "e", "f"});
  t->eos_ = "<eos>";
  return t;
}

TEST(BlockDiffusionTest, StreamedEntryPointsDecodeBlockDiffusionModelsByDiffusion) {
  auto model = std::make_shared<ScriptedDenoisingModel>(std::vector<TokenId>{3, 1, 5, 4, 6, 7});
  model->canvasLength = 8;
  ModelContext context{{}, model, tokenizer()};
  auto run = generateTokens(prompt(), budget(20), context, false);
  std::vector<TokenId> tokens;
  std::optional<GenerateCompletionInfo> info;
  while (auto event = run.stream->next()) {
    if (auto token = event->token()) tokens.push_back(*token);
    if (auto completion = event->info()) info = *completion;
  }
  EXPECT_EQ(tokens, (std::vector<TokenId>{3, 1, 5}));
  ASSERT_TRUE(info);
  EXPECT_EQ(info->generationTokenCount, 3);
  // The stop token was withdrawn: the caches hold the prompt and the tokens
  // streamed.
  EXPECT_EQ(model->accepted, (std::vector<TokenId>{3, 1, 5}));

  auto text = generate(prompt(), budget(2), context);
  std::string answer;
  while (auto event = text.stream->next()) {
    if (auto chunk = event->chunk()) answer += *chunk;
  }
  EXPECT_EQ(answer, "ca");

  GenerationComponents withProcessor;
  withProcessor.logitProcessorFactory = [] { return std::unique_ptr<LogitProcessor>(); };
  EXPECT_THROW(generateTokens(prompt(), budget(2), context, false, withProcessor), GenerateError);
}

}  // namespace
}  // namespace zizezuderar
