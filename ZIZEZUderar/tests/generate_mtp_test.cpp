// Multi-token-prediction decoding over a scripted target and drafter: output
// equal to plain decoding whatever the drafter gets right, telemetry, the
// cache after early stops, passthrough with its reasons, set-up errors, the
// verification and shared key/value helpers, and the streamed entry points.
#include <gtest/gtest.h>

#include "ZIZEZUderar/cache/KVCacheError.h"
#include "ZIZEZUderar/generate/AsyncGeneration.h"
#include "ZIZEZUderar/generate/MTPSpeculativeTokenIterator.h"
#include "ZIZEZUderar/model/GenerateError.h"
#include "ZIZEZUderar/testing/ByteTokenizer.h"
#include "ZIZEZUderar/testing/ForcedSequenceModel.h"
#include "ZIZEZUderar/testing/ScriptedDenoisingModel.h"
#include "ZIZEZUderar/testing/ScriptedDrafter.h"
#include "array/Ops.h"

namespace zizezuderar {
namespace {

using testing::ForcedSequenceModel;
using testing::ScriptedDrafter;

constexpr std::int64_t kVocabulary = 8;
const std::vector<TokenId> kScript{3, 1, 5, 2, 6, 5, 3, 5, 7, 2, 1, 6, 2, 5, 3, 1};

std::shared_ptr<ForcedSequenceModel> target(bool emits = true) {
  auto model = std::make_shared<ForcedSequenceModel>(kVocabulary, 2, kScript, 7);
  model->emitsDrafterState = emits;
  return model;
}

std::shared_ptr<ScriptedDrafter> drafter(std::vector<std::int64_t> agreements = {}) {
  auto d = std::make_shared<ScriptedDrafter>(kVocabulary, 2, kScript, 7);
  d->agreements = std::move(agreements);
  return d;
}

LMInput prompt() { return LMInput(nd::fromVector(std::vector<std::int32_t>{4, 6}, {2}), std::nullopt); }

GenerateParameters parameters(std::optional<std::int64_t> maxTokens, float temperature = 0) {
  GenerateParameters p;
  p.maxTokens = maxTokens;
  p.temperature = temperature;
  return p;
}

std::vector<TokenId> drain(TokenIteratorProtocol& iterator) {
  std::vector<TokenId> tokens;
  while (auto token = iterator.next()) tokens.push_back(*token);
  return tokens;
}

std::vector<TokenId> scriptPrefix(std::size_t count) {
  return std::vector<TokenId>(kScript.begin(), kScript.begin() + static_cast<std::ptrdiff_t>(count));
}

TEST(MTPSpeculativeTest, GreedyOutputEqualsPlainDecodingWhateverTheDrafterGetsRight) {
  struct Case {
    const char* name;
    std::vector<std::int64_t> agreements;
    SpeculativeDecodingTelemetry telemetry;
  };
  // Block 4: the prompt passes yield two tokens, then rounds of up to 3
  // drafted tokens (never more than the budget leaves room for) fill the
  // remaining 10 of 12; with one token left, a plain step makes it.
  const Case cases[] = {
      {"always right", {}, {3, 7, 7, 3, 3, 10, 12}},
      {"never right", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, {9, 24, 0, 9, 9, 33, 12}},
      {"mixed", {2, 0, 3, 1, 3}, {4, 10, 6, 4, 4, 14, 12}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto model = target();
    auto d = drafter(c.agreements);
    MTPSpeculativeTokenIterator iterator(prompt(), model, d, std::nullopt, parameters(12), 4);
    EXPECT_EQ(drain(iterator), scriptPrefix(12));
    EXPECT_EQ(iterator.speculativeDecodingTelemetry(), c.telemetry);
    EXPECT_EQ(iterator.proposedDraftTokens(), c.telemetry.draftTokenCount);
    EXPECT_EQ(iterator.acceptedDraftTokens(), c.telemetry.acceptedDraftTokenCount);
    EXPECT_FALSE(iterator.passthroughReason());
    // The last token waits outside the cache.
    iterator.finalizeGeneration();
    EXPECT_EQ(iterator.cacheStorage()->processedTokenCount(), 2 + 12 - 1);
    EXPECT_EQ(iterator.cacheStorage()->cache().front()->offset(), 2 + 12 - 1);
  }
}

TEST(MTPSpeculativeTest, SamplingVerifiesTokenByTokenAndKeepsTheTargetsChoices) {
  auto model = target();
  GenerateParameters p = parameters(9, 0.5f);
  p.seed = 5;
  MTPSpeculativeTokenIterator iterator(prompt(), model, drafter({1, 0, 2}), std::nullopt, p, 3);
  EXPECT_EQ(drain(iterator), scriptPrefix(9));
  EXPECT_EQ(iterator.acceptedDraftTokens(), 1 + 0 + 2);
}

TEST(MTPSpeculativeTest, FinalizingTakesBackVerifiedTokensNeverHandedOut) {
  auto model = target();
  MTPSpeculativeTokenIterator iterator(prompt(), model, drafter(), std::nullopt, parameters(std::nullopt), 4);
  EXPECT_EQ(iterator.next(), kScript[0]);
  EXPECT_EQ(iterator.next(), kScript[1]);
  EXPECT_EQ(iterator.next(), kScript[2]);  // first of a round of 3 accepted + 1
  EXPECT_EQ(iterator.cacheStorage()->processedTokenCount(), 2 + 2 + 3);
  iterator.finalizeGeneration();
  EXPECT_EQ(iterator.cacheStorage()->processedTokenCount(), 2 + 3);
  EXPECT_EQ(iterator.cacheStorage()->cache().front()->offset(), 2 + 3);
}

TEST(MTPSpeculativeTest, FallsBackToPlainDecodingWithTheReasonPrintedOnce) {
  struct Case {
    const char* name;
    bool targetEmits;
    bool sharedKV;
    bool greedyOnly;
    float temperature;
    std::string reason;
  };
  const Case cases[] = {
      {"no drafter state", false, false, false, 0, "main model did not emit drafter state"},
      {"no shared key/values", true, true, false, 0, "main model did not emit shared target K/V"},
      {"greedy-only drafter", true, false, true, 0.7f,
       "the selected block drafter requires temperature == 0; generating without speculation"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto d = drafter();
    d->sharedKVRequired = c.sharedKV;
    d->greedyOnly = c.greedyOnly;
    ::testing::internal::CaptureStdout();
    MTPSpeculativeTokenIterator iterator(prompt(), target(c.targetEmits), d, std::nullopt,
                                         parameters(7, c.temperature), 4);
    EXPECT_EQ(drain(iterator), scriptPrefix(7));
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "[MTPSpeculativeTokenIterator] passthrough mode: " + c.reason + "\n");
    EXPECT_EQ(iterator.passthroughReason(), c.reason);
    EXPECT_FALSE(iterator.speculativeDecodingTelemetry());
    EXPECT_TRUE(d->calls.empty());
  }
}

TEST(MTPSpeculativeTest, SetUpRefusesWhatCannotSpeculate) {
  auto refusing = drafter();
  refusing->refuse = "2";
  EXPECT_THROW(
      {
        try {
          MTPSpeculativeTokenIterator(prompt(), target(), refusing, std::nullopt, parameters(4), 4);
        } catch (const MTPDrafterCompatibilityError& error) {
          EXPECT_STREQ(error.what(), "ScriptedDrafter requires hidden size 1; received 2.");
          throw;
        }
      },
      MTPDrafterCompatibilityError);
  EXPECT_FALSE(refusing->isCompatible(*target()));

  try {
    MTPSpeculativeTokenIterator(prompt(), target(), drafter(), std::nullopt, parameters(4), 1);
    ADD_FAILURE() << "accepted";
  } catch (const KVCacheError& error) {
    EXPECT_STREQ(error.what(), "MTPSpeculativeTokenIterator requires blockSize >= 2 (1 bonus + K-1 drafted)");
  }

  auto diffusion = std::make_shared<testing::ScriptedDenoisingModel>(kScript);
  try {
    MTPSpeculativeTokenIterator(prompt(), diffusion, drafter(), std::nullopt, parameters(4), 4);
    ADD_FAILURE() << "accepted";
  } catch (const GenerateError& error) {
    EXPECT_EQ(error.kind(), GenerateError::Kind::unsupportedSpeculativeDecoding);
  }
  EXPECT_EQ(diffusion->prepareCalls, 0);

  auto capped = drafter();
  capped->maximumBlock = 3;
  MTPSpeculativeTokenIterator small(prompt(), target(), capped, std::nullopt, parameters(6), 8);
  EXPECT_EQ(small.blockSize(), 3);
  EXPECT_EQ(drain(small), scriptPrefix(6));
  for (std::int64_t size : capped->calls) EXPECT_LE(size, 3);
}

TEST(MTPSpeculativeTest, GreedyVerificationKeepsTheAgreeingPrefixAndOneChoice) {
  struct Case {
    std::vector<std::int32_t> drafted, choices, tokens;
    std::int64_t accepted;
  };
  const Case cases[] = {
      {{5, 7, 9}, {5, 7, 2, 4}, {5, 7, 2}, 2},
      {{5, 7, 9}, {5, 7, 9, 4}, {5, 7, 9, 4}, 3},
      {{1, 7, 9}, {5, 7, 9, 4}, {5}, 0},
      {{}, {6}, {6}, 0},
  };
  for (const auto& c : cases) {
    std::vector<float> logits(c.choices.size() * 10, 0.0f);
    for (std::size_t i = 0; i < c.choices.size(); ++i) logits[i * 10 + static_cast<std::size_t>(c.choices[i])] = 1;
    const auto n = static_cast<std::int64_t>(c.drafted.size());
    const MTPGreedyVerification result = batchedGreedyMTPVerification(
        nd::fromVector(logits, {n + 1, 10}), nd::fromVector(c.drafted, {n}));
    EXPECT_EQ(result.tokens, std::vector<TokenId>(c.tokens.begin(), c.tokens.end()));
    EXPECT_EQ(result.accepted, c.accepted);
    EXPECT_EQ(result.finalToken.shape(), nd::Shape{1});
    EXPECT_EQ(result.finalToken.item<std::int64_t>(), c.tokens.back());
  }
}

TEST(MTPSpeculativeTest, SharedKeyValuesAreCutToTheKeptPositions) {
  LMOutput::State state;
  const nd::Array keys = nd::arange(0, 10, 1, nd::Dtype::float32).reshape({1, 1, 10, 1});
  state.set(mtpSharedKVStatesKey, std::optional<MTPSharedKV>(MTPSharedKV{{"full_attention", {keys, keys}}}));
  state.set(mtpSharedKVOffsetsKey,
            std::optional<std::map<std::string, std::int64_t>>({{"full_attention", 10}, {"sliding", 1}}));
  std::optional<LMOutput::State> withoutSources = state;
  EXPECT_FALSE(reconcileSharedKVState(withoutSources, 2, [](std::int64_t) { return 4; }));

  state.set(mtpSharedKVSourceIndicesKey, std::optional<std::map<std::string, std::int64_t>>({{"full_attention", 0}}));
  std::optional<LMOutput::State> reconciled = state;
  EXPECT_TRUE(reconcileSharedKVState(reconciled, 2, [](std::int64_t) { return 4; }));
  const auto pair = reconciled->get(mtpSharedKVStatesKey)->at("full_attention");
  EXPECT_EQ(pair.first.reshape({-1}).toVector<float>(), (std::vector<float>{4, 5, 6, 7}));
  EXPECT_EQ(*reconciled->get(mtpSharedKVOffsetsKey),
            (std::map<std::string, std::int64_t>{{"full_attention", 8}, {"sliding", 0}}));

  std::optional<LMOutput::State> none;
  EXPECT_TRUE(reconcileSharedKVState(none, 3, [](std::int64_t) { return 0; }));

  LMOutput::State mixed = state;
  mixed.set(mtpTargetLayerIdsKey, std::optional<std::vector<std::int64_t>>({1, 2}));
  const auto persistent = persistentTargetState(mixed);
  ASSERT_TRUE(persistent);
  EXPECT_EQ(persistent->get(mtpTargetLayerIdsKey), (std::vector<std::int64_t>{1, 2}));
  EXPECT_FALSE(persistent->get(mtpSharedKVStatesKey));
  EXPECT_FALSE(persistentTargetState(state));
}

TEST(MTPSpeculativeTest, StreamedEntryPointsDecodeWithTheDrafter) {
  auto tokenizer = std::make_shared<testing::ByteTokenizer>(
      std::vector<std::string>{"<unk>", "a", "b", "c", "<eos>", "d", "e", "f"});
  tokenizer->eos_ = "<eos>";
  auto model = std::make_shared<ForcedSequenceModel>(kVocabulary, 2, std::vector<TokenId>{3, 1, 5, 2, 6, 4, 7}, 7);
  model->emitsDrafterState = true;
  ModelContext context{{}, model, tokenizer};
  auto d = std::make_shared<ScriptedDrafter>(kVocabulary, 2, std::vector<TokenId>{3, 1, 5, 2, 6, 4, 7}, 7);
  d->agreements = {1};
  auto run = generateTokens(prompt(), parameters(20), context, d, 3);
  std::vector<TokenId> tokens;
  std::optional<GenerateCompletionInfo> info;
  while (auto event = run.stream->next()) {
    if (auto token = event->token()) tokens.push_back(*token);
    if (auto completion = event->info()) info = *completion;
  }
  EXPECT_EQ(tokens, (std::vector<TokenId>{3, 1, 5, 2, 6}));
  ASSERT_TRUE(info);
  EXPECT_EQ(info->generationTokenCount, 5);
  // The prompt passes give 3 and 1; round one accepts 1 of 2 drafted tokens
  // (giving 5 and 2), round two accepts 2 of 2 (giving 6, then the stop
  // token).
  EXPECT_EQ(info->proposedDraftTokens, 4);
  EXPECT_EQ(info->acceptedDraftTokens, 3);
  EXPECT_EQ(info->passthroughReason, std::nullopt);
  EXPECT_EQ(info->speculativeDecodingTelemetry->roundCount, 2);

  auto text = generate(prompt(), parameters(3), context, drafter(), 3);
  std::string answer;
  while (auto event = text.stream->next()) {
    if (auto chunk = event->chunk()) answer += *chunk;
  }
  EXPECT_EQ(answer, "cad");
}

}  // namespace
}  // namespace zizezuderar
