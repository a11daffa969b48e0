// Every dense architecture, end to end: a tiny random checkpoint written to a
// folder loads through the family (checkpoint keys, clean-up, verified
// update), its incremental decoding over a KV cache equals one full pass, a
// chunked prefill lands on the same logits, and a quantised copy agrees
// with the float model.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "TextLM/LLMModel.h"
#include "TextLM/dense/DenseArchitectures.h"
#include "TextLM/testing/DenseCheckpoint.h"
#include "ZIZEZUderar/config/ModelFactoryError.h"
#include "ZIZEZUderar/model/LanguageModel.h"
#include "array/Ops.h"
#include "array/nn/Module.h"

namespace textlm {
namespace {

namespace fs = std::filesystem;
using nd::Array;
using nlohmann::json;

struct Architecture {
  std::string name;
  json configuration;
  /// Every parameter key outside the blocks.
  std::vector<std::string> modelKeys;
  /// Every parameter key of block i, with "{i}" for the index.
  std::vector<std::string> blockKeys;
  /// Tensors a checkpoint may carry that the model drops before loading.
  std::vector<std::string> droppedKeys;
};

const std::vector<std::string> kLlamaBlock = {
    "model.layers.{i}.input_layernorm.weight",        "model.layers.{i}.mlp.down_proj.weight",
    "model.layers.{i}.mlp.gate_proj.weight",          "model.layers.{i}.mlp.up_proj.weight",
    "model.layers.{i}.post_attention_layernorm.weight", "model.layers.{i}.self_attn.k_proj.weight",
    "model.layers.{i}.self_attn.o_proj.weight",       "model.layers.{i}.self_attn.q_proj.weight",
    "model.layers.{i}.self_attn.v_proj.weight"};

const std::vector<std::string> kOlmoBlock = {
    "model.layers.{i}.post_attention_layernorm.weight", "model.layers.{i}.post_feedforward_layernorm.weight",
    "model.layers.{i}.self_attn.q_proj.weight",         "model.layers.{i}.self_attn.k_proj.weight",
    "model.layers.{i}.self_attn.v_proj.weight",         "model.layers.{i}.self_attn.o_proj.weight",
    "model.layers.{i}.self_attn.q_norm.weight",         "model.layers.{i}.self_attn.k_norm.weight",
    "model.layers.{i}.mlp.gate_proj.weight",            "model.layers.{i}.mlp.up_proj.weight",
    "model.layers.{i}.mlp.down_proj.weight"};

const std::vector<std::string> kPhi3Block = {
    "model.layers.{i}.input_layernorm.weight",       "model.layers.{i}.post_attention_layernorm.weight",
    "model.layers.{i}.self_attn.qkv_proj.weight",    "model.layers.{i}.self_attn.o_proj.weight",
    "model.layers.{i}.mlp.gate_up_proj.weight",      "model.layers.{i}.mlp.down_proj.weight"};

void PrintTo(const Architecture& architecture, std::ostream* out) { *out << architecture.name; }

std::vector<std::string> withBiases(std::vector<std::string> keys, const std::vector<std::string>& layers) {
  for (const std::string& layer : layers) keys.push_back("model.layers.{i}." + layer + ".bias");
  return keys;
}

std::vector<Architecture> architectures() {
  return {
      {"llama_tied",
       {{"model_type", "llama"}, {"hidden_size", 32}, {"num_hidden_layers", 2}, {"intermediate_size", 64},
        {"num_attention_heads", 4}, {"num_key_value_heads", 2}, {"rms_norm_eps", 1e-5}, {"vocab_size", 40}},
       {"model.embed_tokens.weight", "model.norm.weight"},
       kLlamaBlock,
       {"model.layers.1.self_attn.rotary_emb.inv_freq", "lm_head.weight"}},
      {"mistral_untied_biased_head_dim",
       {{"model_type", "mistral"}, {"hidden_size", 64}, {"num_hidden_layers", 3}, {"intermediate_size", 96},
        {"num_attention_heads", 4}, {"num_key_value_heads", 1}, {"head_dim", 16}, {"rms_norm_eps", 1e-6},
        {"vocab_size", 50}, {"tie_word_embeddings", false}, {"attention_bias", true}, {"mlp_bias", true},
        {"rope_theta", 50000.0}, {"rope_scaling", {{"type", "linear"}, {"factor", 2.0}}}},
       {"model.embed_tokens.weight", "model.norm.weight", "lm_head.weight"},
       withBiases(kLlamaBlock, {"self_attn.q_proj", "self_attn.k_proj", "self_attn.v_proj", "self_attn.o_proj",
                                "mlp.gate_proj", "mlp.up_proj", "mlp.down_proj"}),
       {"model.layers.0.self_attn.rotary_emb.inv_freq"}},
      {"ernie45_biased_traditional",
       {{"model_type", "ernie4_5"}, {"hidden_size", 32}, {"intermediate_size", 64}, {"max_position_embeddings", 512},
        {"num_attention_heads", 4}, {"num_key_value_heads", 2}, {"head_dim", 16}, {"num_hidden_layers", 2},
        {"rms_norm_eps", 1e-5}, {"vocab_size", 40}, {"rope_theta", 500000.0}, {"use_bias", true},
        {"tie_word_embeddings", false}},
       {"model.embed_tokens.weight", "model.norm.weight", "lm_head.weight"},
       withBiases(kLlamaBlock, {"self_attn.q_proj", "self_attn.k_proj", "self_attn.v_proj", "self_attn.o_proj",
                                "mlp.gate_proj", "mlp.up_proj", "mlp.down_proj"}),
       {}},
      {"mimo_without_prediction_layers",
       {{"model_type", "mimo"}, {"hidden_size", 32}, {"num_hidden_layers", 2}, {"intermediate_size", 64},
        {"num_attention_heads", 4}, {"num_key_value_heads", 2}, {"rms_norm_eps", 1e-6}, {"vocab_size", 40}},
       {"model.embed_tokens.weight", "model.norm.weight", "lm_head.weight"},
       withBiases(kLlamaBlock, {"self_attn.q_proj", "self_attn.k_proj", "self_attn.v_proj"}),
       {"model.mtp_layers.0.proj.weight", "model.layers.0.self_attn.rotary_emb.inv_freq"}},
      {"helium_biased_projections",
       {{"model_type", "helium"}, {"hidden_size", 32}, {"num_hidden_layers", 2}, {"intermediate_size", 64},
        {"num_attention_heads", 2}, {"num_key_value_heads", 1}, {"rms_norm_eps", 1e-8}, {"vocab_size", 40},
        {"attention_bias", true}, {"mlp_bias", true}},
       {"model.embed_tokens.weight", "model.norm.weight", "lm_head.weight"},
       withBiases(kLlamaBlock, {"self_attn.q_proj", "self_attn.k_proj", "self_attn.v_proj", "mlp.gate_proj",
                                "mlp.up_proj", "mlp.down_proj"}),
       {"model.layers.1.self_attn.rotary_emb.inv_freq"}},
      {"granite_multipliers",
       {{"model_type", "granite"}, {"hidden_size", 32}, {"num_hidden_layers", 2}, {"intermediate_size", 64},
        {"num_attention_heads", 4}, {"rms_norm_eps", 1e-5}, {"vocab_size", 40}, {"logits_scaling", 4.0},
        {"attention_multiplier", 0.2}, {"embedding_multiplier", 6.0}, {"residual_multiplier", 0.5},
        {"max_position_embeddings", 1024}, {"num_key_value_heads", 2}, {"attention_bias", false},
        {"mlp_bias", false}, {"tie_word_embeddings", true}},
       {"model.embed_tokens.weight", "model.norm.weight"},
       kLlamaBlock,
       {"lm_head.weight"}},
      {"minicpm_scalings",
       {{"model_type", "minicpm"}, {"hidden_size", 64}, {"num_hidden_layers", 2}, {"intermediate_size", 96},
        {"num_attention_heads", 4}, {"num_key_value_heads", 2}, {"rms_norm_eps", 1e-5}, {"vocab_size", 40},
        {"max_position_embeddings", 1024}, {"dim_model_base", 16}, {"scale_depth", 1.4}, {"scale_emb", 12.0}},
       {"model.embed_tokens.weight", "model.norm.weight", "lm_head.weight"},
       kLlamaBlock,
       {}},
      {"smollm3_nope_layers",
       {{"model_type", "smollm3"}, {"hidden_size", 32}, {"num_hidden_layers", 4}, {"intermediate_size", 64},
        {"num_attention_heads", 4}, {"num_key_value_heads", 2}, {"rms_norm_eps", 1e-6}, {"vocab_size", 40},
        {"no_rope_layer_interval", 2}},
       {"model.embed_tokens.weight", "model.norm.weight"},
       kLlamaBlock,
       {"lm_head.weight"}},
      {"starcoder2_layer_norms",
       {{"model_type", "starcoder2"}, {"hidden_size", 32}, {"num_hidden_layers", 2}, {"intermediate_size", 64},
        {"num_attention_heads", 4}, {"num_key_value_heads", 2}, {"vocab_size", 40}},
       {"model.embed_tokens.weight", "model.norm.weight", "model.norm.bias"},
       {"model.layers.{i}.input_layernorm.weight", "model.layers.{i}.input_layernorm.bias",
        "model.layers.{i}.post_attention_layernorm.weight", "model.layers.{i}.post_attention_layernorm.bias",
        "model.layers.{i}.self_attn.q_proj.weight", "model.layers.{i}.self_attn.q_proj.bias",
        "model.layers.{i}.self_attn.k_proj.weight", "model.layers.{i}.self_attn.k_proj.bias",
        "model.layers.{i}.self_attn.v_proj.weight", "model.layers.{i}.self_attn.v_proj.bias",
        "model.layers.{i}.self_attn.o_proj.weight", "model.layers.{i}.self_attn.o_proj.bias",
        "model.layers.{i}.mlp.c_fc.weight", "model.layers.{i}.mlp.c_fc.bias", "model.layers.{i}.mlp.c_proj.weight",
        "model.layers.{i}.mlp.c_proj.bias"},
       {"lm_head.weight"}},
      {"hunyuan_query_key_norms_after_rotation",
       {{"model_type", "hunyuan_v1_dense"}, {"hidden_size", 32}, {"num_hidden_layers", 2}, {"intermediate_size", 64},
        {"num_attention_heads", 4}, {"num_key_value_heads", 2}, {"rms_norm_eps", 1e-5}, {"vocab_size", 40},
        {"attention_head_dim", 8}, {"rope_scaling", {{"alpha", 1000.0}}}},
       {"model.embed_tokens.weight", "model.norm.weight", "lm_head.weight"},
       [] {
         auto keys = kLlamaBlock;
         keys.push_back("model.layers.{i}.self_attn.query_layernorm.weight");
         keys.push_back("model.layers.{i}.self_attn.key_layernorm.weight");
         return keys;
       }(),
       {}},
      {"cohere_parallel_blocks",
       {{"model_type", "cohere"}, {"hidden_size", 32}, {"num_hidden_layers", 2}, {"intermediate_size", 64},
        {"num_attention_heads", 4}, {"num_key_value_heads", 2}, {"layer_norm_eps", 1e-5}, {"vocab_size", 40},
        {"logit_scale", 0.0625}},
       {"model.embed_tokens.weight", "model.norm.weight", "model.norm.bias"},
       {"model.layers.{i}.input_layernorm.weight", "model.layers.{i}.input_layernorm.bias",
        "model.layers.{i}.self_attn.q_proj.weight", "model.layers.{i}.self_attn.k_proj.weight",
        "model.layers.{i}.self_attn.v_proj.weight", "model.layers.{i}.self_attn.o_proj.weight",
        "model.layers.{i}.mlp.gate_proj.weight", "model.layers.{i}.mlp.up_proj.weight",
        "model.layers.{i}.mlp.down_proj.weight"},
       {"lm_head.weight"}},
      {"phi_partial_rotary",
       {{"model_type", "phi"}, {"max_position_embeddings", 2048}, {"vocab_size", 40}, {"hidden_size", 64},
        {"num_attention_heads", 4}, {"num_hidden_layers", 2}, {"partial_rotary_factor", 0.5},
        {"intermediate_size", 96}, {"layer_norm_eps", 1e-5}},
       {"model.embed_tokens.weight", "model.final_layernorm.weight", "model.final_layernorm.bias", "lm_head.weight",
        "lm_head.bias"},
       {"model.layers.{i}.input_layernorm.weight", "model.layers.{i}.input_layernorm.bias",
        "model.layers.{i}.self_attn.q_proj.weight", "model.layers.{i}.self_attn.q_proj.bias",
        "model.layers.{i}.self_attn.k_proj.weight", "model.layers.{i}.self_attn.k_proj.bias",
        "model.layers.{i}.self_attn.v_proj.weight", "model.layers.{i}.self_attn.v_proj.bias",
        "model.layers.{i}.self_attn.dense.weight", "model.layers.{i}.self_attn.dense.bias",
        "model.layers.{i}.mlp.fc1.weight", "model.layers.{i}.mlp.fc1.bias", "model.layers.{i}.mlp.fc2.weight",
        "model.layers.{i}.mlp.fc2.bias"},
       {}},
      {"glm4_sandwich_norms_tied",
       {{"model_type", "glm4"}, {"hidden_size", 32}, {"num_hidden_layers", 2}, {"intermediate_size", 64},
        {"num_attention_heads", 2}, {"attention_bias", true}, {"head_dim", 16}, {"rms_norm_eps", 1e-5},
        {"vocab_size", 40}, {"num_key_value_heads", 1}, {"partial_rotary_factor", 0.5}, {"tie_word_embeddings", true}},
       {"model.embed_tokens.weight", "model.norm.weight"},
       {"model.layers.{i}.input_layernorm.weight", "model.layers.{i}.post_attention_layernorm.weight",
        "model.layers.{i}.post_self_attn_layernorm.weight", "model.layers.{i}.post_mlp_layernorm.weight",
        "model.layers.{i}.self_attn.q_proj.weight", "model.layers.{i}.self_attn.q_proj.bias",
        "model.layers.{i}.self_attn.k_proj.weight", "model.layers.{i}.self_attn.k_proj.bias",
        "model.layers.{i}.self_attn.v_proj.weight", "model.layers.{i}.self_attn.v_proj.bias",
        "model.layers.{i}.self_attn.o_proj.weight", "model.layers.{i}.mlp.gate_up_proj.weight",
        "model.layers.{i}.mlp.down_proj.weight"},
       {"lm_head.weight"}},
      {"olmo2_post_norms",
       {{"model_type", "olmo2"}, {"hidden_size", 32}, {"num_hidden_layers", 2}, {"intermediate_size", 64},
        {"num_attention_heads", 4}, {"num_key_value_heads", 2}, {"rms_norm_eps", 1e-6}, {"vocab_size", 40}},
       {"model.embed_tokens.weight", "model.norm.weight"},
       kOlmoBlock,
       {"lm_head.weight", "model.layers.0.self_attn.rotary_emb.inv_freq"}},
      {"olmo3_sliding_window",
       {{"model_type", "olmo3"}, {"hidden_size", 32}, {"num_hidden_layers", 4}, {"intermediate_size", 64},
        {"num_attention_heads", 4}, {"num_key_value_heads", 2}, {"rms_norm_eps", 1e-6}, {"vocab_size", 40},
        {"max_position_embeddings", 256}, {"sliding_window", 4}},
       {"model.embed_tokens.weight", "model.norm.weight", "lm_head.weight"},
       kOlmoBlock,
       {}},
      {"exaone4_local_and_global_layers",
       {{"model_type", "exaone4"}, {"hidden_size", 32}, {"num_hidden_layers", 3}, {"intermediate_size", 64},
        {"num_attention_heads", 4}, {"rms_norm_eps", 1e-5}, {"vocab_size", 40}, {"num_key_value_heads", 2},
        {"max_position_embeddings", 256}, {"rope_theta", 1000000.0}, {"head_dim", 16}, {"tie_word_embeddings", false},
        {"sliding_window", 5}, {"sliding_window_pattern", "LLG"}},
       {"model.embed_tokens.weight", "model.norm.weight", "lm_head.weight"},
       kOlmoBlock,
       {}},
      {"phi3_fused_partial_rotary",
       {{"model_type", "phi3"}, {"hidden_size", 64}, {"num_hidden_layers", 2}, {"intermediate_size", 64},
        {"num_attention_heads", 4}, {"num_key_value_heads", 2}, {"rms_norm_eps", 1e-5}, {"vocab_size", 40},
        {"partial_rotary_factor", 0.5}, {"max_position_embeddings", 4096},
        {"original_max_position_embeddings", 4096}, {"rope_scaling", {{"type", "linear"}, {"factor", 4.0}}}},
       {"model.embed_tokens.weight", "model.norm.weight", "lm_head.weight"},
       kPhi3Block,
       {}},
      {"phi3_long_context_rotary",
       {{"model_type", "phi3"}, {"hidden_size", 32}, {"num_hidden_layers", 2}, {"intermediate_size", 64},
        {"num_attention_heads", 4}, {"num_key_value_heads", 4}, {"rms_norm_eps", 1e-5}, {"vocab_size", 40},
        {"max_position_embeddings", 131072}, {"original_max_position_embeddings", 4096},
        {"tie_word_embeddings", true},
        {"rope_scaling",
         {{"type", "longrope"}, {"long_factor", {1.0, 1.5, 2.0, 4.0}}, {"short_factor", {1.0, 1.0, 1.0, 1.0}}}}},
       {"model.embed_tokens.weight", "model.norm.weight"},
       kPhi3Block,
       {"lm_head.weight"}},
      {"apertus_xielu",
       {{"model_type", "apertus"}, {"hidden_size", 32}, {"intermediate_size", 64}, {"num_hidden_layers", 2},
        {"num_attention_heads", 4}, {"num_key_value_heads", 2}, {"rms_norm_eps", 1e-5}, {"vocab_size", 40}},
       {"model.embed_tokens.weight", "model.norm.weight"},
       {"model.layers.{i}.attention_layernorm.weight", "model.layers.{i}.feedforward_layernorm.weight",
        "model.layers.{i}.self_attn.q_proj.weight", "model.layers.{i}.self_attn.k_proj.weight",
        "model.layers.{i}.self_attn.v_proj.weight", "model.layers.{i}.self_attn.o_proj.weight",
        "model.layers.{i}.self_attn.q_norm.weight", "model.layers.{i}.self_attn.k_norm.weight",
        "model.layers.{i}.mlp.up_proj.weight", "model.layers.{i}.mlp.down_proj.weight",
        "model.layers.{i}.mlp.act_fn.alpha_p", "model.layers.{i}.mlp.act_fn.alpha_n", "model.layers.{i}.mlp.act_fn.beta",
        "model.layers.{i}.mlp.act_fn.eps"},
       {"lm_head.weight", "model.layers.1.self_attn.rotary_emb.inv_freq"}},
      {"lille130m_self_normed_sublayers",
       {{"model_type", "lille-130m"}, {"block_size", 512}, {"layer_norm_eps", 1e-5}, {"n_embd", 96}, {"n_head", 6},
        {"n_kv_heads", 2}, {"n_layer", 2}, {"rope_theta", 10000.0}, {"vocab_size", 40},
        {"tie_word_embeddings", false}},
       {"transformer.tok_embeddings.weight", "transformer.norm.weight"},
       {"transformer.layers.{i}.attention.norm.weight", "transformer.layers.{i}.attention.qkv_proj.weight",
        "transformer.layers.{i}.attention.out_proj.weight", "transformer.layers.{i}.feed_forward.norm.weight",
        "transformer.layers.{i}.feed_forward.gate_proj.weight", "transformer.layers.{i}.feed_forward.up_proj.weight",
        "transformer.layers.{i}.feed_forward.down_proj.weight"},
       {"lm_head.weight", "transformer.layers.0.attention.rotary_emb.inv_freq"}},
      {"nanochat_weightless_norms",
       {{"model_type", "nanochat"}, {"hidden_size", 32}, {"num_hidden_layers", 2}, {"num_attention_heads", 4},
        {"num_key_value_heads", 2}, {"vocab_size", 40}, {"max_position_embeddings", 256}, {"intermediate_size", 64},
        {"logits_softcap", 2.0}},
       {"transformer.wte.weight", "lm_head.weight"},
       {"transformer.h.{i}.attn.c_q.weight", "transformer.h.{i}.attn.c_k.weight", "transformer.h.{i}.attn.c_v.weight",
        "transformer.h.{i}.attn.c_proj.weight", "transformer.h.{i}.mlp.c_fc.weight",
        "transformer.h.{i}.mlp.c_proj.weight"},
       {}},
      {"openelm_layer_wise_widths",
       {{"model_type", "openelm"}, {"head_dim", 16}, {"num_transformer_layers", 2}, {"model_dim", 64},
        {"vocab_size", 40}, {"ffn_dim_divisor", 32}},
       {"transformer.token_embeddings.weight", "transformer.norm.weight"},
       {"transformer.layers.{i}.attn_norm.weight", "transformer.layers.{i}.ffn_norm.weight",
        "transformer.layers.{i}.attn.qkv_proj.weight", "transformer.layers.{i}.attn.out_proj.weight",
        "transformer.layers.{i}.attn.q_norm.weight", "transformer.layers.{i}.attn.k_norm.weight",
        "transformer.layers.{i}.ffn.proj_1.weight", "transformer.layers.{i}.ffn.proj_2.weight"},
       {}},
      {"internlm2_interleaved_wqkv",
       {{"model_type", "internlm2"}, {"hidden_size", 64}, {"num_hidden_layers", 2}, {"intermediate_size", 64},
        {"num_attention_heads", 4}, {"num_key_value_heads", 2}, {"rms_norm_eps", 1e-6}, {"vocab_size", 40},
        {"max_position_embeddings", 256}, {"rope_scaling", {{"type", "linear"}, {"factor", 2.0}}}},
       {"model.tok_embeddings.weight", "model.norm.weight", "output.weight"},
       {"model.layers.{i}.attention_norm.weight", "model.layers.{i}.ffn_norm.weight",
        "model.layers.{i}.attention.wqkv.weight", "model.layers.{i}.attention.wqkv.bias",
        "model.layers.{i}.attention.wo.weight", "model.layers.{i}.attention.wo.bias",
        "model.layers.{i}.feed_forward.w1.weight", "model.layers.{i}.feed_forward.w2.weight",
        "model.layers.{i}.feed_forward.w3.weight"},
       {"model.layers.0.attention.rope.inv_freq"}},
      {"mistral3_nested_sliding_query_scaling",
       {{"model_type", "mistral3"},
        {"tie_word_embeddings", true},
        {"vocab_size", 40},
        {"num_hidden_layers", 4},
        {"text_config",
         {{"hidden_size", 32}, {"num_hidden_layers", 4}, {"intermediate_size", 64}, {"num_attention_heads", 4},
          {"num_key_value_heads", 2}, {"rms_norm_eps", 1e-5}, {"vocab_size", 40}, {"sliding_window", 4},
          {"layer_types", {"sliding_attention", "full_attention", "sliding_attention", "full_attention"}},
          {"rope_parameters",
           {{"rope_theta", 1000000.0}, {"llama_4_scaling_beta", 0.1}, {"original_max_position_embeddings", 4}}}}}},
       {"model.embed_tokens.weight", "model.norm.weight"},
       kLlamaBlock,
       {"lm_head.weight"}},
      {"nanbeige_looped_passes",
       {{"model_type", "nanbeige"}, {"hidden_size", 32}, {"num_hidden_layers", 2}, {"intermediate_size", 64},
        {"num_attention_heads", 4}, {"num_key_value_heads", 2}, {"rms_norm_eps", 1e-5}, {"vocab_size", 40},
        {"num_loops", 5}, {"loop_loss_weights", {0.5, 0.5}}},
       {"model.embed_tokens.weight", "model.norm.weight", "lm_head.weight"},
       kLlamaBlock,
       {}},
      {"baichuan_m1_convolved_keys",
       {{"model_type", "baichuan_m1"}, {"vocab_size", 40}, {"hidden_size", 32}, {"intermediate_size", 64},
        {"num_hidden_layers", 2}, {"num_attention_heads", 4}, {"num_key_value_heads", 2}, {"rope_theta", 10000.0},
        {"sliding_window", 16}, {"sliding_window_layers", {1}}, {"conv_window", 2}, {"rms_norm_eps", 1e-5},
        {"num_swa_attention_heads", 2}, {"num_swa_key_value_heads", 1}, {"tie_word_embeddings", false}},
       {"model.embed_tokens.weight", "model.norm.weight", "lm_head.weight"},
       {"model.layers.{i}.input_layernorm.weight", "model.layers.{i}.post_attention_layernorm.weight",
        "model.layers.{i}.self_attn.W_pack.weight", "model.layers.{i}.self_attn.o_proj.weight",
        "model.layers.{i}.self_attn.conv_k", "model.layers.{i}.self_attn.conv_v", "model.layers.{i}.mlp.gate_proj.weight",
        "model.layers.{i}.mlp.up_proj.weight", "model.layers.{i}.mlp.down_proj.weight"},
       {}},
  };
}

/// The block count, under whichever key the architecture reads it.
std::int64_t layerCount(const json& configuration) {
  for (const char* key : {"num_hidden_layers", "n_layer", "num_transformer_layers"}) {
    if (configuration.contains(key)) return configuration.at(key).get<std::int64_t>();
  }
  throw std::invalid_argument("no layer count in " + configuration.dump());
}

std::set<std::string> expectedKeys(const Architecture& architecture) {
  std::set<std::string> keys(architecture.modelKeys.begin(), architecture.modelKeys.end());
  const std::int64_t layers = layerCount(architecture.configuration);
  for (std::int64_t i = 0; i < layers; ++i) {
    for (std::string key : architecture.blockKeys) {
      key.replace(key.find("{i}"), 3, std::to_string(i));
      keys.insert(key);
    }
  }
  return keys;
}

std::set<std::string> parameterKeys(const nd::nn::Module& model) {
  std::set<std::string> keys;
  for (const auto& [key, value] : model.parameters().flattened()) keys.insert(key);
  return keys;
}

Array tokens(std::int64_t vocabulary, std::int64_t count) {
  std::vector<std::int32_t> ids;
  for (std::int64_t i = 0; i < count; ++i) ids.push_back(static_cast<std::int32_t>((i * 7 + 3) % vocabulary));
  return nd::fromVector(ids, {1, count});
}

float maxDifference(const Array& a, const Array& b) {
  return nd::max(nd::abs(a.astype(nd::Dtype::float32) - b.astype(nd::Dtype::float32))).item<float>();
}

class DenseArchitectureTest : public ::testing::TestWithParam<Architecture> {
 protected:
  void SetUp() override {
    folder_ = fs::temp_directory_path() / ("dense-" + GetParam().name + "-" + std::to_string(::getpid()));
    fs::remove_all(folder_);
    std::map<std::string, Array> extras;
    for (const std::string& key : GetParam().droppedKeys) extras.emplace(key, nd::ones({4}));
    written_ = testing::writeDenseCheckpoint(folder_, GetParam().configuration, 11, extras);
    model_ = testing::loadDenseModel(folder_);
    vocabulary_ = GetParam().configuration.at("vocab_size").get<std::int64_t>();
  }
  void TearDown() override { fs::remove_all(folder_); }

