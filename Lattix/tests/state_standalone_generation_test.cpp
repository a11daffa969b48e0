#include "Lattix/providers/embedding/StandaloneGeneration.h"

#include "Lattix/testing/Vendor.h"

#include <gtest/gtest.h>

namespace lattix {
namespace {

TEST(StandaloneGenerationTest, EmbedsThroughTheVendorKeepingTheReplysIndexes) {
  testing::Vendor vendor;
  vendor.stack.saveMistralKey("sk-1");
  vendor.server.answer("POST", "/v1/embeddings", [](const http::testing::RecordedRequest&) {
    return http::testing::ScriptedAnswer::json(
        R"({"object":"list","model":"mistral-embed","usage":{"prompt_tokens":3,"total_tokens":3,"completion_tokens":0},)"
        R"("data":[{"object":"embedding","embedding":[1.5],"index":2},{"object":"embedding","embedding":[2],"index":0},)"
        R"({"object":"embedding","embedding":[3],"index":1}]})");
  });
  const auto records = StandaloneGeneration::runAPIEmbedding({"a", "b", "c"}, vendor.client());
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[0], (EmbeddingData{"embedding", EmbeddingOutput::floats({1.5f}), 2}));
  EXPECT_EQ(records[1].index, 0);
  EXPECT_EQ(records[2].index, 1);

  const auto body = nlohmann::json::parse(vendor.server.requests().at(0).body);
  EXPECT_EQ(body.at("model"), "mistral-embed");
  EXPECT_EQ(body.at("encoding_format"), "float");
  EXPECT_EQ(body.at("input"), nlohmann::json::array({"a", "b", "c"}));
}

TEST(StandaloneGenerationTest, PassesFailuresOn) {
  testing::Vendor vendor;
  vendor.stack.saveMistralKey("sk-1");
  vendor.server.answer("POST", "/v1/embeddings", [](const http::testing::RecordedRequest&) {
    return http::testing::ScriptedAnswer::json(R"({"error":"no"})", 500);
  });
  EXPECT_THROW(StandaloneGeneration::runAPIEmbedding({"a"}, vendor.client()), std::exception);
}

}  // namespace
}  // namespace lattix
