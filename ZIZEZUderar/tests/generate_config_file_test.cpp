// The generation configuration file: lenient stop strings, strict ids and
// sampling values, its written form, sampling defaults and suppressed tokens.
#include <gtest/gtest.h>

#include "ZIZEZUderar/generate/GenerationConfigFile.h"
#include "ZIZEZUderar/generate/SuppressedTokens.h"
#include "ZIZEZUderar/testing/ForcedSequenceModel.h"
#include "platform/json/Errors.h"
#include "platform/json/Json.h"

namespace zizezuderar {
namespace {

GenerationConfigFile read(std::string_view text) { return platform::json::decode<GenerationConfigFile>(text); }

TEST(GenerateConfigFile, Reading) {
  EXPECT_EQ(read(R"({"eos_token_id": 2})").eosTokenIds->values(), (std::vector<std::int64_t>{2}));
  EXPECT_EQ(read(R"({"eos_token_id": [1, 2]})").eosTokenIds->values(), (std::vector<std::int64_t>{1, 2}));
  EXPECT_THROW(read(R"({"eos_token_id": "2"})"), platform::json::DecodeError);
  EXPECT_EQ(read(R"({"stop": "b", "stop_strings": ["a"]})").stopStrings, (std::set<std::string>{"a", "b"}));
  EXPECT_TRUE(read(R"({"stop": 5, "stop_strings": ["a", 1]})").stopStrings.empty());
  EXPECT_FALSE(read(R"({"temperature": null})").temperature.has_value());
  EXPECT_THROW(read(R"({"top_k": "many"})"), platform::json::DecodeError);
  const GenerationConfigFile full = read(
      R"({"temperature": 0.7, "top_p": 0.9, "top_k": 40, "min_p": 0.05, "repetition_penalty": 1.1,
          "suppress_tokens": [3], "unknown": {"x": 1}})");
  EXPECT_EQ(full.topK, 40);
  EXPECT_FLOAT_EQ(*full.temperature, 0.7f);
  EXPECT_EQ(full.suppressTokens->values(), (std::vector<std::int64_t>{3}));
}

TEST(GenerateConfigFile, Writing) {
  GenerationConfigFile file;
  file.eosTokenIds = IntOrIntArray(std::int64_t{2});
  file.stopStrings = {"b", "a"};
  file.topK = 40;
  EXPECT_EQ(platform::json::encode(file), R"({"eos_token_id":2,"stop_strings":["a","b"],"top_k":40})");
  EXPECT_EQ(read(platform::json::encode(file)), file);
  EXPECT_EQ(platform::json::encode(GenerationConfigFile{}), "{}");
}

TEST(GenerateConfigFile, SamplingDefaultsAndSuppressedTokens) {
  GenerateParameters parameters;
  parameters.maxTokens = 9;
  const GenerateParameters changed = read(R"({"top_k": 40})").applyingSamplingDefaults(parameters);
  EXPECT_EQ(changed.topK, 40);
  EXPECT_EQ(changed.temperature, parameters.temperature);
  EXPECT_EQ(changed.maxTokens, 9);

  auto model = std::make_shared<testing::ForcedSequenceModel>(8, 1, std::vector<TokenId>{});
  mergeGenerationConfigSuppressedTokens(read(R"({"suppress_tokens": [3, 5]})"), model);
  mergeGenerationConfigSuppressedTokens(std::nullopt, model);
  EXPECT_EQ(SuppressedTokensRegistry::shared().tokenIds(model), (std::set<TokenId>{3, 5}));
}

}  // namespace
}  // namespace zizezuderar
