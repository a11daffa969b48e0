// The tokenizer configurations the library ships for model folders that lack
// tokenizer_config.json, by config.json's "model_type".
#include "tokenizers/PretrainedTokenizer.h"

#include <string_view>
#include <unordered_set>
#include <utility>

namespace tokenizers {
namespace {

struct Fallback {
  std::string_view modelType;
  std::string_view configuration;
};

constexpr Fallback fallbacks[] = {
    {"bert", R"({"tokenizer_class": "BertTokenizer", "unk_token": "[UNK]", "pad_token": "[PAD]", "cls_token": "[CLS]", "sep_token": "[SEP]", "mask_token": "[MASK]"})"},
    {"distilbert", R"({"tokenizer_class": "DistilBertTokenizer", "unk_token": "[UNK]", "pad_token": "[PAD]", "cls_token": "[CLS]", "sep_token": "[SEP]", "mask_token": "[MASK]"})"},
    {"roberta", R"({"tokenizer_class": "RobertaTokenizer", "bos_token": "<s>", "eos_token": "</s>", "unk_token": "<unk>", "pad_token": "<pad>"})"},
    {"xlm-roberta", R"({"tokenizer_class": "XLMRobertaTokenizer", "bos_token": "<s>", "eos_token": "</s>", "unk_token": "<unk>", "pad_token": "<pad>"})"},
    {"gpt2", R"({"tokenizer_class": "GPT2Tokenizer", "bos_token": "<|endoftext|>", "eos_token": "<|endoftext|>", "unk_token": "<|endoftext|>"})"},
    {"llama", R"({"tokenizer_class": "LlamaTokenizer", "bos_token": "<s>", "eos_token": "</s>", "unk_token": "<unk>"})"},
    {"mistral", R"({"tokenizer_class": "LlamaTokenizer", "bos_token": "<s>", "eos_token": "</s>", "unk_token": "<unk>"})"},
    {"gemma", R"({"tokenizer_class": "GemmaTokenizer", "bos_token": "<bos>", "eos_token": "<eos>", "unk_token": "<unk>", "pad_token": "<pad>"})"},
    {"gemma2", R"({"tokenizer_class": "GemmaTokenizer", "bos_token": "<bos>", "eos_token": "<eos>", "unk_token": "<unk>", "pad_token": "<pad>"})"},
    {"gemma3", R"({"tokenizer_class": "GemmaTokenizer", "bos_token": "<bos>", "eos_token": "<end_of_turn>", "unk_token": "<unk>", "pad_token": "<pad>"})"},
    {"gemma3_text", R"({"tokenizer_class": "GemmaTokenizer", "bos_token": "<bos>", "eos_token": "<end_of_turn>", "unk_token": "<unk>", "pad_token": "<pad>"})"},
    {"qwen2", R"({"tokenizer_class": "Qwen2Tokenizer", "eos_token": "<|endoftext|>", "pad_token": "<|endoftext|>"})"},
    {"qwen2_vl", R"({"tokenizer_class": "Qwen2Tokenizer", "eos_token": "<|im_end|>", "pad_token": "<|endoftext|>"})"},
    {"qwen2_5_vl", R"({"tokenizer_class": "Qwen2Tokenizer", "eos_token": "<|im_end|>", "pad_token": "<|endoftext|>"})"},
    {"qwen3", R"({"tokenizer_class": "Qwen2Tokenizer", "eos_token": "<|im_end|>", "pad_token": "<|endoftext|>"})"},
    {"qwen3_moe", R"({"tokenizer_class": "Qwen2Tokenizer", "eos_token": "<|im_end|>", "pad_token": "<|endoftext|>"})"},
    {"phi3", R"({"tokenizer_class": "LlamaTokenizer", "bos_token": "<s>", "eos_token": "<|endoftext|>", "unk_token": "<unk>"})"},
    {"t5", R"({"tokenizer_class": "T5Tokenizer", "eos_token": "</s>", "unk_token": "<unk>", "pad_token": "<pad>"})"},
};

}  // namespace

std::optional<nlohmann::json> fallbackTokenizerConfiguration(const std::string& modelType) {
  for (const auto& fallback : fallbacks) {
    if (fallback.modelType == modelType) return nlohmann::json::parse(fallback.configuration);
  }
  return std::nullopt;
}

bool isKnownTokenizerClass(const std::string& tokenizerClass) {
  static const std::unordered_set<std::string_view> known = {
      "PreTrainedTokenizer", "TokenizersBackend", "BertTokenizer", "DistilBertTokenizer", "ElectraTokenizer",
      "MPNetTokenizer", "RobertaTokenizer", "XLMRobertaTokenizer", "BartTokenizer", "GPT2Tokenizer",
      "GPTNeoXTokenizer", "CodeGenTokenizer", "BloomTokenizer", "FalconTokenizer", "LlamaTokenizer",
      "CodeLlamaTokenizer", "GemmaTokenizer", "CohereTokenizer", "Qwen2Tokenizer", "T5Tokenizer",
      "WhisperTokenizer", "NllbTokenizer", "SplinterTokenizer"};
  return known.contains(tokenizerClass);
}

}  // namespace tokenizers
