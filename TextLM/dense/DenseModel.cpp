#include "TextLM/dense/DenseModel.h"

#include <spdlog/spdlog.h>

#include "TextLM/MessageGenerators.h"
#include "ZIZEZUderar/cacheplan/CacheFactories.h"

namespace textlm::dense {

using nd::Array;

DenseModel::DenseModel(std::shared_ptr<DenseInner> inner, const DenseModelSettings& settings)
    : model(this, settings.innerKey, std::move(inner)),
      lmHead(this, settings.headKey,
             settings.tieWordEmbeddings
                 ? nullptr
                 : std::make_shared<nd::nn::Linear>(static_cast<int>(settings.hiddenSize),
                                                    static_cast<int>(settings.vocabularySize), settings.lmHeadBias)),
      settings_(settings) {}

Array DenseModel::operator()(const Array& tokens, zizezuderar::KVCacheArray* cache) {
  return projectLogits((*model)(tokens, cache));
}

Array DenseModel::projectLogits(const Array& hidden) const {
  if (lmHead.has_value()) return (*lmHead)(hidden);
  return model->embedTokens->asLinear(hidden);
}

zizezuderar::KVCacheArray DenseModel::newCache(const zizezuderar::GenerateParameters* parameters) {
  const auto& layout = model->slidingLayout();
  if (!layout) return makeAttentionCaches(parameters);
  zizezuderar::KVCacheArray caches;
  for (const bool sliding : layout->sliding) {
    caches.push_back(sliding && layout->window ? zizezuderar::makeSlidingWindowKVCache(parameters, *layout->window)
                                               : zizezuderar::makeAttentionKVCache(parameters));
  }
  return caches;
}

zizezuderar::WeightDictionary DenseModel::sanitize(const zizezuderar::WeightDictionary& weights) {
  zizezuderar::WeightDictionary kept;
  for (const auto& [key, value] : weights) {
    if (key.find("self_attn.rotary_emb.inv_freq") == std::string::npos) kept.emplace(key, value);
  }
  return zizezuderar::filterLMHeadWeights(kept, settings_.tieWordEmbeddings);
}

std::vector<std::shared_ptr<nd::nn::Module>> DenseModel::loraLayers() const {
  std::vector<std::shared_ptr<nd::nn::Module>> layers;
  for (std::size_t i = 0; i < model->layers.size(); ++i) layers.push_back(model->layers.get(i));
  return layers;
}

std::shared_ptr<const zizezuderar::MessageGenerator> probeSystemMessageGenerator(
    const zizezuderar::Tokenizer& tokenizer, const std::string& modelName, std::atomic<bool>& logged) {
  try {
    tokenizer.applyChatTemplate({zizezuderar::TemplateValue{{"role", "system"}, {"content", "test"}}});
    return std::make_shared<DefaultMessageGenerator>();
  } catch (const std::exception& error) {
    if (!logged.exchange(true)) {
      spdlog::warn("{}: the chat template rejects a system message ({}); system messages are left out", modelName,
                   error.what());
    }
    return std::make_shared<NoSystemMessageGenerator>();
  }
}

}  // namespace textlm::dense
