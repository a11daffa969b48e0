// The caches a model makes by default, the status it reports for given
// generation parameters, and making a prompt cache for a model.
#include <gtest/gtest.h>

#include "ZIZEZUderar/cache/KVCacheSimple.h"
#include "ZIZEZUderar/cache/RotatingKVCache.h"
#include "ZIZEZUderar/model/LanguageModel.h"
#include "ZIZEZUderar/model/ModelPromptCache.h"

namespace zizezuderar {
namespace {

// A model with a key-value head entry per attention layer and the default
// caches.
class HeadsModel final : public LanguageModel, public KVCacheDimensionProvider {
 public:
  explicit HeadsModel(std::vector<std::int64_t> heads) : heads_(std::move(heads)) {}
  std::string typeName() const override { return "HeadsModel"; }
  PrepareResult prepare(const LMInput& input, KVCacheArray&, const std::optional<LMOutput::State>&,
                        const PrefillParameters&) override {
    return input.text;
  }
  using LanguageModel::prepare;
  std::vector<std::int64_t> kvHeads() const override { return heads_; }
  KVCacheArray newCache(const GenerateParameters* parameters) override { return makeAttentionCaches(parameters); }

 private:
  std::vector<std::int64_t> heads_;
};

TEST(ModelCacheDefaultsTest, CachesAndStatusFollowTheParameters) {
  HeadsModel none({});
  EXPECT_TRUE(none.newCache(nullptr).empty());
  const auto empty = none.cacheStatus(nullptr);
  EXPECT_EQ(empty.phase(), KVCacheStatus::Phase::planned);
  EXPECT_TRUE(empty.layers().empty());
  EXPECT_FALSE(empty.requestedConfiguration());
  EXPECT_FALSE(empty.requestSource());
  EXPECT_EQ(empty.capacityDisposition(), KVCacheStatus::CapacityDisposition::notRequested);

  HeadsModel model({8, 8, 4});
  const auto caches = model.newCache(nullptr);
  ASSERT_EQ(caches.size(), 3u);
  EXPECT_NE(caches[0], caches[1]);
  EXPECT_TRUE(std::dynamic_pointer_cast<KVCacheSimple>(caches[2]));

  GenerateParameters loose;
  loose.maxKVSize = 256;
  const auto status = model.cacheStatus(&loose);
  EXPECT_EQ(status.requestSource(), KVCacheRequestSource::legacy);
  EXPECT_EQ(status.capacityDisposition(), KVCacheStatus::CapacityDisposition::fullyApplied);
  EXPECT_EQ(status.capacityAppliedLayerCount(), 3);

  GenerateParameters conflicting = loose;
  conflicting.kvCache = KVCacheConfiguration{};
  EXPECT_THROW(model.cacheStatus(&conflicting), KVCacheConfigurationError);

  const auto bounded = makePromptCache(model, std::optional<std::int64_t>(3));
  auto rotating = std::dynamic_pointer_cast<RotatingKVCache>(bounded.at(0));
  ASSERT_TRUE(rotating);
  EXPECT_EQ(rotating->maxCacheSize(), 3);
  EXPECT_EQ(rotating->keep(), 2);
  EXPECT_TRUE(std::dynamic_pointer_cast<KVCacheSimple>(makePromptCache(model, std::nullopt).at(0)));
  EXPECT_EQ(makePromptCache(model, &loose).size(), 3u);
}

}  // namespace
}  // namespace zizezuderar
