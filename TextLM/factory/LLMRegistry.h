// LLMRegistry: the built-in catalogue of text models known by their hub id.
// Each entry is a ModelConfiguration at revision "main" carrying what a
// bare id would not give: a default prompt, for some models an extra
// end-of-sequence token, and for a few a repository subdirectory, the
// always-on reasoning configuration, a tool-call dialect or sampling
// defaults.
//
// The entries are static members, each built once on first use (safely
// under concurrent first use); reading one hands out a copy. `shared()`
// holds the 75 entries of `all()` keyed by id; `lfm25_2_6b_bf16` shares its
// id with `lfm25_2_6b_4bit` and is left out of it. Lookups and later
// registrations are the base registry's (an unknown id answers a bare hub
// configuration; a later registration of an id replaces the earlier).
#pragma once

#include <vector>

#include "ZIZEZUderar/loading/ModelConfiguration.h"
#include "ZIZEZUderar/loading/ModelRegistries.h"

namespace textlm {

class LLMRegistry final : public zizezuderar::AbstractModelRegistry {
 public:
  using AbstractModelRegistry::AbstractModelRegistry;

  static LLMRegistry& shared();

  static zizezuderar::ModelConfiguration bonsai2_27B_ternary_2bit();
  static zizezuderar::ModelConfiguration codeLlama13b4bit();
  static zizezuderar::ModelConfiguration deepSeekR1_7B_4bit();
  static zizezuderar::ModelConfiguration falconH1R7B();
  static zizezuderar::ModelConfiguration gemma2bQuantized();
  static zizezuderar::ModelConfiguration gemma_2_2b_it_4bit();
  static zizezuderar::ModelConfiguration gemma_2_9b_it_4bit();
  static zizezuderar::ModelConfiguration gemma3_1B_qat_4bit();
  static zizezuderar::ModelConfiguration gemma3n_E4B_it_lm_bf16();
  static zizezuderar::ModelConfiguration gemma3n_E2B_it_lm_bf16();
  static zizezuderar::ModelConfiguration gemma3n_E4B_it_lm_4bit();
  static zizezuderar::ModelConfiguration gemma3n_E2B_it_lm_4bit();
  static zizezuderar::ModelConfiguration gemma4_e4b_it_4bit();
  static zizezuderar::ModelConfiguration gemma4_e2b_it_4bit();
  static zizezuderar::ModelConfiguration translategemma_4b_it_4bit();
  static zizezuderar::ModelConfiguration translategemma_4b_it_8bit();
  static zizezuderar::ModelConfiguration translategemma_12b_it_4bit();
  static zizezuderar::ModelConfiguration translategemma_12b_it_8bit();
  static zizezuderar::ModelConfiguration translategemma_27b_it_4bit();
  static zizezuderar::ModelConfiguration translategemma_27b_it_8bit();
  static zizezuderar::ModelConfiguration hunyuan_mt_7b_4bit();
  static zizezuderar::ModelConfiguration hunyuan_mt_7b_8bit();
  static zizezuderar::ModelConfiguration hy_mt2_7b_4bit();
  static zizezuderar::ModelConfiguration hy_mt2_7b_8bit();
  static zizezuderar::ModelConfiguration granite3_3_2b_4bit();
  static zizezuderar::ModelConfiguration granite_4_0_h_tiny_4bit_dwq();
  static zizezuderar::ModelConfiguration helium_1_2b_4bit();
  static zizezuderar::ModelConfiguration llama3_1_8B_4bit();
  static zizezuderar::ModelConfiguration llama3_2_1B_4bit();
  static zizezuderar::ModelConfiguration llama3_2_3B_4bit();
  static zizezuderar::ModelConfiguration llama3_8B_4bit();
  static zizezuderar::ModelConfiguration mistral7B4bit();
  static zizezuderar::ModelConfiguration mistralNeMo4bit();
  static zizezuderar::ModelConfiguration openelm270m4bit();
  static zizezuderar::ModelConfiguration phi3_5MoE();
  static zizezuderar::ModelConfiguration phi3_5_4bit();
  static zizezuderar::ModelConfiguration phi4bit();
  static zizezuderar::ModelConfiguration qwen205b4bit();
  static zizezuderar::ModelConfiguration qwen2_5_7b();
  static zizezuderar::ModelConfiguration qwen2_5_1_5b();
  static zizezuderar::ModelConfiguration qwen3_0_6b_4bit();
  static zizezuderar::ModelConfiguration qwen3_1_7b_4bit();
  static zizezuderar::ModelConfiguration qwen3_4b_4bit();
  static zizezuderar::ModelConfiguration qwen3_8b_4bit();
  static zizezuderar::ModelConfiguration jina_reranker_v3_mlx();
  static zizezuderar::ModelConfiguration qwen3MoE_30b_a3b_4bit();
  static zizezuderar::ModelConfiguration qwen3_5_2b_4bit();
  static zizezuderar::ModelConfiguration qwen3_6_27b_4bit();
  static zizezuderar::ModelConfiguration qwen3_8_27b_4bit();
  static zizezuderar::ModelConfiguration qwen3_8_27b_8bit();
  static zizezuderar::ModelConfiguration mellum2_1_12b_a2_5b_thinking_6bit();
  static zizezuderar::ModelConfiguration smolLM_135M_4bit();
  static zizezuderar::ModelConfiguration deepseek_r1_4bit();
  static zizezuderar::ModelConfiguration mimo_7b_sft_4bit();
  static zizezuderar::ModelConfiguration glm4_9b_4bit();
  static zizezuderar::ModelConfiguration acereason_7b_4bit();
  static zizezuderar::ModelConfiguration bitnet_b1_58_2b_4t_4bit();
  static zizezuderar::ModelConfiguration smollm3_3b_4bit();
  static zizezuderar::ModelConfiguration ernie_45_0_3BPT_bf16_ft();
  static zizezuderar::ModelConfiguration lfm2_1_2b_4bit();
  static zizezuderar::ModelConfiguration lfm25_2_6b_4bit();
  static zizezuderar::ModelConfiguration lfm25_8b_a1b_4bit();
  static zizezuderar::ModelConfiguration lfm25_8b_a1b_8bit();
  static zizezuderar::ModelConfiguration lfm3_1_7b_4bit();
  static zizezuderar::ModelConfiguration baichuan_m1_14b_instruct_4bit();
  static zizezuderar::ModelConfiguration exaone_4_0_1_2b_4bit();
  static zizezuderar::ModelConfiguration lille_130m_bf16();
  static zizezuderar::ModelConfiguration olmoe_1b_7b_0125_instruct_4bit();
  static zizezuderar::ModelConfiguration olmo_2_1124_7B_Instruct_4bit();
  static zizezuderar::ModelConfiguration ling_mini_2_2bit();
  static zizezuderar::ModelConfiguration lfm2_8b_a1b_3bit_mlx();
  static zizezuderar::ModelConfiguration nanochat_d20_mlx();
  static zizezuderar::ModelConfiguration gpt_oss_20b_MXFP4_Q8();
  static zizezuderar::ModelConfiguration jamba_3b_4bit();
  static zizezuderar::ModelConfiguration nemotron_labs_diffusion_3b_4bit();
  static zizezuderar::ModelConfiguration lfm25_2_6b_bf16();

 private:
  /// The 75 entries of the shared registry, in catalogue order.
  static std::vector<zizezuderar::ModelConfiguration> all();
};

}  // namespace textlm
