// The hybrid attention schedule: built from a list or an interval, and the
// configuration errors it raises.
#include "ZIZEZUderar/config/HybridAttentionSchedule.h"
#include "ZIZEZUderar/config/ModelFactoryError.h"

#include <gtest/gtest.h>

namespace zizezuderar {
namespace {

using Types = std::vector<std::string>;
constexpr const char* L = "linear_attention";
constexpr const char* F = "full_attention";

TEST(HybridAttentionScheduleTest, BuildsFromTheIntervalOrTheList) {
  EXPECT_EQ(HybridAttentionSchedule(8, 4).layerTypes(), (Types{L, L, L, F, L, L, L, F}));
  EXPECT_EQ(HybridAttentionSchedule(3, 1).layerTypes(), (Types{F, F, F}));
  EXPECT_EQ(HybridAttentionSchedule(3, 7).layerTypes(), (Types{L, L, L}));
  EXPECT_TRUE(HybridAttentionSchedule(0, 4).layerTypes().empty());
  // A valid list wins, whatever the interval says.
  const HybridAttentionSchedule listed(2, 0, Types{F, L});
  EXPECT_EQ(listed.layerTypes(), (Types{F, L}));
  EXPECT_FALSE(listed.isLinearAttention(0));
  EXPECT_TRUE(listed.isLinearAttention(1));
  EXPECT_EQ(HybridAttentionSchedule(2, 2), HybridAttentionSchedule(2, -5, Types{L, F}));
}

TEST(HybridAttentionScheduleTest, RefusesSchedulesThatDoNotFit) {
  struct Case {
    std::int64_t layers;
    std::int64_t interval;
    std::optional<Types> list;
    const char* message;
  };
  const Case cases[] = {
      {-1, 4, std::nullopt, "num_hidden_layers must be non-negative, got -1"},
      {-1, 0, Types{}, "num_hidden_layers must be non-negative, got -1"},
      {0, 0, std::nullopt, "full_attention_interval must be positive, got 0"},
      {4, -2, std::nullopt, "full_attention_interval must be positive, got -2"},
      {3, 1, Types{L, F}, "layer_types contains 2 entries, but num_hidden_layers is 3"},
      {2, 1, Types{L, "attention"}, "unsupported Qwen hybrid layer type 'attention'"},
      {1, 1, Types{"Full_Attention"}, "unsupported Qwen hybrid layer type 'Full_Attention'"},
      {std::int64_t(1) << 40, 4, std::nullopt, "num_hidden_layers must be at most 65536, got 1099511627776"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    try {
      HybridAttentionSchedule(c.layers, c.interval, c.list);
      ADD_FAILURE() << "accepted";
    } catch (const ModelFactoryError& error) {
      EXPECT_EQ(error.kind(), ModelFactoryError::Kind::invalidConfiguration);
      EXPECT_EQ(error.message(), c.message);
      EXPECT_EQ(std::string(error.what()), std::string("Invalid model configuration: ") + c.message);
    }
  }
}

}  // namespace
}  // namespace zizezuderar
