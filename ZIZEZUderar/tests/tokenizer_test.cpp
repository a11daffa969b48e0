// The tokenizer interface's defaults and the streaming detokenizer, over a
// small tokenizer whose tokens are raw byte strings.
#include "ZIZEZUderar/Tokenizer.h"

#include "ZIZEZUderar/testing/ByteTokenizer.h"

#include <gtest/gtest.h>

namespace zizezuderar {
namespace {

using testing::ByteTokenizer;

// 0 <unk>, 1 "a", 2 "b", 3 "\n", 4 first two bytes of "é" ... see below.
std::shared_ptr<ByteTokenizer> makeTokenizer(bool capitalizeLong = false) {
  return std::make_shared<ByteTokenizer>(
      std::vector<std::string>{"<unk>", "a", "b", "\n", "\xE2\x82", "\xAC", "c", "d", "ab", "<eos>", "\r\n"},
      capitalizeLong);
}

std::vector<std::optional<std::string>> stream(StreamingDetokenizer& detokenizer, const std::vector<TokenId>& ids) {
  std::vector<std::optional<std::string>> out;
  for (TokenId id : ids) {
    detokenizer.append(id);
    out.push_back(detokenizer.next());
  }
  return out;
}

using Texts = std::vector<std::optional<std::string>>;

TEST(NaiveStreamingDetokenizer, HoldsBackPartialCharactersUntilComplete) {
  auto tokenizer = makeTokenizer();
  auto detokenizer = tokenizer->makeStreamingDetokenizer();
  EXPECT_EQ(stream(*detokenizer, {1, 4, 5, 2}), (Texts{"a", std::nullopt, "\xE2\x82\xAC", "b"}));
}

TEST(NaiveStreamingDetokenizer, StartsANewSegmentAfterALineFeed) {
  auto tokenizer = makeTokenizer();
  NaiveStreamingDetokenizer detokenizer(tokenizer);
  // After "\n" the segment is just that token, so "c" decodes as "\nc" and
  // only "c" is new.
  EXPECT_EQ(stream(detokenizer, {1, 3, 6, 7}), (Texts{"a", "\n", "c", "d"}));
  // "\r\n" is one character, not a line feed alone: no new segment.
  NaiveStreamingDetokenizer crlf(tokenizer);
  EXPECT_EQ(stream(crlf, {1, 10, 2}), (Texts{"a", "\r\n", "b"}));
}

TEST(NaiveStreamingDetokenizer, HandsOutRewrittenTextFromTheFirstDifference) {
  NaiveStreamingDetokenizer detokenizer(makeTokenizer(/*capitalizeLong=*/true));
  EXPECT_EQ(stream(detokenizer, {1, 2, 6, 7}), (Texts{"a", "b", "c", "Abcd"}));
}

TEST(NaiveStreamingDetokenizer, FinishFlushesHeldTextAndResets) {
  auto tokenizer = makeTokenizer();
  NaiveStreamingDetokenizer detokenizer(tokenizer);
  EXPECT_EQ(detokenizer.finish(), std::nullopt);
  detokenizer.append(1);
  detokenizer.append(4);
  EXPECT_EQ(detokenizer.next(), std::nullopt);
  EXPECT_EQ(detokenizer.finish(), "a\xEF\xBF\xBD");
  EXPECT_EQ(detokenizer.finish(), std::nullopt);
  // Usable again from scratch.
  EXPECT_EQ(stream(detokenizer, {2}), (Texts{"b"}));
}

TEST(NaiveStreamingDetokenizer, EachCallMakesAFreshDetokenizer) {
  auto tokenizer = makeTokenizer();
  auto first = tokenizer->makeStreamingDetokenizer();
  first->append(1);
  EXPECT_EQ(first->next(), "a");
  auto second = tokenizer->makeStreamingDetokenizer();
  EXPECT_EQ(second->finish(), std::nullopt);
  second->append(2);
  EXPECT_EQ(second->next(), "b");
}

TEST(TokenizerDefaults, SingleTokenIdAndSpecialTokenIds) {
  auto tokenizer = makeTokenizer();
  EXPECT_EQ(tokenizer->singleTokenID("ab"), 8);          // a vocabulary entry
  EXPECT_EQ(tokenizer->singleTokenID("<unk>"), std::nullopt);  // the unknown token
  EXPECT_EQ(tokenizer->singleTokenID("abab"), std::nullopt);   // two ids
  EXPECT_EQ(tokenizer->singleTokenID("zz"), std::nullopt);     // encodes to the unknown id
  EXPECT_EQ(tokenizer->unknownTokenId(), 0);
  EXPECT_EQ(tokenizer->eosTokenId(), std::nullopt);
  tokenizer->eos_ = "<eos>";
  EXPECT_EQ(tokenizer->eosTokenId(), 9);
  EXPECT_EQ(tokenizer->encode("ab"), (std::vector<TokenId>{8}));
  EXPECT_EQ(tokenizer->decode(std::vector<TokenId>{1, 2}), "ab");
}

TEST(TokenizerDefaults, MissingChatTemplateError) {
  auto tokenizer = makeTokenizer();
  try {
    tokenizer->applyChatTemplate(std::vector<TemplateValue>{TemplateValue{{"role", "user"}}});
    FAIL() << "expected an error";
  } catch (const TokenizerError& error) {
    EXPECT_EQ(error.kind(), TokenizerError::Kind::missingChatTemplate);
    EXPECT_STREQ(error.what(), "This tokenizer does not have a chat template.");
  }
}

}  // namespace
}  // namespace zizezuderar
