// The on-device embedding provider's readiness gate: refused calls while the
// model is not ready, the load they start, and the answers once it is.

#include "Lattix/providers/embedding/MLXEmbeddingModelProvider.h"

#include "Kyr/testing/TemporaryDirectory.h"
#include "Lattix/testing/CapturedLog.h"
#include "Lattix/testing/Eventually.h"
#include "embedding_models/testing/TinyEmbeddingCheckpoint.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace lattix {
namespace {

using kyr::testing::TemporaryDirectory;

TEST(OnDeviceProvider, RefusesUntilReadyThenEmbedsAndLogsReadinessOnce) {
  TemporaryDirectory folder;
  const auto model = folder / "encoder";
  MLXEmbeddingModelProvider provider(model.string(), std::nullopt);
  testing::CapturedLog log;
  EXPECT_EQ(provider.vectorSpace(), "encoder");
  EXPECT_EQ(provider.health()->phase, EmbedderHealth::Phase::idle);

  // No model yet: refused, and the background load that call started fails.
  try {
    provider.run({"alpha"}, *log, EmbeddingRole::query);
    ADD_FAILURE() << "an idle model answered";
  } catch (const EmbedderNotReady& refused) {
    EXPECT_STREQ(refused.what(), "embedding model idle");
    EXPECT_EQ(refused.status(), 503u);
  }
  ASSERT_TRUE(testing::eventually([&] { return provider.health()->phase == EmbedderHealth::Phase::failed; }));
  const std::string reason = *provider.health()->error;
  EXPECT_THAT(reason, ::testing::HasSubstr("encoder"));
  EXPECT_THAT(reason, ::testing::HasSubstr("MISTRAL_API_KEY"));
  try {
    provider.run({"alpha"}, *log, EmbeddingRole::query);
    ADD_FAILURE() << "a failed model answered";
  } catch (const EmbedderNotReady& refused) {
    EXPECT_EQ(std::string(refused.what()), "embedding model failed to load: " + reason);
  }

  // The model arrives; the next attempt (started by that refusal) loads it.
  embedding_models::testing::writeTinyBertFolder(model, {"alpha", "beta", "gamma"}, 41);
  ASSERT_TRUE(testing::eventually([&] {
    if (provider.health()->phase == EmbedderHealth::Phase::failed) provider.warmup();
    return provider.health()->phase == EmbedderHealth::Phase::ready;
  }));
  EXPECT_FALSE(provider.health()->error);

  const auto result = provider.run({"alpha", "beta gamma", "gamma"}, *log, EmbeddingRole::document);
  ASSERT_EQ(result.result.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(result.result[i].index, static_cast<std::int64_t>(i));
    EXPECT_EQ(result.result[i].object, "embedding");
    EXPECT_EQ(result.result[i].embedding.asFloats()->size(), 16u);
  }
  EXPECT_EQ(result.usage.completionTokens, 0);
  EXPECT_GT(result.usage.promptTokens, 0);
  EXPECT_EQ(result.usage.promptTokens, result.usage.totalTokens);
  provider.run({"beta"}, *log, EmbeddingRole::query);
  const auto lines = log.lines();
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [](const std::string& line) {
                            return line.find("MLX embedding model ready: ") != std::string::npos;
                          }),
            1);
}

}  // namespace
}  // namespace lattix
