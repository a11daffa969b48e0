#include "TextLM/factory/LLMTypeRegistry.h"

#include "TextLM/dense/DenseArchitectures.h"
#include "ZIZEZUderar/config/ModelFactoryError.h"

namespace textlm {

using zizezuderar::LanguageModelTypeRegistry;

const std::vector<std::string>& LLMTypeRegistry::modelTypes() {
  static const std::vector<std::string> types = {
      "mistral",         "mixtral",          "llama",         "phi",
      "phi3",            "phimoe",           "gemma",         "gemma2",
      "gemma3",          "gemma3_text",      "gemma3n",       "gemma4",
      "gemma4_unified",  "gemma4_text",      "qwen2",         "qwen3",
      "qwen3_moe",       "qwen3_next",       "qwen3_5",       "qwen3_5_moe",
      "qwen3_5_text",    "qwen3_8",          "qwen3_8_moe",   "qwen3_8_text",
      "prism_hadamard_qwen35",               "nanbeige",      "minicpm",
      "starcoder2",      "cohere",           "openelm",       "internlm2",
      "deepseek_v2",     "deepseek_v3",      "granite",       "helium",
      "granitemoehybrid", "mimo",            "mimo_v2_flash", "minimax",
      "glm4",            "glm4_moe",         "glm4_moe_lite", "acereason",
      "falcon_h1",       "bitnet",           "smollm3",       "ernie4_5",
      "lfm2",            "lfm3",             "baichuan_m1",   "exaone4",
      "gpt_oss",         "lille-130m",       "olmoe",         "olmo2",
      "olmo3",           "mellum",           "bailing_moe",   "lfm2_moe",
      "nanochat",        "nemotron_h",       "nemotron_h_puzzle", "afmoe",
      "jamba",           "mamba2",           "mamba3",        "inkling2_loop",
      "mistral3",        "apertus",          "hunyuan_v1_dense", "nemotron_labs_diffusion",
  };
  return types;
}

std::map<std::string, LLMTypeRegistry::Creator> LLMTypeRegistry::creators() {
  const std::map<std::string, dense::DenseModelCreator> built = dense::denseArchitectures();
  std::map<std::string, Creator> creators;
  for (const std::string& type : modelTypes()) {
    if (const auto found = built.find(type); found != built.end()) {
      creators[type] = found->second;
      continue;
    }
    creators[type] = [type](std::string_view) -> std::shared_ptr<zizezuderar::LanguageModel> {
      throw zizezuderar::ModelFactoryError::unsupportedModelType(type);
    };
  }
  return creators;
}

LanguageModelTypeRegistry& LLMTypeRegistry::shared() {
  static LanguageModelTypeRegistry registry(creators());
  return registry;
}

}  // namespace textlm
