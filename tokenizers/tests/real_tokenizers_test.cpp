// Our encodings and decodings of the real tokenizers against the reference
// implementation, over text that stresses every stage of the pipeline.
#include "tokenizers/testing/Corpus.h"
#include "tokenizers/testing/ReferenceRunner.h"

#include "tokenizers/Tokenizer.h"

#include <gtest/gtest.h>

namespace tokenizers {
namespace {

class RealTokenizer : public ::testing::TestWithParam<std::string> {};

TEST_P(RealTokenizer, EncodesAndDecodesLikeTheReference) {
  const auto file = testing::realTokenizerFolder(GetParam()) / "tokenizer.json";
  const std::vector<std::string> texts = testing::corpus();
  nlohmann::json request;
  request["tokenizer"] = file.string();
  for (const auto& text : texts) request["texts"].push_back(testing::hex(text));
  // Partial byte sequences and unknown ids decode like the reference too.
  request["decode"] = nlohmann::json::array({nlohmann::json::array({127, 128, 129}),
                                             nlohmann::json::array({2, 3, 4, 5, 236743, 236770}),
                                             nlohmann::json::array({151643, 151644, 10, 11})});
  const auto answer = testing::runReference("tokenize.js", request);

  ASSERT_EQ(answer["encodings"].size(), texts.size());
  const auto tokenizer = Tokenizer::fromFile(file);
  for (std::size_t i = 0; i < texts.size(); ++i) {
    const auto& text = texts[i];
    const auto& expected = answer["encodings"][i];
    SCOPED_TRACE("text #" + std::to_string(i) + ": " + text);
    const auto ids = tokenizer->encode(text, true);
    EXPECT_EQ(ids, expected["ids"].get<std::vector<TokenId>>());
    EXPECT_EQ(tokenizer->encode(text, false), expected["idsPlain"].get<std::vector<TokenId>>());
    EXPECT_EQ(tokenizer->decode(ids, false), expected["decoded"].get<std::string>());
    EXPECT_EQ(tokenizer->decode(ids, true), expected["decodedSkipping"].get<std::string>());
  }
  const auto& decodings = request["decode"];
  for (std::size_t i = 0; i < decodings.size(); ++i) {
    const auto ids = decodings[i].get<std::vector<TokenId>>();
    EXPECT_EQ(tokenizer->decode(ids, false), answer["decodings"][i]["decoded"].get<std::string>());
    EXPECT_EQ(tokenizer->decode(ids, true), answer["decodings"][i]["decodedSkipping"].get<std::string>());
  }
}

INSTANTIATE_TEST_SUITE_P(Families, RealTokenizer, ::testing::Values("qwen3", "llama3", "gemma3"));

}  // namespace
}  // namespace tokenizers
