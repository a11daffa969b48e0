// DenseModel: the top model every dense decoder shares — the inner model
// under its checkpoint key (usually "model"), the optional output
// projection (usually "lm_head"; absent when the embeddings are tied, whose table
// then serves as the head), one default cache per layer, the plain
// checkpoint clean-up and the layers adapters go in.
//
// An architecture derives from it, builds its inner model and passes the
// settings below; it overrides only what departs (logit scaling, special
// cache lists, checkpoint renaming, chat conventions).
//
// The model keeps nothing between calls but its parameters; the caller owns
// the cache list. One task at a time drives a model.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "TextLM/LLMModel.h"
#include "TextLM/dense/DenseLayers.h"
#include "ZIZEZUderar/model/LanguageModel.h"

namespace textlm::dense {

struct DenseModelSettings {
  std::int64_t vocabularySize = 0;
  /// Key-value heads of each layer, one entry per block.
  std::vector<std::int64_t> kvHeads;
  bool tieWordEmbeddings = true;
  std::int64_t hiddenSize = 0;
  /// Whether lm_head (present when not tied) has a bias.
  bool lmHeadBias = false;
  std::string innerKey = "model";
  /// The key of the output projection.
  std::string headKey = "lm_head";
};

class DenseModel : public LLMModel, public zizezuderar::KVCacheDimensionProvider {
 public:
  DenseModel(std::shared_ptr<DenseInner> inner, const DenseModelSettings& settings);

  using LLMModel::operator();
  /// Logits [B, L, vocabulary] for ids [B, L].
  nd::Array operator()(const nd::Array& tokens, zizezuderar::KVCacheArray* cache) override;
  /// One cache per kvHeads entry, as makeAttentionKVCache makes them; with
  /// a sliding-window layout, rotating caches of the window for the
  /// sliding blocks.
  zizezuderar::KVCacheArray newCache(const zizezuderar::GenerateParameters* parameters) override;
  std::vector<std::int64_t> kvHeads() const override { return settings_.kvHeads; }
  /// Drops "self_attn.rotary_emb.inv_freq" tensors and, with tied
  /// embeddings, every tensor with an "lm_head" name component.
  zizezuderar::WeightDictionary sanitize(const zizezuderar::WeightDictionary& weights) override;
  using LLMModel::sanitize;
  /// The blocks of the inner model, in order.
  std::vector<std::shared_ptr<nd::nn::Module>> loraLayers() const override;

  std::int64_t vocabularySize() const noexcept { return settings_.vocabularySize; }
  const DenseModelSettings& denseSettings() const noexcept { return settings_; }

  nd::nn::ModuleSlot<DenseInner> model;
  nd::nn::ModuleSlot<nd::nn::Linear> lmHead;

 protected:
  /// The output head over the final hidden states: lm_head, or the
  /// embedding table used as a linear layer. Architectures that scale or
  /// cap logits override it.
  virtual nd::Array projectLogits(const nd::Array& hidden) const;

 private:
  DenseModelSettings settings_;
};

/// The system-message probe: applies the tokenizer's chat template to one
/// message {"role": "system", "content": "test"}; when that throws, the
/// model's conversations are rendered without system messages
/// (NoSystemMessageGenerator), otherwise with all messages. A failed probe
/// is logged once per model (`logged` remembers it), naming the error.
std::shared_ptr<const zizezuderar::MessageGenerator> probeSystemMessageGenerator(
    const zizezuderar::Tokenizer& tokenizer, const std::string& modelName, std::atomic<bool>& logged);

}  // namespace textlm::dense