  fs::path folder_;
  std::map<std::string, Array> written_;
  std::shared_ptr<zizezuderar::LanguageModel> model_;
  std::int64_t vocabulary_ = 0;
};

TEST_P(DenseArchitectureTest, LoadsEveryCheckpointKeyAndDropsTheRest) {
  EXPECT_EQ(parameterKeys(*model_), expectedKeys(GetParam()));
  // Every parameter holds the checkpoint's tensor as the model's clean-up
  // leaves it (some architectures rewrite values, such as a normalised head).
  const auto expected = model_->sanitize(zizezuderar::WeightDictionary(written_.begin(), written_.end()));
  for (const auto& [key, value] : model_->parameters().flattened()) {
    EXPECT_TRUE(nd::arrayEqual(value, expected.at(key))) << key;
  }
}

TEST_P(DenseArchitectureTest, IncrementalDecodingEqualsOneFullPass) {
  const Array ids = tokens(vocabulary_, 12);
  const Array full = (*model_)(ids, nullptr);
  ASSERT_EQ(full.shape(), (nd::Shape{1, 12, vocabulary_}));

  zizezuderar::KVCacheArray cache = model_->newCache(nullptr);
  std::vector<Array> steps = {(*model_)(ids.index({nd::Slice(), nd::Slice(0, 7)}), &cache)};
  for (std::int64_t i = 7; i < 12; ++i) steps.push_back((*model_)(ids.index({nd::Slice(), nd::Slice(i, i + 1)}), &cache));
  EXPECT_LT(maxDifference(nd::concatenate(steps, 1), full), 1e-4f);
}

TEST_P(DenseArchitectureTest, ChunkedPrefillLeavesTheLastTokenWithTheSameLogits) {
  const Array ids = tokens(vocabulary_, 12);
  const Array full = (*model_)(ids, nullptr);
  auto& llm = dynamic_cast<LLMModel&>(*model_);
  zizezuderar::KVCacheArray cache = llm.newCache(nullptr);
  zizezuderar::PrefillParameters prefill;
  prefill.stepSize = 3;
  const auto prepared = llm.prepare(zizezuderar::LMInput(ids.reshape({12}), std::nullopt), cache, std::nullopt, prefill);
  const auto& rest = std::get<zizezuderar::LMInput::Text>(prepared);
  ASSERT_EQ(rest.tokens.size(), 1);
  const Array last = llm(rest.tokens.expandDims(0), &cache);
  EXPECT_LT(maxDifference(last, full.index({nd::Slice(), nd::Slice(11, 12)})), 1e-4f);
}

TEST_P(DenseArchitectureTest, QuantisedCopyAgreesWithTheFloatModel) {
  const Array ids = tokens(vocabulary_, 12);
  const Array reference = (*model_)(ids, nullptr);
  const auto copy = testing::loadDenseModel(folder_);
  nd::nn::quantize(*copy, 32, 8);
  const Array quantised = (*copy)(ids, nullptr);
  // 8-bit weights move the logits by a few percent of their spread.
  const auto rms = [](const Array& x) { return std::sqrt(nd::mean(nd::square(x)).item<float>()); };
  EXPECT_LT(rms(quantised - reference), 0.05f * rms(reference));
}

TEST(DenseSanitizeTest, Mistral3TakesTheLanguageModelAndFoldsItsScales) {
  const fs::path folder = fs::temp_directory_path() / ("dense-mistral3-fp8-" + std::to_string(::getpid()));
  const json configuration = {{"model_type", "mistral3"}, {"hidden_size", 32},   {"num_hidden_layers", 1},
                              {"intermediate_size", 64},  {"num_attention_heads", 4}, {"rms_norm_eps", 1e-5},
                              {"vocab_size", 40}};
  const auto written = testing::writeDenseCheckpoint(folder, configuration, 5);
  auto model = testing::loadDenseModel(folder);
  fs::remove_all(folder);

  zizezuderar::WeightDictionary checkpoint;
  for (const auto& [key, value] : written) checkpoint.emplace("language_model." + key, value);
  checkpoint.emplace("vision_tower.patch.weight", nd::ones({2, 2}));
  const std::string query = "language_model.model.layers.0.self_attn.q_proj.";
  const std::string up = "language_model.model.layers.0.mlp.up_proj.";
  checkpoint.insert_or_assign(query + "weight_scale_inv", nd::full({1}, 2.0));
  checkpoint.emplace(query + "activation_scale", nd::ones({1}));
  // One scale per 16 × 16 block of the 64 × 32 up projection.
  const Array blockScales = nd::reshape(nd::arange(1, 9, 1, nd::Dtype::float32), {4, 2});
  checkpoint.emplace(up + "weight_scale_inv", blockScales);

  const auto sanitized = model->sanitize(checkpoint);
  std::set<std::string> keys;
  for (const auto& [key, value] : sanitized) keys.insert(key);
  std::set<std::string> expected;
  for (const auto& [key, value] : written) expected.insert(key);
  EXPECT_EQ(keys, expected);
  const Array& queryWeight = written.at("model.layers.0.self_attn.q_proj.weight");
  EXPECT_TRUE(nd::allClose(sanitized.at("model.layers.0.self_attn.q_proj.weight"), queryWeight * Array(2.0f)));
  const Array& upWeight = written.at("model.layers.0.mlp.up_proj.weight");
  const Array folded = sanitized.at("model.layers.0.mlp.up_proj.weight");
  // Row 20, column 17 lies in block (1, 1), whose scale is 4.
  EXPECT_FLOAT_EQ(folded.index({20, 17}).item<float>(), upWeight.index({20, 17}).item<float>() * 4.0f);
  EXPECT_FLOAT_EQ(folded.index({63, 0}).item<float>(), upWeight.index({63, 0}).item<float>() * 7.0f);

  // More scale rows than weight rows fit no block layout.
  checkpoint.insert_or_assign(up + "weight_scale_inv", nd::ones({128, 2}));
  EXPECT_THROW(model->sanitize(checkpoint), zizezuderar::ModelFactoryError);
}

TEST(DenseSanitizeTest, BaichuanM1ScalesItsOutputRowsToUnitLength) {
  const fs::path folder = fs::temp_directory_path() / ("dense-baichuan-head-" + std::to_string(::getpid()));
  const json configuration = {{"model_type", "baichuan_m1"}, {"vocab_size", 40}, {"hidden_size", 32},
                              {"intermediate_size", 64}, {"num_hidden_layers", 1}, {"num_attention_heads", 4},
                              {"num_key_value_heads", 2}, {"rope_theta", 10000.0}, {"sliding_window", 8},
                              {"sliding_window_layers", json::array()}, {"conv_window", 2}, {"rms_norm_eps", 1e-5},
                              {"tie_word_embeddings", false}};
  const auto written = testing::writeDenseCheckpoint(folder, configuration, 9);
  const auto model = testing::loadDenseModel(folder);
  fs::remove_all(folder);
  Array head;
  for (const auto& [key, value] : model->parameters().flattened()) {
    if (key == "lm_head.weight") head = value;
  }
  const Array rowNorms = nd::sqrt(nd::sum(nd::square(head), nd::Axes{-1}, false));
  EXPECT_TRUE(nd::allClose(rowNorms, nd::ones({40}), 1e-5, 1e-5));
  // A quantised head keeps its rows as stored.
  zizezuderar::WeightDictionary quantised(written.begin(), written.end());
  quantised.emplace("lm_head.scales", nd::ones({40, 1}));
  EXPECT_TRUE(nd::arrayEqual(model->sanitize(quantised).at("lm_head.weight"), written.at("lm_head.weight")));
}

TEST_P(DenseArchitectureTest, BuildsOneCachePerBlock) {
  const auto& provider = dynamic_cast<const zizezuderar::KVCacheDimensionProvider&>(*model_);
  // A looped model keeps one cache per pass of each block.
  const json& configuration = GetParam().configuration;
  const std::size_t passes = configuration.contains("loop_loss_weights")
                                 ? configuration.at("loop_loss_weights").size() + 1
                                 : configuration.value("num_loops", std::size_t{1});
  const auto caches = passes * static_cast<std::size_t>(layerCount(configuration));
  EXPECT_EQ(provider.kvHeads().size(), caches);
  EXPECT_EQ(model_->newCache(nullptr).size(), caches);
}

INSTANTIATE_TEST_SUITE_P(Architectures, DenseArchitectureTest, ::testing::ValuesIn(architectures()),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace textlm
