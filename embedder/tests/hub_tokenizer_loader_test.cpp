// Loading model folders through HubTokenizerLoader and using them through the
// language-model layer's Tokenizer interface.
#include "embedder/HubDownloader.h"
#include "embedder/HubTokenizerLoader.h"
#include "embedder/TokenizerAdapter.h"

#include "tokenizers/Error.h"
#include "tokenizers/detail/ByteLevel.h"
#include "Kyr/testing/TemporaryDirectory.h"
#include "tokenizers/testing/ReferenceRunner.h"

#include <gtest/gtest.h>

namespace embedder {
namespace {

namespace fs = std::filesystem;
using kyr::testing::TemporaryDirectory;
using kyr::testing::writeFile;
using zizezuderar::TemplateValue;
using zizezuderar::TokenId;

// A byte-level tokenizer: the 256 byte characters (ids 0-255), "hi" (256),
// one merge, and two added tokens.
std::string smallTokenizer() {
  nlohmann::json vocab = nlohmann::json::object();
  const auto& alphabet = tokenizers::detail::byteLevelAlphabet();
  for (std::size_t byte = 0; byte < alphabet.size(); ++byte) vocab[alphabet[byte]] = byte;
  vocab["hi"] = 256;
  const nlohmann::json description = {
      {"added_tokens",
       {{{"id", 257}, {"content", "<s>"}, {"special", true}, {"normalized", false}},
        {{"id", 258}, {"content", "</s>"}, {"special", true}, {"normalized", false}}}},
      {"pre_tokenizer", {{"type", "ByteLevel"}, {"add_prefix_space", false}, {"use_regex", true}}},
      {"decoder", {{"type", "ByteLevel"}}},
      {"model", {{"type", "BPE"}, {"vocab", vocab}, {"merges", {"h i"}}}}};
  return description.dump();
}

fs::path smallFolder(const TemporaryDirectory& folder, const std::string& tokenizerConfig) {
  writeFile(folder.path() / "tokenizer.json", smallTokenizer());
  if (!tokenizerConfig.empty()) writeFile(folder.path() / "tokenizer_config.json", tokenizerConfig);
  return folder.path();
}

TEST(HubTokenizerLoader, LoadsARealFolderAndForwardsEveryOperation) {
  const auto folder = tokenizers::testing::realTokenizerFolder("qwen3");
  const auto tokenizer = HubTokenizerLoader().load(folder);
  const auto library = tokenizers::PretrainedTokenizer::fromFolder(folder);

  const std::string text = "Hello <|im_start|>wörld 😀";
  const auto ids = tokenizer->encode(text, true);
  EXPECT_EQ(ids, library->encode(text, true));
  EXPECT_EQ(tokenizer->encode(text), ids);
  EXPECT_EQ(tokenizer->decode(ids, false), library->decode(ids, false));
  EXPECT_EQ(tokenizer->decode(ids, true), library->decode(ids, true));
  EXPECT_NE(tokenizer->decode(ids, false), tokenizer->decode(ids, true));
  EXPECT_EQ(tokenizer->convertTokenToId("<|im_end|>"), 151645);
  EXPECT_EQ(tokenizer->convertIdToToken(151645), "<|im_end|>");
  EXPECT_EQ(tokenizer->convertIdToToken(999999999), std::nullopt);
  EXPECT_EQ(tokenizer->bosToken(), std::nullopt);
  EXPECT_EQ(tokenizer->eosToken(), "<|im_end|>");
  EXPECT_EQ(tokenizer->eosTokenId(), 151645);

  const std::vector<TemplateValue> messages = {TemplateValue{{"role", "user"}, {"content", "Hi"}}};
  const auto prompt = tokenizer->applyChatTemplate(messages);
  EXPECT_EQ(tokenizer->decode(prompt, false), "<|im_start|>user\nHi<|im_end|>\n<|im_start|>assistant\n");
  const auto withoutThinking =
      tokenizer->applyChatTemplate(messages, std::nullopt, TemplateValue{{"enable_thinking", false}});
  EXPECT_EQ(tokenizer->decode(withoutThinking, false),
            "<|im_start|>user\nHi<|im_end|>\n<|im_start|>assistant\n<think>\n\n</think>\n\n");
}

TEST(HubTokenizerLoader, EveryLoadReadsTheFolderAgain) {
  TemporaryDirectory folder;
  smallFolder(folder, R"({"tokenizer_class": "GPT2Tokenizer", "eos_token": "</s>"})");
  HubTokenizerLoader loader;
  const auto first = loader.load(folder.path());
  const auto second = loader.load(folder.path());
  EXPECT_NE(first.get(), second.get());
  EXPECT_NE(std::dynamic_pointer_cast<TokenizerAdapter>(first)->wrapped(),
            std::dynamic_pointer_cast<TokenizerAdapter>(second)->wrapped());
  // Copies of an adapter share the one tokenizer.
  const TokenizerAdapter copy = *std::dynamic_pointer_cast<TokenizerAdapter>(first);
  EXPECT_EQ(copy.wrapped(), std::dynamic_pointer_cast<TokenizerAdapter>(first)->wrapped());

  EXPECT_EQ(first->encode("hi hi", true), (std::vector<TokenId>{256, 32, 256}));  // "hi", " ", "hi"
  EXPECT_EQ(first->decode(std::vector<TokenId>{257, 256, 258}, true), "hi");
  EXPECT_EQ(first->decode(std::vector<TokenId>{257, 256, 258}, false), "<s>hi</s>");

  auto detokenizer = first->makeStreamingDetokenizer();
  detokenizer->append(256);
  EXPECT_EQ(detokenizer->next(), "hi");
  auto fresh = first->makeStreamingDetokenizer();
  EXPECT_EQ(fresh->finish(), std::nullopt);
}

TEST(HubTokenizerLoader, HandsTheProcessWideHubClientToTheLibrary) {
  TemporaryDirectory folder;
  smallFolder(folder, R"({"tokenizer_class": "GPT2Tokenizer"})");
  const auto tokenizer = std::dynamic_pointer_cast<TokenizerAdapter>(HubTokenizerLoader().load(folder.path()));
  ASSERT_TRUE(tokenizer);
  EXPECT_EQ(tokenizer->wrapped()->hub(), &HubDownloader::defaultHub());
  EXPECT_EQ(tokenizers::PretrainedTokenizer::fromFolder(folder.path())->hub(), nullptr);
}

TEST(HubTokenizerLoader, ChatTemplateFilesOverrideTheConfiguration) {
  const std::string config =
      R"({"tokenizer_class": "GPT2TokenizerFast", "bos_token": {"content": "<s>", "lstrip": false}, "eos_token": "</s>",
          "chat_template": "config:{{ messages[0].content }}"})";
  const std::vector<TemplateValue> messages = {TemplateValue{{"role", "user"}, {"content", "hi"}}};
  {
    TemporaryDirectory folder;
    smallFolder(folder, config);
    const auto tokenizer = HubTokenizerLoader().load(folder.path());
    EXPECT_EQ(tokenizer->bosToken(), "<s>");
    EXPECT_EQ(tokenizer->decode(tokenizer->applyChatTemplate(messages), false), "config:hi");
  }
  {
    TemporaryDirectory folder;
    smallFolder(folder, config);
    writeFile(folder.path() / "chat_template.json", R"({"chat_template": "json:{{ bos_token }}{{ messages[0].content }}"})");
    const auto tokenizer = HubTokenizerLoader().load(folder.path());
    EXPECT_EQ(tokenizer->decode(tokenizer->applyChatTemplate(messages), false), "json:<s>hi");
    writeFile(folder.path() / "chat_template.jinja", "jinja:{{ messages[0].content }}{{ eos_token }}");
    const auto reloaded = HubTokenizerLoader().load(folder.path());
    EXPECT_EQ(reloaded->decode(reloaded->applyChatTemplate(messages), false), "jinja:hi</s>");
  }
  {
    TemporaryDirectory folder;
    smallFolder(folder, R"({"tokenizer_class": "GPT2Tokenizer", "chat_template": [
        {"name": "default", "template": "plain"}, {"name": "tool_use", "template": "tools:{{ tools | length }}"}]})");
    const auto tokenizer = HubTokenizerLoader().load(folder.path());
    EXPECT_EQ(tokenizer->decode(tokenizer->applyChatTemplate(messages), false), "plain");
    EXPECT_EQ(tokenizer->decode(tokenizer->applyChatTemplate(messages, std::vector<TemplateValue>{TemplateValue::object()}), false),
              "tools:1");
  }
}

