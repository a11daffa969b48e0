// The three real tokenizer folders, loaded through HubTokenizerLoader and
// used only through the Tokenizer interface, against the reference
// implementation and the reference template engine.
#include "embedder/HubTokenizerLoader.h"

#include "tokenizers/testing/Corpus.h"
#include "tokenizers/testing/ReferenceRunner.h"

#include <gtest/gtest.h>

#include <fstream>

namespace embedder {
namespace {

namespace testing = tokenizers::testing;
using zizezuderar::TemplateValue;
using zizezuderar::TokenId;

class RealFolder : public ::testing::TestWithParam<std::string> {};

TEST_P(RealFolder, AgreesWithTheReferenceOnTheCorpus) {
  const auto folder = testing::realTokenizerFolder(GetParam());
  const auto texts = testing::corpus();
  nlohmann::ordered_json request{{"tokenizer", (folder / "tokenizer.json").string()}};
  for (const auto& text : texts) request["texts"].push_back(testing::hex(text));
  const auto answer = testing::runReference("tokenize.js", request);
  ASSERT_EQ(answer["encodings"].size(), texts.size());

  const auto tokenizer = HubTokenizerLoader().load(folder);
  for (std::size_t i = 0; i < texts.size(); ++i) {
    SCOPED_TRACE(texts[i]);
    const auto& expected = answer["encodings"][i];
    const auto ids = tokenizer->encode(texts[i], true);
    EXPECT_EQ(ids, expected["ids"].get<std::vector<TokenId>>());
    EXPECT_EQ(tokenizer->encode(texts[i], false), expected["idsPlain"].get<std::vector<TokenId>>());
    EXPECT_EQ(tokenizer->decode(ids, false), expected["decoded"].get<std::string>());
    EXPECT_EQ(tokenizer->decode(ids, true), expected["decodedSkipping"].get<std::string>());
  }
}

// The prompt ids of a chat are the reference's rendering of the folder's
// template, encoded by the reference without added special tokens.
TEST_P(RealFolder, ChatPromptsMatchTheReference) {
  const auto folder = testing::realTokenizerFolder(GetParam());
  std::ifstream in(folder / "tokenizer_config.json");
  const auto settings = nlohmann::json::parse(in);
  const std::string source = settings.at("chat_template").get<std::string>();

  std::vector<nlohmann::ordered_json> contexts;
  nlohmann::ordered_json renderRequest{{"cases", nlohmann::ordered_json::array()}};
  for (auto conversation : testing::conversations()) {
    // The loader's tokenizer always asks for the generation prompt.
    if (conversation.contains("add_generation_prompt")) continue;
    nlohmann::ordered_json context{{"messages", conversation["messages"]}};
    if (conversation.contains("tools")) context["tools"] = conversation["tools"];
    context["add_generation_prompt"] = true;
    for (const char* special : {"bos_token", "eos_token", "unk_token", "pad_token"}) {
      if (settings.contains(special) && settings[special].is_string()) context[special] = settings[special];
    }
    for (const auto& [key, value] : conversation.items()) {
      if (key != "messages" && key != "tools") context[key] = value;
    }
    contexts.push_back(conversation);
    renderRequest["cases"].push_back({{"template", source}, {"context", context}});
  }
  const auto renderings = testing::runReference("render.js", renderRequest)["renderings"];

  nlohmann::ordered_json encodeRequest{{"tokenizer", (folder / "tokenizer.json").string()}};
  for (const auto& rendering : renderings) {
    encodeRequest["texts"].push_back(testing::hex(rendering.value("text", std::string())));
  }
  const auto encodings = testing::runReference("tokenize.js", encodeRequest)["encodings"];

  const auto tokenizer = HubTokenizerLoader().load(folder);
  for (std::size_t i = 0; i < contexts.size(); ++i) {
    const auto& conversation = contexts[i];
    SCOPED_TRACE(conversation.dump());
    std::vector<TemplateValue> messages(conversation["messages"].begin(), conversation["messages"].end());
    std::optional<std::vector<TemplateValue>> tools;
    if (conversation.contains("tools")) tools.emplace(conversation["tools"].begin(), conversation["tools"].end());
    std::optional<TemplateValue> extra;
    for (const auto& [key, value] : conversation.items()) {
      if (key != "messages" && key != "tools") {
        if (!extra) extra = TemplateValue::object();
        (*extra)[key] = value;
      }
    }
    if (renderings[i].contains("error")) {
      EXPECT_ANY_THROW(tokenizer->applyChatTemplate(messages, tools, extra));
      continue;
    }
    EXPECT_EQ(tokenizer->applyChatTemplate(messages, tools, extra), encodings[i]["idsPlain"].get<std::vector<TokenId>>());
  }
}

INSTANTIATE_TEST_SUITE_P(Families, RealFolder, ::testing::Values("qwen3", "llama3", "gemma3"));

}  // namespace
}  // namespace embedder
