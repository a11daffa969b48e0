#include "TextLM/factory/LLMRegistry.h"

#include <memory>
#include <optional>
#include <string>

#include "ZIZEZUderar/generate/GenerationConfigFile.h"
#include "ZIZEZUderar/generate/ReasoningConfig.h"
#include "ZIZEZUderar/toolcalls/ToolCallFormat.h"

namespace textlm {

using zizezuderar::GenerationConfigFile;
using zizezuderar::ModelConfiguration;
using zizezuderar::ReasoningConfig;
using zizezuderar::ToolCallFormat;

namespace {

struct EntryOptions {
  std::optional<std::string> extraEOSToken = std::nullopt;
  std::optional<std::string> modelSubdirectory = std::nullopt;
  bool alwaysOnThinking = false;
  bool lfm25SamplingDefaults = false;
  std::optional<ToolCallFormat> toolCallFormat = std::nullopt;
};

std::shared_ptr<const GenerationConfigFile> lfm25SamplingDefaults() {
  auto file = std::make_shared<GenerationConfigFile>();
  file->temperature = 0.2f;
  file->topK = 80;
  file->repetitionPenalty = 1.05f;
  return file;
}

ModelConfiguration makeEntry(std::string id, std::string defaultPrompt, const EntryOptions& options = {}) {
  ModelConfiguration configuration = ModelConfiguration::hub(std::move(id), "main");
  configuration.defaultPrompt = std::move(defaultPrompt);
  if (options.extraEOSToken) configuration.extraEOSTokens = {*options.extraEOSToken};
  configuration.modelSubdirectory = options.modelSubdirectory;
  if (options.alwaysOnThinking) {
    configuration.reasoningConfig = std::make_shared<ReasoningConfig>(ReasoningConfig::alwaysOnThinking());
  }
  if (options.lfm25SamplingDefaults) configuration.generationConfig = lfm25SamplingDefaults();
  configuration.toolCallFormat = options.toolCallFormat;
  return configuration;
}

}  // namespace

LLMRegistry& LLMRegistry::shared() {
  static LLMRegistry registry(all());
  return registry;
}

std::vector<ModelConfiguration> LLMRegistry::all() {
  return {
      bonsai2_27B_ternary_2bit(),
      codeLlama13b4bit(),
      deepSeekR1_7B_4bit(),
      falconH1R7B(),
      gemma2bQuantized(),
      gemma_2_2b_it_4bit(),
      gemma_2_9b_it_4bit(),
      gemma3_1B_qat_4bit(),
      gemma3n_E4B_it_lm_bf16(),
      gemma3n_E2B_it_lm_bf16(),
      gemma3n_E4B_it_lm_4bit(),
      gemma3n_E2B_it_lm_4bit(),
      gemma4_e4b_it_4bit(),
      gemma4_e2b_it_4bit(),
      translategemma_4b_it_4bit(),
      translategemma_4b_it_8bit(),
      translategemma_12b_it_4bit(),
      translategemma_12b_it_8bit(),
      translategemma_27b_it_4bit(),
      translategemma_27b_it_8bit(),
      hunyuan_mt_7b_4bit(),
      hunyuan_mt_7b_8bit(),
      hy_mt2_7b_4bit(),
      hy_mt2_7b_8bit(),
      granite3_3_2b_4bit(),
      granite_4_0_h_tiny_4bit_dwq(),
      helium_1_2b_4bit(),
      llama3_1_8B_4bit(),
      llama3_2_1B_4bit(),
      llama3_2_3B_4bit(),
      llama3_8B_4bit(),
      mistral7B4bit(),
      mistralNeMo4bit(),
      openelm270m4bit(),
      phi3_5MoE(),
      phi3_5_4bit(),
      phi4bit(),
      qwen205b4bit(),
      qwen2_5_7b(),
      qwen2_5_1_5b(),
      qwen3_0_6b_4bit(),
      qwen3_1_7b_4bit(),
      qwen3_4b_4bit(),
      qwen3_8b_4bit(),
      jina_reranker_v3_mlx(),
      qwen3MoE_30b_a3b_4bit(),
      qwen3_5_2b_4bit(),
      qwen3_6_27b_4bit(),
      qwen3_8_27b_4bit(),
      qwen3_8_27b_8bit(),
      mellum2_1_12b_a2_5b_thinking_6bit(),
      smolLM_135M_4bit(),
      deepseek_r1_4bit(),
      mimo_7b_sft_4bit(),
      glm4_9b_4bit(),
      acereason_7b_4bit(),
      bitnet_b1_58_2b_4t_4bit(),
      smollm3_3b_4bit(),
      ernie_45_0_3BPT_bf16_ft(),
      lfm2_1_2b_4bit(),
      lfm25_2_6b_4bit(),
      lfm25_8b_a1b_4bit(),
      lfm25_8b_a1b_8bit(),
      lfm3_1_7b_4bit(),
      baichuan_m1_14b_instruct_4bit(),
      exaone_4_0_1_2b_4bit(),
      lille_130m_bf16(),
      olmoe_1b_7b_0125_instruct_4bit(),
      olmo_2_1124_7B_Instruct_4bit(),
      ling_mini_2_2bit(),
      lfm2_8b_a1b_3bit_mlx(),
      nanochat_d20_mlx(),
      gpt_oss_20b_MXFP4_Q8(),
      jamba_3b_4bit(),
      nemotron_labs_diffusion_3b_4bit(),  };
}

ModelConfiguration LLMRegistry::bonsai2_27B_ternary_2bit() {
  static const ModelConfiguration entry = makeEntry("prism-ml/Ternary-Bonsai-2-27B-mlx-2bit", "What is the difference between a fruit and a vegetable?", {.extraEOSToken = "<|im_end|>"});
  return entry;
}

ModelConfiguration LLMRegistry::codeLlama13b4bit() {
  static const ModelConfiguration entry = makeEntry("mlx-community/CodeLlama-13b-Instruct-hf-4bit-MLX", "func sortArray(_ array: [Int]) -> String { <FILL_ME> }");
  return entry;
}

ModelConfiguration LLMRegistry::deepSeekR1_7B_4bit() {
  static const ModelConfiguration entry = makeEntry("mlx-community/DeepSeek-R1-Distill-Qwen-7B-4bit", "Is 9.9 greater or 9.11?");
  return entry;
}

ModelConfiguration LLMRegistry::falconH1R7B() {
  static const ModelConfiguration entry = makeEntry("tiiuae/Falcon-H1R-7B", "If the product of two numbers is 360 and their GCD is 6, what is their LCM?");
  return entry;
}

ModelConfiguration LLMRegistry::gemma2bQuantized() {
  static const ModelConfiguration entry = makeEntry("mlx-community/quantized-gemma-2b-it", "what is the difference between lettuce and cabbage?");
  return entry;
}

ModelConfiguration LLMRegistry::gemma_2_2b_it_4bit() {
  static const ModelConfiguration entry = makeEntry("mlx-community/gemma-2-2b-it-4bit", "What is the difference between lettuce and cabbage?");
  return entry;
}

ModelConfiguration LLMRegistry::gemma_2_9b_it_4bit() {
  static const ModelConfiguration entry = makeEntry("mlx-community/gemma-2-9b-it-4bit", "What is the difference between lettuce and cabbage?");
  return entry;
}

ModelConfiguration LLMRegistry::gemma3_1B_qat_4bit() {
  static const ModelConfiguration entry = makeEntry("mlx-community/gemma-3-1b-it-qat-4bit", "What is the difference between a fruit and a vegetable?", {.extraEOSToken = "<end_of_turn>"});
  return entry;
}

ModelConfiguration LLMRegistry::gemma3n_E4B_it_lm_bf16() {
  static const ModelConfiguration entry = makeEntry("mlx-community/gemma-3n-E4B-it-lm-bf16", "What is the difference between a fruit and a vegetable?", {.extraEOSToken = "<end_of_turn>"});
  return entry;
}

ModelConfiguration LLMRegistry::gemma3n_E2B_it_lm_bf16() {
  static const ModelConfiguration entry = makeEntry("mlx-community/gemma-3n-E2B-it-lm-bf16", "What is the difference between a fruit and a vegetable?", {.extraEOSToken = "<end_of_turn>"});
  return entry;
}

ModelConfiguration LLMRegistry::gemma3n_E4B_it_lm_4bit() {
  static const ModelConfiguration entry = makeEntry("mlx-community/gemma-3n-E4B-it-lm-4bit", "What is the difference between a fruit and a vegetable?", {.extraEOSToken = "<end_of_turn>"});
  return entry;
}

ModelConfiguration LLMRegistry::gemma3n_E2B_it_lm_4bit() {
  static const ModelConfiguration entry = makeEntry("mlx-community/gemma-3n-E2B-it-lm-4bit", "What is the difference between a fruit and a vegetable?", {.extraEOSToken = "<end_of_turn>"});
  return entry;
}

ModelConfiguration LLMRegistry::gemma4_e4b_it_4bit() {
  static const ModelConfiguration entry = makeEntry("mlx-community/gemma-4-e4b-it-4bit", "What is the difference between a fruit and a vegetable?", {.extraEOSToken = "<turn|>"});
  return entry;
}

ModelConfiguration LLMRegistry::gemma4_e2b_it_4bit() {
  static const ModelConfiguration entry = makeEntry("mlx-community/gemma-4-e2b-it-4bit", "What is the difference between a fruit and a vegetable?", {.extraEOSToken = "<turn|>"});
  return entry;
}

ModelConfiguration LLMRegistry::translategemma_4b_it_4bit() {
  static const ModelConfiguration entry = makeEntry("mlx-community/translategemma-4b-it-4bit", "Hello, how are you?", {.extraEOSToken = "<end_of_turn>"});
  return entry;
}

ModelConfiguration LLMRegistry::translategemma_4b_it_8bit() {
  static const ModelConfiguration entry = makeEntry("mlx-community/translategemma-4b-it-8bit", "Hello, how are you?", {.extraEOSToken = "<end_of_turn>"});
  return entry;
}

ModelConfiguration LLMRegistry::translategemma_12b_it_4bit() {
  static const ModelConfiguration entry = makeEntry("mlx-community/translategemma-12b-it-4bit", "Hello, how are you?", {.extraEOSToken = "<end_of_turn>"});
  return entry;
}

ModelConfiguration LLMRegistry::translategemma_12b_it_8bit() {
  static const ModelConfiguration entry = makeEntry("mlx-community/translategemma-12b-it-8bit", "Hello, how are you?", {.extraEOSToken = "<end_of_turn>"});
  return entry;
}

ModelConfiguration LLMRegistry::translategemma_27b_it_4bit() {
  static const ModelConfiguration entry = makeEntry("mlx-community/translategemma-27b-it-4bit", "Hello, how are you?", {.extraEOSToken = "<end_of_turn>"});
  return entry;
}

ModelConfiguration LLMRegistry::translategemma_27b_it_8bit() {
  static const ModelConfiguration entry = makeEntry("mlx-community/translategemma-27b-it-8bit", "Hello, how are you?", {.extraEOSToken = "<end_of_turn>"});
  return entry;
}

ModelConfiguration LLMRegistry::hunyuan_mt_7b_4bit() {
  static const ModelConfiguration entry = makeEntry("mlx-community/Hunyuan-MT-7B-4bit", "Translate the following text into Chinese: Hello, how are you?");
  return entry;
}

ModelConfiguration LLMRegistry::hunyuan_mt_7b_8bit() {
  static const ModelConfiguration entry = makeEntry("mlx-community/Hunyuan-MT-7B-8bit", "Translate the following text into Chinese: Hello, how are you?");
  return entry;
}

ModelConfiguration LLMRegistry::hy_mt2_7b_4bit() {
  static const ModelConfiguration entry = makeEntry("mlx-community/Hy-MT2-7B-4bit", "Translate the following text into Chinese: Hello, how are you?");
  return entry;
}

ModelConfiguration LLMRegistry::hy_mt2_7b_8bit() {
  static const ModelConfiguration entry = makeEntry("mlx-community/Hy-MT2-7B-8bit", "Translate the following text into Chinese: Hello, how are you?");
  return entry;
}

ModelConfiguration LLMRegistry::granite3_3_2b_4bit() {
  static const ModelConfiguration entry = makeEntry("mlx-community/granite-3.3-2b-instruct-4bit", "");
  return entry;
}

ModelConfiguration LLMRegistry::granite_4_0_h_tiny_4bit_dwq() {
  static const ModelConfiguration entry = makeEntry("mlx-community/Granite-4.0-H-Tiny-4bit-DWQ", "");
  return entry;
}

ModelConfiguration LLMRegistry::helium_1_2b_4bit() {
  static const ModelConfiguration entry = makeEntry("mlx-community/helium-1-preview-2b-4bit", "Why is the sky blue?");
  return entry;
}

ModelConfiguration LLMRegistry::llama3_1_8B_4bit() {
  static const ModelConfiguration entry = makeEntry("mlx-community/Meta-Llama-3.1-8B-Instruct-4bit", "What is the difference between a fruit and a vegetable?", {.extraEOSToken = "<|eot_id|>"});
  return entry;
}

ModelConfiguration LLMRegistry::llama3_2_1B_4bit() {
  static const ModelConfiguration entry = makeEntry("mlx-community/Llama-3.2-1B-Instruct-4bit", "What is the difference between a fruit and a vegetable?", {.extraEOSToken = "<|eot_id|>"});
  return entry;
}

ModelConfiguration LLMRegistry::llama3_2_3B_4bit() {
  static const ModelConfiguration entry = makeEntry("mlx-community/Llama-3.2-3B-Instruct-4bit", "What is the difference between a fruit and a vegetable?", {.extraEOSToken = "<|eot_id|>"});
  return entry;
}

ModelConfiguration LLMRegistry::llama3_8B_4bit() {
  static const ModelConfiguration entry = makeEntry("mlx-community/Meta-Llama-3-8B-Instruct-4bit", "What is the difference between a fruit and a vegetable?", {.extraEOSToken = "<|eot_id|>"});
  return entry;
}

ModelConfiguration LLMRegistry::mistral7B4bit() {
  static const ModelConfiguration entry = makeEntry("mlx-community/Mistral-7B-Instruct-v0.3-4bit", "Describe the Swift language.");
  return entry;
}

ModelConfiguration LLMRegistry::mistralNeMo4bit() {
  static const ModelConfiguration entry = makeEntry("mlx-community/Mistral-Nemo-Instruct-2407-4bit", "Explain quaternions.");
  return entry;
}

ModelConfiguration LLMRegistry::openelm270m4bit() {
  static const ModelConfiguration entry = makeEntry("mlx-community/OpenELM-270M-Instruct", "Once upon a time there was");
  return entry;
}

ModelConfiguration LLMRegistry::phi3_5MoE() {
  static const ModelConfiguration entry = makeEntry("mlx-community/Phi-3.5-MoE-instruct-4bit", "What is the gravity on Mars and the moon?", {.extraEOSToken = "<|end|>"});
  return entry;
}

ModelConfiguration LLMRegistry::phi3_5_4bit() {
  static const ModelConfiguration entry = makeEntry("mlx-community/Phi-3.5-mini-instruct-4bit", "What is the gravity on Mars and the moon?", {.extraEOSToken = "<|end|>"});
  return entry;
}

ModelConfiguration LLMRegistry::phi4bit() {
  static const ModelConfiguration entry = makeEntry("mlx-community/phi-2-hf-4bit-mlx", "Why is the sky blue?");
  return entry;
}

ModelConfiguration LLMRegistry::qwen205b4bit() {
  static const ModelConfiguration entry = makeEntry("mlx-community/Qwen1.5-0.5B-Chat-4bit", "why is the sky blue?", {.extraEOSToken = "<|im_end|>"});
  return entry;
}

ModelConfiguration LLMRegistry::qwen2_5_7b() {
  static const ModelConfiguration entry = makeEntry("mlx-community/Qwen2.5-7B-Instruct-4bit", "Why is the sky blue?", {.extraEOSToken = "<|im_end|>"});
  return entry;
}

ModelConfiguration LLMRegistry::qwen2_5_1_5b() {
  static const ModelConfiguration entry = makeEntry("mlx-community/Qwen2.5-1.5B-Instruct-4bit", "Why is the sky blue?", {.extraEOSToken = "<|im_end|>"});
  return entry;
}

ModelConfiguration LLMRegistry::qwen3_0_6b_4bit() {
  static const ModelConfiguration entry = makeEntry("mlx-community/Qwen3-0.6B-4bit", "Why is the sky blue?", {.extraEOSToken = "<|im_end|>"});
  return entry;
}

ModelConfiguration LLMRegistry::qwen3_1_7b_4bit() {
  static const ModelConfiguration entry = makeEntry("mlx-community/Qwen3-1.7B-4bit", "Why is the sky blue?", {.extraEOSToken = "<|im_end|>"});
  return entry;
}

ModelConfiguration LLMRegistry::qwen3_4b_4bit() {
  static const ModelConfiguration entry = makeEntry("mlx-community/Qwen3-4B-4bit", "Why is the sky blue?", {.extraEOSToken = "<|im_end|>"});
  return entry;
}

ModelConfiguration LLMRegistry::qwen3_8b_4bit() {
  static const ModelConfiguration entry = makeEntry("mlx-community/Qwen3-8B-4bit", "Why is the sky blue?", {.extraEOSToken = "<|im_end|>"});
  return entry;
}

ModelConfiguration LLMRegistry::jina_reranker_v3_mlx() {
  static const ModelConfiguration entry = makeEntry("jinaai/jina-reranker-v3-mlx", "");
  return entry;
}

ModelConfiguration LLMRegistry::qwen3MoE_30b_a3b_4bit() {
  static const ModelConfiguration entry = makeEntry("mlx-community/Qwen3-30B-A3B-4bit", "Why is the sky blue?", {.extraEOSToken = "<|im_end|>"});
  return entry;
}

ModelConfiguration LLMRegistry::qwen3_5_2b_4bit() {
  static const ModelConfiguration entry = makeEntry("mlx-community/Qwen3.5-2B-4bit", "Why is the sky blue?", {.extraEOSToken = "<|im_end|>"});
  return entry;
}

ModelConfiguration LLMRegistry::qwen3_6_27b_4bit() {
  static const ModelConfiguration entry = makeEntry("mlx-community/Qwen3.6-27B-4bit", "Why is the sky blue?", {.extraEOSToken = "<|im_end|>"});
  return entry;
}

ModelConfiguration LLMRegistry::qwen3_8_27b_4bit() {
  static const ModelConfiguration entry = makeEntry("mlx-community/Qwen3.8-27B-4bit", "Why is the sky blue?", {.extraEOSToken = "<|im_end|>"});
  return entry;
}

ModelConfiguration LLMRegistry::qwen3_8_27b_8bit() {
  static const ModelConfiguration entry = makeEntry("mlx-community/Qwen3.8-27B-8bit", "Why is the sky blue?", {.extraEOSToken = "<|im_end|>"});
  return entry;
}

ModelConfiguration LLMRegistry::mellum2_1_12b_a2_5b_thinking_6bit() {
  static const ModelConfiguration entry = makeEntry("mlx-community/Mellum2.1-12B-A2.5B-Thinking-6bit", "Write a Swift function that checks whether a string is a palindrome.");
  return entry;
}

ModelConfiguration LLMRegistry::smolLM_135M_4bit() {
  static const ModelConfiguration entry = makeEntry("mlx-community/SmolLM-135M-Instruct-4bit", "Tell me about the history of Spain.");
  return entry;
}

ModelConfiguration LLMRegistry::deepseek_r1_4bit() {
  static const ModelConfiguration entry = makeEntry("mlx-community/DeepSeek-R1-4bit", "Tell me about the history of Spain.");
  return entry;
}

ModelConfiguration LLMRegistry::mimo_7b_sft_4bit() {
  static const ModelConfiguration entry = makeEntry("mlx-community/MiMo-7B-SFT-4bit", "Why is the sky blue?");
  return entry;
}

ModelConfiguration LLMRegistry::glm4_9b_4bit() {
  static const ModelConfiguration entry = makeEntry("mlx-community/GLM-4-9B-0414-4bit", "Why is the sky blue?", {.toolCallFormat = ToolCallFormat::glm4});
  return entry;
}

ModelConfiguration LLMRegistry::acereason_7b_4bit() {
  static const ModelConfiguration entry = makeEntry("mlx-community/AceReason-Nemotron-7B-4bit", "");
  return entry;
}

ModelConfiguration LLMRegistry::bitnet_b1_58_2b_4t_4bit() {
  static const ModelConfiguration entry = makeEntry("mlx-community/bitnet-b1.58-2B-4T-4bit", "Why is the sky blue?");
  return entry;
}

ModelConfiguration LLMRegistry::smollm3_3b_4bit() {
  static const ModelConfiguration entry = makeEntry("mlx-community/SmolLM3-3B-4bit", "Why is the sky blue?");
  return entry;
}

ModelConfiguration LLMRegistry::ernie_45_0_3BPT_bf16_ft() {
  static const ModelConfiguration entry = makeEntry("mlx-community/ERNIE-4.5-0.3B-PT-bf16-ft", "Why is the sky blue?");
  return entry;
}

ModelConfiguration LLMRegistry::lfm2_1_2b_4bit() {
  static const ModelConfiguration entry = makeEntry("mlx-community/LFM2-1.2B-4bit", "Why is the sky blue?", {.toolCallFormat = ToolCallFormat::lfm2});
  return entry;
}

ModelConfiguration LLMRegistry::lfm25_2_6b_4bit() {
  static const ModelConfiguration entry = makeEntry("LiquidAI/LFM2.5-2.6B-MLX", "Explain why the sky is blue.", {.modelSubdirectory = "4bit", .alwaysOnThinking = true, .toolCallFormat = ToolCallFormat::lfm2});
  return entry;
}

ModelConfiguration LLMRegistry::lfm25_8b_a1b_4bit() {
  static const ModelConfiguration entry = makeEntry("LiquidAI/LFM2.5-8B-A1B-MLX-4bit", "Explain why the sky is blue.", {.alwaysOnThinking = true, .lfm25SamplingDefaults = true, .toolCallFormat = ToolCallFormat::lfm2});
  return entry;
}

ModelConfiguration LLMRegistry::lfm25_8b_a1b_8bit() {
  static const ModelConfiguration entry = makeEntry("LiquidAI/LFM2.5-8B-A1B-MLX-8bit", "Explain why the sky is blue.", {.alwaysOnThinking = true, .lfm25SamplingDefaults = true, .toolCallFormat = ToolCallFormat::lfm2});
  return entry;
}

ModelConfiguration LLMRegistry::lfm3_1_7b_4bit() {
  static const ModelConfiguration entry = makeEntry("LiquidAI/LFM3-1.7B-MLX-4bit", "Why is the sky blue?");
  return entry;
}

ModelConfiguration LLMRegistry::baichuan_m1_14b_instruct_4bit() {
  static const ModelConfiguration entry = makeEntry("mlx-community/Baichuan-M1-14B-Instruct-4bit-ft", "Why is the sky blue?");
  return entry;
}

ModelConfiguration LLMRegistry::exaone_4_0_1_2b_4bit() {
  static const ModelConfiguration entry = makeEntry("mlx-community/exaone-4.0-1.2b-4bit", "Why is the sky blue?");
  return entry;
}

ModelConfiguration LLMRegistry::lille_130m_bf16() {
  static const ModelConfiguration entry = makeEntry("mlx-community/lille-130m-instruct-bf16", "Why is the sky blue?");
  return entry;
}

ModelConfiguration LLMRegistry::olmoe_1b_7b_0125_instruct_4bit() {
  static const ModelConfiguration entry = makeEntry("mlx-community/OLMoE-1B-7B-0125-Instruct-4bit", "Why is the sky blue?");
  return entry;
}

ModelConfiguration LLMRegistry::olmo_2_1124_7B_Instruct_4bit() {
  static const ModelConfiguration entry = makeEntry("mlx-community/OLMo-2-1124-7B-Instruct-4bit", "Why is the sky blue?");
  return entry;
}

ModelConfiguration LLMRegistry::ling_mini_2_2bit() {
  static const ModelConfiguration entry = makeEntry("mlx-community/Ling-mini-2.0-2bit-DWQ", "Why is the sky blue?");
  return entry;
}

ModelConfiguration LLMRegistry::lfm2_8b_a1b_3bit_mlx() {
  static const ModelConfiguration entry = makeEntry("mlx-community/LFM2-8B-A1B-3bit-MLX", "", {.toolCallFormat = ToolCallFormat::lfm2});
  return entry;
}

ModelConfiguration LLMRegistry::nanochat_d20_mlx() {
  static const ModelConfiguration entry = makeEntry("mlx-community/nanochat-d20", "");
  return entry;
}

ModelConfiguration LLMRegistry::gpt_oss_20b_MXFP4_Q8() {
  static const ModelConfiguration entry = makeEntry("mlx-community/gpt-oss-20b-MXFP4-Q8", "Why is the sky blue?");
  return entry;
}

ModelConfiguration LLMRegistry::jamba_3b_4bit() {
  static const ModelConfiguration entry = makeEntry("mlx-community/AI21-Jamba-Reasoning-3B-4bit", "");
  return entry;
}

ModelConfiguration LLMRegistry::nemotron_labs_diffusion_3b_4bit() {
  static const ModelConfiguration entry = makeEntry("mlx-community/Nemotron-Labs-Diffusion-3B-4bit", "Explain quaternions.");
  return entry;
}

ModelConfiguration LLMRegistry::lfm25_2_6b_bf16() {
  static const ModelConfiguration entry = makeEntry("LiquidAI/LFM2.5-2.6B-MLX", "Explain why the sky is blue.", {.modelSubdirectory = "bf16", .alwaysOnThinking = true, .toolCallFormat = ToolCallFormat::lfm2});
  return entry;
}

}  // namespace textlm