TEST(HubTokenizerLoader, FallsBackToTheModelTypeConfiguration) {
  TemporaryDirectory folder;
  smallFolder(folder, "");
  writeFile(folder.path() / "config.json", R"({"model_type": "llama"})");
  const auto tokenizer = HubTokenizerLoader().load(folder.path());
  EXPECT_EQ(tokenizer->bosToken(), "<s>");
  EXPECT_EQ(tokenizer->eosToken(), "</s>");
  EXPECT_THROW(tokenizer->applyChatTemplate(std::vector<TemplateValue>{}), tokenizers::TokenizerError);
}

TEST(HubTokenizerLoader, RefusesFoldersItCannotServe) {
  struct Case {
    const char* name;
    const char* tokenizerConfig;
    const char* modelConfig;
    bool writeTokenizer;
    const char* message;
  };
  const Case cases[] = {
      {"unknown class", R"({"tokenizer_class": "MadeUpTokenizer"})", nullptr, true, "Unsupported tokenizer class `MadeUpTokenizer`."},
      {"no configuration", nullptr, R"({"model_type": "no-such-type"})", true, "Missing tokenizer configuration"},
      {"no tokenizer class", R"({"eos_token": "</s>"})", R"({"model_type": "no-such-type"})", true, "names no tokenizer class"},
      {"invalid JSON", R"({"tokenizer_class": )", nullptr, true, "is not valid JSON"},
      {"no tokenizer.json", R"({"tokenizer_class": "GPT2Tokenizer"})", nullptr, false, "Missing"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TemporaryDirectory folder;
    if (c.writeTokenizer) writeFile(folder.path() / "tokenizer.json", smallTokenizer());
    if (c.tokenizerConfig) writeFile(folder.path() / "tokenizer_config.json", c.tokenizerConfig);
    if (c.modelConfig) writeFile(folder.path() / "config.json", c.modelConfig);
    try {
      HubTokenizerLoader().load(folder.path());
      ADD_FAILURE() << "loaded";
    } catch (const tokenizers::TokenizerError& error) {
      EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos) << error.what();
    }
  }
}

}  // namespace
}  // namespace embedder
