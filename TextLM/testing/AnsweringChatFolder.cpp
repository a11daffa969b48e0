#include "TextLM/testing/AnsweringChatFolder.h"

#include <fstream>
#include <vector>

#include <nlohmann/json.hpp>

#include "TextLM/testing/DenseCheckpoint.h"
#include "array/Ops.h"
#include "tokenizers/detail/ByteLevel.h"

namespace textlm::testing {
namespace {

constexpr std::int64_t kHidden = 16;
constexpr std::int64_t kIntermediate = 32;
// The 256 byte tokens come first, then the added tokens.
constexpr std::int64_t kSystem = 256, kUser = 257, kAssistant = 258, kEnd = 259, kAnswer = 260;
constexpr std::int64_t kVocabulary = 261;

nd::Array matrix(std::int64_t rows, std::int64_t columns, const std::vector<std::pair<std::int64_t, std::int64_t>>& ones,
                 float value) {
  std::vector<float> values(static_cast<std::size_t>(rows * columns), 0.0f);
  for (const auto& [row, column] : ones) values[static_cast<std::size_t>(row * columns + column)] = value;
  return nd::fromVector(values, {rows, columns});
}

nlohmann::json tokenizerDescription(const std::string& answer) {
  nlohmann::json vocab = nlohmann::json::object();
  const auto& alphabet = tokenizers::detail::byteLevelAlphabet();
  for (std::size_t byte = 0; byte < alphabet.size(); ++byte) vocab[alphabet[byte]] = byte;
  const auto added = [](std::int64_t id, const std::string& content, bool special) {
    return nlohmann::json{{"id", id}, {"content", content}, {"special", special}, {"normalized", false}};
  };
  return {{"added_tokens",
           {added(kSystem, "<|system|>", true), added(kUser, "<|user|>", true),
            added(kAssistant, "<|assistant|>", true), added(kEnd, "<|end|>", true), added(kAnswer, answer, false)}},
          {"pre_tokenizer", {{"type", "ByteLevel"}, {"add_prefix_space", false}, {"use_regex", true}}},
          {"decoder", {{"type", "ByteLevel"}}},
          {"model", {{"type", "BPE"}, {"vocab", vocab}, {"merges", nlohmann::json::array()}}}};
}

}  // namespace

void writeAnsweringChatFolder(const std::filesystem::path& folder, const std::string& answer) {
  const nlohmann::json configuration = {
      {"model_type", "llama"},   {"hidden_size", kHidden},       {"num_hidden_layers", 1},
      {"intermediate_size", kIntermediate}, {"num_attention_heads", 2}, {"num_key_value_heads", 2},
      {"rms_norm_eps", 1e-5},    {"vocab_size", kVocabulary},    {"tie_word_embeddings", false}};
  // Every token embeds along axis 0, "<|assistant|>" along 1 and the answer
  // along 2; the block adds nothing (zero output projections), so the head
  // reads the last token alone.
  std::vector<std::pair<std::int64_t, std::int64_t>> embedding;
  for (std::int64_t token = 0; token < kVocabulary; ++token) {
    embedding.emplace_back(token, token == kAssistant ? 1 : token == kAnswer ? 2 : 0);
  }
  const std::map<std::string, nd::Array> overrides = {
      {"model.embed_tokens.weight", matrix(kVocabulary, kHidden, embedding, 1.0f)},
      {"lm_head.weight", matrix(kVocabulary, kHidden, {{kAnswer, 1}, {kEnd, 0}, {kEnd, 2}}, 10.0f)},
      {"model.layers.0.self_attn.o_proj.weight", nd::zeros({kHidden, kHidden})},
      {"model.layers.0.mlp.down_proj.weight", nd::zeros({kHidden, kIntermediate})},
      {"model.norm.weight", nd::ones({kHidden})}};
  writeDenseCheckpoint(folder, configuration, 7, overrides);
  std::ofstream(folder / "tokenizer.json") << tokenizerDescription(answer).dump();
  const nlohmann::json tokenizerConfiguration = {
      {"tokenizer_class", "PreTrainedTokenizerFast"},
      {"eos_token", "<|end|>"},
      {"chat_template",
       "{% for message in messages %}<|{{ message['role'] }}|>{{ message['content'] }}<|end|>{% endfor %}"
       "<|assistant|>"}};
  std::ofstream(folder / "tokenizer_config.json") << tokenizerConfiguration.dump();
}

}  // namespace textlm::testing
