// The input processor of text models: prompts through the chat template
// with the input's tools and context, and the plain-text fallback of a
// tokenizer without a template.
#include "TextLM/factory/LLMUserInputProcessor.h"

#include <gtest/gtest.h>

#include "TextLM/testing/TextModelFolders.h"
#include "ZIZEZUderar/testing/ByteTokenizer.h"

namespace textlm {
namespace {

using namespace zizezuderar;

constexpr const char* kNotice =
    "No chat template was included or provided, so converting messages to simple text format. This is not optimal "
    "for model performance, so applications should provide a chat template if none is included with the model.\n";

// Letters as tokens, with a chat template that records what it was given
// and answers the letters of every message's role; or a template that fails.
class TemplateTokenizer final : public Tokenizer {
 public:
  explicit TemplateTokenizer(bool failing = false) : failing_(failing) {}
  using Tokenizer::applyChatTemplate;
  using Tokenizer::decode;
  using Tokenizer::encode;
  std::vector<TokenId> encode(std::string_view text, bool special) const override {
    return letters_.encode(text, special);
  }
  std::string decode(std::span<const TokenId> ids, bool skip) const override { return letters_.decode(ids, skip); }
  std::optional<TokenId> convertTokenToId(std::string_view token) const override {
    return letters_.convertTokenToId(token);
  }
  std::optional<std::string> convertIdToToken(TokenId id) const override { return letters_.convertIdToToken(id); }
  std::optional<std::string> bosToken() const override { return std::nullopt; }
  std::optional<std::string> eosToken() const override { return std::nullopt; }
  std::optional<std::string> unknownToken() const override { return std::nullopt; }
  std::vector<TokenId> applyChatTemplate(const std::vector<TemplateValue>& messages,
                                         const std::optional<std::vector<TemplateValue>>& tools,
                                         const std::optional<TemplateValue>& context) const override {
    if (failing_) throw std::runtime_error("template does not render");
    seenMessages = messages;
    seenTools = tools;
    seenContext = context;
    std::vector<TokenId> ids;
    for (const auto& message : messages) {
      for (TokenId id : encode(message.value("role", std::string()), false)) ids.push_back(id);
    }
    return ids;
  }
  mutable std::vector<TemplateValue> seenMessages;
  mutable std::optional<std::vector<TemplateValue>> seenTools;
  mutable std::optional<TemplateValue> seenContext;

 private:
  zizezuderar::testing::ByteTokenizer letters_{testing::letterVocabulary()};
  bool failing_;
};

LLMUserInputProcessor processorFor(std::shared_ptr<const Tokenizer> tokenizer) {
  return LLMUserInputProcessor(std::move(tokenizer), ModelConfiguration::directory("/m/org/model"),
                               std::make_shared<MessageGenerator>());
}

std::vector<std::int64_t> ids(const LMInput& input) {
  EXPECT_EQ(input.text.tokens.ndim(), 1);
  return input.text.tokens.toVector<std::int64_t>();
}

TEST(LLMUserInputProcessorTest, RendersMessagesThroughTheChatTemplate) {
  auto tokenizer = std::make_shared<TemplateTokenizer>();
  const std::vector<MessageDictionary> messages = {{{"role", "system"}, {"content", "be brief"}},
                                                   {{"role", "user"}, {"content", {{{"type", "text"}}}}}};
  UserInput input{UserInput::Prompt(messages)};
  input.tools = std::vector<MessageDictionary>{{{"name", "lookup"}}};
  input.additionalContext = MessageDictionary{{"enable_thinking", false}};
  ::testing::internal::CaptureStdout();
  const LMInput prepared = processorFor(tokenizer).prepare(input);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(ids(prepared), tokenizer->encode("systemuser", false));
  EXPECT_FALSE(prepared.text.mask.has_value());
  EXPECT_FALSE(prepared.image.has_value());
  EXPECT_FALSE(prepared.audio.has_value());
  ASSERT_EQ(tokenizer->seenMessages.size(), 2u);
  EXPECT_EQ(nlohmann::json(tokenizer->seenMessages[1]), messages[1]);
  ASSERT_TRUE(tokenizer->seenTools.has_value());
  EXPECT_EQ(nlohmann::json((*tokenizer->seenTools)[0]), (*input.tools)[0]);
  EXPECT_EQ(nlohmann::json(*tokenizer->seenContext), *input.additionalContext);

  // Without tools or context the template gets none.
  processorFor(tokenizer).prepare(UserInput(std::string("hi")));
  EXPECT_FALSE(tokenizer->seenTools.has_value());
  EXPECT_FALSE(tokenizer->seenContext.has_value());
  EXPECT_EQ(nlohmann::json(tokenizer->seenMessages[0]), (MessageDictionary{{"role", "user"}, {"content", "hi"}}));
}

TEST(LLMUserInputProcessorTest, FallsBackToPlainTextWithoutAChatTemplate) {
  std::vector<std::string> vocabulary = testing::letterVocabulary();
  vocabulary.push_back("\n");
  auto letters = std::make_shared<zizezuderar::testing::ByteTokenizer>(vocabulary);
  struct Case {
    const char* what;
    std::vector<MessageDictionary> messages;
    std::string text;
  };
  const std::vector<Case> cases = {
      {"string contents joined",
       {{{"role", "system"}, {"content", "ab"}}, {{"role", "user"}, {"content", "cd"}}},
       "ab\n\ncd"},
      {"other contents left out",
       {{{"role", "user"}, {"content", {{{"type", "image"}}}}}, {}, {{"role", "user"}, {"content", "ef"}}},
       "ef"},
      {"no string content", {{{"role", "user"}, {"content", 3}}}, ""},
  };
  for (const Case& c : cases) {
    ::testing::internal::CaptureStdout();
    const LMInput prepared = processorFor(letters).prepare(UserInput(UserInput::Prompt(c.messages)));
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), kNotice) << c.what;
    EXPECT_EQ(letters->decode(ids(prepared)), c.text) << c.what;
  }
}

TEST(LLMUserInputProcessorTest, PassesOtherTemplateFailuresOn) {
  ::testing::internal::CaptureStdout();
  EXPECT_THROW(processorFor(std::make_shared<TemplateTokenizer>(true)).prepare(UserInput(std::string("hi"))),
               std::runtime_error);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
}

}  // namespace
}  // namespace textlm
