#include "ZIZEZUderar/testing/ScriptedChatModel.h"

#include <algorithm>

#include "ZIZEZUderar/cache/KVCacheSimple.h"
#include "ZIZEZUderar/testing/ByteTokenizer.h"
#include "array/Ops.h"

namespace zizezuderar::testing {
namespace {

TokenId idOf(const std::string& word) {
  const auto vocabulary = chatVocabulary();
  const auto found = std::find(vocabulary.begin(), vocabulary.end(), word);
  if (found == vocabulary.end()) throw std::invalid_argument("not a fixture word: " + word);
  return static_cast<TokenId>(found - vocabulary.begin());
}

std::shared_ptr<ByteTokenizer> chatTokenizer() {
  auto tokenizer = std::make_shared<ByteTokenizer>(chatVocabulary());
  tokenizer->eos_ = "<e>";
  return tokenizer;
}

class ChatTemplateProcessor final : public UserInputProcessor {
 public:
  explicit ChatTemplateProcessor(std::shared_ptr<const Tokenizer> tokenizer) : tokenizer_(std::move(tokenizer)) {}

  LMInput prepare(const UserInput& input) const override {
    const auto* messages = std::get_if<std::vector<MessageDictionary>>(&input.prompt());
    if (!messages) throw std::invalid_argument("the chat fixture renders message dictionaries only");
    std::string text;
    for (const MessageDictionary& message : *messages) {
      const std::string role = message.at("role").get<std::string>();
      text += role == "system" ? "<s>" : role == "user" ? "<u>" : role == "assistant" ? "<a>" : "<t>";
      text += message.at("content").get<std::string>();
      if (message.contains("tool_calls")) {
        for (const auto& call : message.at("tool_calls")) {
          const MessageDictionary function = {{"name", call.at("function").at("name")},
                                              {"arguments", call.at("function").at("arguments")}};
          text += "<tool_call>" + function.dump() + "</tool_call>";
        }
      }
      text += "<e>";
    }
    text += "<a>";
    const std::vector<TokenId> ids = tokenizer_->encode(text, false);
    return LMInput(LMInput::Text(nd::fromVector(ids, {static_cast<std::int64_t>(ids.size())})));
  }

 private:
  std::shared_ptr<const Tokenizer> tokenizer_;
};

}  // namespace

std::vector<std::string> chatVocabulary() {
  return {"<e>",   "<s>",   "<u>",  "<a>",   "<t>",   "<unk>",       "hi",           "hello",
          "again", "bye",   "ok",   "clock", "noon",  "loop",        "be brief",     " ",
          "<tool_call>",    "</tool_call>", R"({"arguments":{},"name":"clock"})",      "steer", "long",
          "\n",   "bad"};
}

ScriptedChatModel::ScriptedChatModel(const std::vector<Rule>& rules) {
  for (const auto& [pattern, answer] : rules) {
    std::vector<TokenId> ids;
    for (const auto& word : pattern) ids.push_back(idOf(word));
    rules_.emplace_back(std::move(ids), idOf(answer));
  }
}

TokenId ScriptedChatModel::predict(const std::vector<TokenId>& history) const {
  std::size_t best = 0;
  TokenId answer = 0;
  for (const auto& [pattern, next] : rules_) {
    if (pattern.size() > best && pattern.size() <= history.size() &&
        std::equal(pattern.rbegin(), pattern.rend(), history.rbegin())) {
      best = pattern.size();
      answer = next;
    }
  }
  return answer;
}

PrepareResult ScriptedChatModel::prepare(const LMInput& input, KVCacheArray& cache,
                                         const std::optional<LMOutput::State>&, const PrefillParameters&) {
  const nd::Array tokens = input.text.tokens.ndim() == 1 ? input.text.tokens.expandDims(0) : input.text.tokens;
  return LMOutput((*this)(tokens, &cache));
}

nd::Array ScriptedChatModel::operator()(const nd::Array& tokens, KVCacheArray* cache) {
  const std::int64_t count = tokens.dim(-1);
  {
    std::lock_guard guard(callsLock_);
    calls_.push_back(count);
  }
  auto& simple = static_cast<KVCacheSimple&>(*cache->at(0));
  const nd::Array fed = tokens.astype(nd::Dtype::float32).reshape({1, 1, count, 1});
  const auto [keys, values] = simple.update(fed, fed);
  const std::vector<float> stored = keys.toVector<float>();
  std::vector<TokenId> history;
  for (float value : stored) history.push_back(static_cast<TokenId>(value));
  const auto vocabulary = static_cast<std::int64_t>(chatVocabulary().size());
  std::vector<float> logits(static_cast<std::size_t>(count * vocabulary), 0.0f);
  const auto first = static_cast<std::int64_t>(history.size()) - count;
  for (std::int64_t i = 0; i < count; ++i) {
    const std::vector<TokenId> prefix(history.begin(), history.begin() + first + i + 1);
    logits[static_cast<std::size_t>(i * vocabulary + predict(prefix))] = 10.0f;
  }
  return nd::fromVector(logits, {1, count, vocabulary});
}

KVCacheArray ScriptedChatModel::newCache(const GenerateParameters*) { return {std::make_shared<KVCacheSimple>()}; }

std::vector<std::int64_t> ScriptedChatModel::calls() const {
  std::lock_guard guard(callsLock_);
  return calls_;
}

std::shared_ptr<ModelContainer> scriptedChatContainer(std::shared_ptr<ScriptedChatModel> model) {
  auto tokenizer = chatTokenizer();
  ModelContext context{{}, std::move(model), tokenizer, std::make_shared<ChatTemplateProcessor>(tokenizer)};
  return std::make_shared<ModelContainer>(std::move(context));
}

}  // namespace zizezuderar::testing
