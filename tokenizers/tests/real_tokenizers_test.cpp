// Our encodings and decodings of the real tokenizers against the reference
// implementation, over text that stresses every stage of the pipeline.
#include "tokenizers/testing/ReferenceRunner.h"

#include "tokenizers/Tokenizer.h"

#include <gtest/gtest.h>

namespace tokenizers {
namespace {

const std::vector<std::string>& hardTexts() {
  static const std::vector<std::string> texts = {
      "",
      "Hello world!",
      " leading space",
      "trailing space ",
      "   three leading spaces and    runs   of spaces   ",
      "tabs\tand\t\ttabs\n\nnewlines\r\nwindows\rcarriage",
      "\n\n\n\n",
      " \n \n\t ",
      "digits 1 12 123 1234 12345 3.14159 1,000,000 0x1F",
      "I'm sure you'll see they've done what we'd said; it's DON'T WON'T Y'ALL",
      "Mixed scripts: English, Русский текст, 中文字符, 日本語のテキスト, 한국어, العربية, עברית, हिन्दी, ไทย",
      "Emoji: 😀 👍🏽 👨‍👩‍👧‍👦 🏳️‍🌈 🇫🇷 ❤️ 🧑🏿‍🚀",
      "Combining: e\xCC\x81 a\xCC\x88 o\xCC\x83\xCC\x81 Z\xCD\x91\xCD\x8A\xCD\x98 \xE1\x84\x92\xE1\x85\xA1\xE1\x86\xAB",
      "Precomposed vs decomposed: \xC3\xA9 e\xCC\x81 \xEF\xAC\x81 \xE2\x84\xAB \xE2\x91\xA0",
      "Zero width: a\xE2\x80\x8B" "b\xE2\x80\x8C" "c\xE2\x80\x8D" "d\xEF\xBB\xBF" "e",
      "Odd spaces:\xC2\xA0" "nbsp\xE2\x80\x83" "em\xE3\x80\x80" "ideographic\xE2\x80\xAF" "narrow",
      "code: for (int i = 0; i < n; ++i) { x[i] += y[i] * 2; } // done",
      "def f(x):\n    return x ** 2\n\n\nprint(f(3))\n",
      "URL https://example.com/path?q=1&r=two#frag and mail a.b@c.de",
      "Punctuation!!! ??? ... --- ((())) [[]] {{}} \"quoted\" 'single' `back`",
      "<|im_start|>user\nHi there<|im_end|>\n<|im_start|>assistant\n",
      "<|begin_of_text|><|start_header_id|>user<|end_header_id|>\n\nHello<|eot_id|>",
      "<bos><start_of_turn>user\nHello<end_of_turn>\n<start_of_turn>model\n",
      "special inside words: abc<|im_end|>def <|endoftext|>ghi<eos>jkl <pad>",
      "<think>\nreasoning\n</think>\n\nanswer",
      "Invalid bytes: \xFF\xFE then \xC3 alone and \xE2\x82 cut",
      "Lone surrogates: \xED\xA0\x80 and \xED\xBF\xBF",
      "Overlong: \xC0\xAF and \xE0\x80\xAF",
      "Private use \xEE\x80\x80" " and noncharacter \xEF\xBF\xBE and max \xF4\x8F\xBF\xBF",
      "Math: ∑_{i=1}^{n} i² = n(n+1)/2, √2 ≈ 1.414, ∞ ≠ 0, α β γ",
      "Repeated: aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa",
      "Long word: Donaudampfschifffahrtsgesellschaftskapitänswitwenrentenversicherung",
      "Control chars: \x01\x02\x07\x1b[31mred\x1b[0m\x7f",
      "Ümlaut ÄÖÜ ß ẞ İstanbul ǅ Σίσυφος ΣΑΣ",
      "\xE2\x96\x81" "metaspace\xE2\x96\x81" "chars and <0x41> byte lookalike",
  };
  return texts;
}

class RealTokenizer : public ::testing::TestWithParam<std::string> {};

TEST_P(RealTokenizer, EncodesAndDecodesLikeTheReference) {
  const auto file = testing::realTokenizerFolder(GetParam()) / "tokenizer.json";
  nlohmann::json request;
  request["tokenizer"] = file.string();
  for (const auto& text : hardTexts()) request["texts"].push_back(testing::hex(text));
  // Partial byte sequences and unknown ids decode like the reference too.
  request["decode"] = nlohmann::json::array({nlohmann::json::array({127, 128, 129}),
                                             nlohmann::json::array({2, 3, 4, 5, 236743, 236770}),
                                             nlohmann::json::array({151643, 151644, 10, 11})});
  const auto answer = testing::runReference("tokenize.js", request);

  ASSERT_EQ(answer["encodings"].size(), hardTexts().size());
  const auto tokenizer = Tokenizer::fromFile(file);
  for (std::size_t i = 0; i < hardTexts().size(); ++i) {
    const auto& text = hardTexts()[i];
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
