// A generation's cache storage: its processed-token count, plan
// application, trimming, and speculative rounds with their commits,
// rollbacks and rewinds, driven through a small scripted model.
#include <gtest/gtest.h>

#include "ZIZEZUderar/cache/ArraysCache.h"
#include "ZIZEZUderar/cache/CacheList.h"
#include "ZIZEZUderar/cache/KVCacheSimple.h"
#include "ZIZEZUderar/cache/QuantizedKVCache.h"
#include "ZIZEZUderar/cache/RotatingKVCache.h"
#include "ZIZEZUderar/cacheplan/KVCacheApplication.h"
#include "ZIZEZUderar/cacheplan/KVCacheStorage.h"
#include "ZIZEZUderar/testing/AttentionSequences.h"
#include "ZIZEZUderar/testing/ScriptedModel.h"
#include "array/Ops.h"

namespace zizezuderar {
namespace {

using testing::ScriptedModel;

std::shared_ptr<KVCacheSimple> plain(std::int64_t tokens) {
  auto cache = std::make_shared<KVCacheSimple>();
  if (tokens > 0) cache->update(nd::ones({1, 1, tokens, 64}), nd::ones({1, 1, tokens, 64}));
  return cache;
}

std::shared_ptr<MambaCache> mambaAt(std::int64_t offset) {
  auto mamba = std::make_shared<MambaCache>();
  mamba->setOffset(offset);
  return mamba;
}

KVCachePlan affinePlan(std::int64_t start) {
  return KVCachePlan(KVCacheConfiguration{std::nullopt,
                                          KVCacheConfiguration::Strategy::affine(AffineKVCacheConfiguration(4, 64, start)),
                                          KVCacheConfiguration::CompatibilityPolicy::allowPartial, std::nullopt},
                     KVCacheRequestSource::typed);
}

TEST(KVCacheStorageTest, InfersItsCountAndReportsLengths) {
  EXPECT_EQ(KVCacheStorage({plain(12), plain(12), mambaAt(40)}, KVCachePlan::disabled(), std::nullopt)
                .processedTokenCount(),
            12);
  EXPECT_EQ(KVCacheStorage({mambaAt(40)}, KVCachePlan::disabled(), std::nullopt).processedTokenCount(), 40);
  EXPECT_EQ(KVCacheStorage({}, KVCachePlan::disabled(), std::nullopt).processedTokenCount(), 0);

  KVCacheStorage storage({std::make_shared<RotatingKVCache>(4, 0, 256, 0), plain(10)}, KVCachePlan::disabled(), 10);
  EXPECT_EQ(storage.emittedLength(0), 4);
  EXPECT_EQ(storage.emittedLength(1), 10);
  EXPECT_EQ(storage.emittedLength(7), 10);
  EXPECT_FALSE(storage.nativeAttentionOffsetsAreAligned());
  EXPECT_TRUE(KVCacheStorage({plain(3), mambaAt(9)}, KVCachePlan::disabled(), std::nullopt)
                  .nativeAttentionOffsetsAreAligned());

  EXPECT_EQ(storage.trim(3), 0);  // The rotating layer cannot be trimmed.
  KVCacheStorage trimmable({plain(10), plain(10)}, KVCachePlan::disabled(), std::nullopt);
  EXPECT_EQ(trimmable.trim(3), 3);
  EXPECT_EQ(trimmable.processedTokenCount(), 7);
  const auto copy = trimmable.copy();
  EXPECT_NE(copy->cache()[0], trimmable.cache()[0]);
  EXPECT_EQ(copy->cache()[0]->offset(), 7);
  EXPECT_EQ(copy->processedTokenCount(), 7);
}

TEST(KVCacheStorageTest, ThePlanIsAppliedUntilItIsTerminal) {
  const auto plan = affinePlan(100);
  KVCacheStorage storage({plain(100)}, plan, std::nullopt);
  plan.apply(storage);
  EXPECT_FALSE(storage.isApplicationTerminal());
  storage.replace({plain(101)});
  const auto result = plan.applyAndValidate(storage);
  ASSERT_TRUE(result);
  EXPECT_EQ(result->convertedLayerCount, 1);
  EXPECT_TRUE(storage.isApplicationTerminal());
  EXPECT_TRUE(std::dynamic_pointer_cast<QuantizedKVCache>(storage.cache()[0]));
  EXPECT_FALSE(plan.applyAndValidate(storage));

  // A terminal plan is not applied again until the caches are replaced.
  storage.replace({plain(200)});
  EXPECT_FALSE(storage.isApplicationTerminal());
  plan.apply(storage);
  EXPECT_TRUE(std::dynamic_pointer_cast<QuantizedKVCache>(storage.cache()[0]));

  const auto report = plan.report(storage);
  ASSERT_TRUE(report);
  EXPECT_EQ(report->processedTokenCount, 100);
  EXPECT_EQ(report->compressedLayerCount(), 1);
  EXPECT_FALSE(KVCachePlan::disabled().report(storage.cache()));
  EXPECT_EQ(&plan.validated(storage), &storage);

  KVCacheStorage disabled({plain(1)}, KVCachePlan::disabled(), std::nullopt);
  KVCachePlan::disabled().apply(disabled);
  EXPECT_TRUE(disabled.isApplicationTerminal());
}

TEST(KVCacheRoundTest, RoundsNeedTrimmableOrStageableLayers) {
  KVCacheStorage withState({plain(3), std::make_shared<MambaCache>()}, KVCachePlan::disabled(), std::nullopt);
  EXPECT_FALSE(withState.beginRound(5));
  EXPECT_FALSE(withState.roundIsOpen());
  KVCacheStorage withList({std::make_shared<CacheList>(KVCacheArray{plain(1)})}, KVCachePlan::disabled(), std::nullopt);
  EXPECT_FALSE(withList.beginRound(1));
  KVCacheStorage empty({}, KVCachePlan::disabled(), std::nullopt);
  const auto round = empty.beginRound(3);
  ASSERT_TRUE(round);
  EXPECT_TRUE(round->caches().empty());
  EXPECT_EQ(empty.commit(round, 0), (KVCacheRoundCommit{0, 0, {}}));
}

TEST(KVCacheRoundTest, CommittingKeepsTheAcceptedPrefix) {
  const ScriptedModel model(2);
  const std::vector<std::int64_t> prompt{4, 8, 15, 16, 23, 30};
  const auto makeCaches = [] {
    return KVCacheArray{std::make_shared<KVCacheSimple>(), std::make_shared<RotatingKVCache>(4, 0, 256, 0)};
  };
  // The reference feeds the prompt and the two accepted drafts only.
  KVCacheArray reference = makeCaches();
  model.step(prompt, reference);
  const std::vector<std::int64_t> drafts{7, 1, 9, 3, 5};
  const std::int64_t afterAccepted = model.step({drafts[0], drafts[1]}, reference);

  KVCacheStorage storage(makeCaches(), KVCachePlan::disabled(), std::nullopt);
  KVCacheArray live = storage.cache();
  model.step(prompt, live);
  storage.commitProcessedTokens(static_cast<std::int64_t>(prompt.size()));
  const auto round = storage.beginRound(5);
  ASSERT_TRUE(round);
  EXPECT_EQ(round->caches()[0], storage.cache()[0]);
  EXPECT_NE(round->caches()[1], storage.cache()[1]);
  KVCacheArray presented = round->caches();
  model.step(drafts, presented);
  const std::int64_t plainAfterPass = storage.cache()[0]->offset();
  const std::int64_t rotatingBefore = storage.cache()[1]->offset();
  const auto commit = storage.commit(round, 2);
  EXPECT_EQ(commit.committedPositions, 2);
  EXPECT_EQ(commit.discardedPositions, 3);
  EXPECT_EQ(commit.emittedLengths, (std::vector<std::int64_t>{8, 4}));
  EXPECT_EQ(storage.cache()[0]->offset(), plainAfterPass - 3);
  EXPECT_EQ(storage.cache()[1]->offset(), rotatingBefore + 2);
  EXPECT_EQ(storage.processedTokenCount(), 8);

  KVCacheArray continued = storage.cache();
  KVCacheArray referenceCopy = reference;
  EXPECT_EQ(model.step({afterAccepted}, continued), model.step({afterAccepted}, referenceCopy));
}

TEST(KVCacheRoundTest, RollbackLeavesTheCachesAsBefore) {
  auto rotating = std::make_shared<RotatingKVCache>(4, 0, 256, 0);
  rotating->update(testing::randomArray({1, 1, 6, 64}, 1), testing::randomArray({1, 1, 6, 64}, 2));
  KVCacheStorage storage({plain(6), rotating}, KVCachePlan::disabled(), std::nullopt);
  const auto before = rotating->state();
  const auto round = storage.beginRound(3);
  ASSERT_TRUE(round);
  for (const auto& cache : round->caches()) cache->update(nd::ones({1, 1, 3, 64}), nd::ones({1, 1, 3, 64}));
  const auto commit = storage.rollback(round);
  EXPECT_EQ(commit.discardedPositions, 3);
  EXPECT_EQ(storage.processedTokenCount(), 6);
  EXPECT_EQ(storage.cache()[0]->offset(), 6);
  EXPECT_EQ(rotating->offset(), 6);
  EXPECT_EQ(testing::maxDifference(rotating->state()[0], before[0]), 0.0);
  EXPECT_FALSE(storage.roundIsOpen());
}

TEST(KVCacheRoundTest, RewindingTheLastRoundRestoresAWrappedRotatingLayer) {
  const nd::Array prefixKeys = testing::randomArray({1, 1, 6, 8}, 3);
  const nd::Array prefixValues = testing::randomArray({1, 1, 6, 8}, 4);
  const nd::Array roundKeys = testing::randomArray({1, 1, 5, 8}, 5);
  const nd::Array roundValues = testing::randomArray({1, 1, 5, 8}, 6);
  auto rotating = std::make_shared<RotatingKVCache>(4, 0, 256, 0);
  rotating->update(prefixKeys, prefixValues);
  KVCacheStorage storage({rotating}, KVCachePlan::disabled(), std::nullopt);
  const auto round = storage.beginRound(5);
  ASSERT_TRUE(round);
  round->caches()[0]->update(roundKeys, roundValues);
  storage.commit(round, 4);
  EXPECT_EQ(storage.processedTokenCount(), 10);

  EXPECT_EQ(storage.rewindLastRound(1), 1);
  EXPECT_EQ(storage.processedTokenCount(), 9);
  // The same as a cache that took the prefix and three of the round's keys.
  RotatingKVCache expected(4, 0, 256, 0);
  expected.update(prefixKeys, prefixValues);
  expected.update(nd::sliceAxis(roundKeys, 2, 0, 3), nd::sliceAxis(roundValues, 2, 0, 3));
  EXPECT_EQ(rotating->offset(), expected.offset());
  const auto restored = rotating->currentKeyValues();
  const auto wanted = expected.currentKeyValues();
  ASSERT_TRUE(restored && wanted);
  EXPECT_EQ(testing::maxDifference(restored->keys, wanted->keys), 0.0);
  EXPECT_EQ(testing::maxDifference(restored->values, wanted->values), 0.0);
  // The round is forgotten: a second rewind is an ordinary trim.
  const std::int64_t trimmed = storage.rewindLastRound(1);
  EXPECT_EQ(storage.processedTokenCount(), 9 - trimmed);

  KVCacheStorage trimmable({plain(5)}, KVCachePlan::disabled(), std::nullopt);
  const auto plainRound = trimmable.beginRound(4);
  plainRound->caches()[0]->update(nd::ones({1, 1, 4, 64}), nd::ones({1, 1, 4, 64}));
  trimmable.commit(plainRound, 4);
  EXPECT_EQ(trimmable.rewindLastRound(10), 9);
  EXPECT_EQ(trimmable.processedTokenCount(), 0);
}

}  // namespace
}  // namespace zizezuderar
