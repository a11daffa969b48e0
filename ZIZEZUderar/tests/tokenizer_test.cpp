// The tokenizer interface's defaults and the streaming detokenizer, over a
// small tokenizer whose tokens are raw byte strings.
#include "ZIZEZUderar/Tokenizer.h"

#include <gtest/gtest.h>

namespace zizezuderar {
namespace {

// Tokens are byte strings; decoding joins them and spells an unfinished
// UTF-8 tail as U+FFFD. With `capitalizeLong`, a text longer than three bytes
// comes back with its first letter upper-cased (a decoder that rewrites
// text already shown).
class ByteTokenizer final : public Tokenizer {
 public:
  explicit ByteTokenizer(std::vector<std::string> vocabulary, bool capitalizeLong = false)
      : vocabulary_(std::move(vocabulary)), capitalizeLong_(capitalizeLong) {}

  using Tokenizer::applyChatTemplate;
  using Tokenizer::decode;
  using Tokenizer::encode;

  std::vector<TokenId> encode(std::string_view text, bool) const override {
    // Greedy longest match, enough for these tests.
    std::vector<TokenId> ids;
    std::size_t at = 0;
    while (at < text.size()) {
      std::optional<TokenId> best;
      std::size_t bestLength = 0;
      for (std::size_t id = 0; id < vocabulary_.size(); ++id) {
        const auto& token = vocabulary_[id];
        if (!token.empty() && token.size() > bestLength && text.substr(at, token.size()) == token) {
          best = static_cast<TokenId>(id);
          bestLength = token.size();
        }
      }
      if (!best) return {0};
      ids.push_back(*best);
      at += bestLength;
    }
    return ids;
  }
  std::string decode(std::span<const TokenId> ids, bool) const override {
    std::string text;
    for (TokenId id : ids) text += vocabulary_.at(static_cast<std::size_t>(id));
    // Cut an unfinished last character.
    std::size_t start = text.size();
    while (start > 0 && (static_cast<unsigned char>(text[start - 1]) & 0xC0) == 0x80) --start;
    if (start > 0) {
      const auto lead = static_cast<unsigned char>(text[start - 1]);
      const std::size_t needed = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
      if (text.size() - (start - 1) < needed) text = text.substr(0, start - 1) + "\xEF\xBF\xBD";
    }
    if (capitalizeLong_ && text.size() > 3 && text[0] >= 'a' && text[0] <= 'z') text[0] = static_cast<char>(text[0] - 32);
    return text;
  }
  std::optional<TokenId> convertTokenToId(std::string_view token) const override {
    for (std::size_t id = 0; id < vocabulary_.size(); ++id) {
      if (vocabulary_[id] == token) return static_cast<TokenId>(id);
    }
    return std::nullopt;
  }
  std::optional<std::string> convertIdToToken(TokenId id) const override {
    if (id < 0 || static_cast<std::size_t>(id) >= vocabulary_.size()) return std::nullopt;
    return vocabulary_[static_cast<std::size_t>(id)];
  }
  std::optional<std::string> bosToken() const override { return std::nullopt; }
  std::optional<std::string> eosToken() const override { return eos_; }
  std::optional<std::string> unknownToken() const override { return "<unk>"; }
  std::vector<TokenId> applyChatTemplate(const std::vector<TemplateValue>&, const std::optional<std::vector<TemplateValue>>&,
                                         const std::optional<TemplateValue>&) const override {
    throw TokenizerError(TokenizerError::Kind::missingChatTemplate);
  }

  std::optional<std::string> eos_;

 private:
  std::vector<std::string> vocabulary_;
  bool capitalizeLong_;
};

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
