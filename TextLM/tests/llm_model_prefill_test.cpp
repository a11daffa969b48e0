// The chunked prompt prefill every text model inherits: which chunks run,
// what is handed back, progress reports, caches and cancellation.
#include "TextLM/LLMModel.h"

#include <gtest/gtest.h>

#include <atomic>

#include "ZIZEZUderar/TaskCancellation.h"
#include "ZIZEZUderar/cache/KVCacheSimple.h"
#include "array/Ops.h"

namespace textlm {
namespace {

using namespace zizezuderar;
using Chunking = PrefillParameters::Chunking;

// Records the width of every chunk it is given and whether it had caches;
// cancels its task after `cancelAfter` chunks when asked to.
class RecordingModel final : public LLMModel {
 public:
  using LLMModel::operator();
  using LLMModel::prepare;
  LMOutput operator()(const LMInput::Text& text, KVCacheArray* cache, const std::optional<LMOutput::State>&) override {
    EXPECT_EQ(text.tokens.ndim(), 2);
    chunks.push_back(text.tokens.dim(1));
    withCaches.push_back(cache != nullptr);
    if (cancelAfter && static_cast<int>(chunks.size()) == *cancelAfter) cancelled = true;
    return LMOutput(nd::zeros({1, text.tokens.dim(1), 4}));
  }
  KVCacheArray newCache(const GenerateParameters*) override { return {}; }
  std::vector<std::shared_ptr<nd::nn::Module>> loraLayers() const override { return {}; }

  std::vector<std::int64_t> chunks;
  std::vector<bool> withCaches;
  std::optional<int> cancelAfter;
  std::atomic<bool> cancelled{false};
};

LMInput prompt(std::int64_t length) { return LMInput(nd::arange(length)); }

TEST(LLMModelPrefillTest, RunsThePromptInChunksAndHandsBackItsTail) {
  struct Case {
    std::int64_t length;
    std::optional<std::int64_t> stepSize;
    Chunking chunking;
    std::vector<std::int64_t> chunks;
    std::int64_t returned;
  };
  const std::vector<Case> cases = {
      {1000, std::nullopt, Chunking::balanced, {500, 499}, 1},
      {1000, std::nullopt, Chunking::remainder, {512}, 488},
      {300, std::nullopt, Chunking::balanced, {}, 300},
      {9, 8, Chunking::balanced, {8}, 1},
      {9, 8, Chunking::remainder, {8}, 1},
      {16, 8, Chunking::remainder, {8}, 8},
      {20, 8, Chunking::unchunked, {}, 20},
      {4, 0, Chunking::balanced, {1, 1, 1}, 1},
  };
  for (const Case& c : cases) {
    RecordingModel model;
    KVCacheArray caches;
    PrefillParameters prefill;
    prefill.stepSize = c.stepSize;
    prefill.chunking = c.chunking;
    std::vector<std::pair<std::int64_t, std::int64_t>> reports;
    prefill.progress = [&](std::int64_t done, std::int64_t total) { reports.emplace_back(done, total); };
    const PrepareResult result = model.prepare(prompt(c.length), caches, std::nullopt, prefill);
    const auto& text = std::get<LMInput::Text>(result);
    EXPECT_EQ(model.chunks, c.chunks) << c.length << " " << static_cast<int>(c.chunking);
    EXPECT_EQ(text.tokens.size(), c.returned) << c.length;
    EXPECT_EQ(text.tokens.toVector<std::int64_t>().front(), c.length - c.returned);
    EXPECT_EQ(reports.size(), c.chunks.size());
    if (!reports.empty()) {
      EXPECT_EQ(reports.back(), std::make_pair(c.length - c.returned, c.length));
    }
    for (bool withCaches : model.withCaches) EXPECT_FALSE(withCaches);
  }
}

TEST(LLMModelPrefillTest, CarriesMasksAndCachesAndStopsWhenCancelled) {
  RecordingModel model;
  KVCacheArray caches = {std::make_shared<KVCacheSimple>()};
  PrefillParameters prefill;
  prefill.stepSize = 4;
  const LMInput masked(LMInput::Text(nd::arange(10), nd::ones({10})));
  const auto text = std::get<LMInput::Text>(model.prepare(masked, caches, std::nullopt, prefill));
  ASSERT_TRUE(text.mask.has_value());
  EXPECT_EQ(text.mask->size(), 1);
  EXPECT_EQ(model.withCaches, (std::vector<bool>{true, true, true}));

  RecordingModel cancelling;
  cancelling.cancelAfter = 1;
  TaskCancellationScope scope(cancelling.cancelled);
  KVCacheArray none;
  EXPECT_THROW(cancelling.prepare(prompt(20), none, std::nullopt, prefill), TaskCancelledError);
  EXPECT_EQ(cancelling.chunks, std::vector<std::int64_t>{4});
}

}  // namespace
}  // namespace textlm
