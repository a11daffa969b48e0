#include "ZIZEZUderar/testing/AdaptableModel.h"

#include "array/Autograd.h"
#include "array/Ops.h"
#include "array/Random.h"

namespace zizezuderar::testing {

namespace {

class Pair : public nd::nn::Module {
 public:
  Pair(const char* first, const char* second, int width) {
    declareModule(first, std::make_shared<nd::nn::Linear>(width, width, false));
    declareModule(second, std::make_shared<nd::nn::Linear>(width, width, false));
    names_ = {first, second};
  }
  nd::Array operator()(const nd::Array& x) const {
    const auto& a = dynamic_cast<const nd::nn::Linear&>(*module(names_[0]));
    const auto& b = dynamic_cast<const nd::nn::Linear&>(*module(names_[1]));
    return b(a(x));
  }

 private:
  std::vector<std::string> names_;
};

}  // namespace

AdaptableBlock::AdaptableBlock(int width) {
  declareModule("self_attn", std::make_shared<Pair>("q_proj", "v_proj", width));
  declareModule("mlp", std::make_shared<Pair>("up_proj", "down_proj", width));
  declareModule("norm", std::make_shared<nd::nn::RMSNorm>(width));
}

nd::Array AdaptableBlock::operator()(const nd::Array& x) const {
  const auto& attention = dynamic_cast<const Pair&>(*module("self_attn"));
  const auto& mlp = dynamic_cast<const Pair&>(*module("mlp"));
  const auto& norm = dynamic_cast<const nd::nn::RMSNorm&>(*module("norm"));
  const nd::Array h = x + attention(norm(x));
  return h + mlp(norm(h));
}

AdaptableModel::AdaptableModel(int blockCount, std::uint64_t seed) {
  nd::random::RandomState state(seed);
  nd::random::RandomState::Scope scope(state);
  declareModule("embed_tokens", std::make_shared<nd::nn::Embedding>(kVocabulary, kWidth));
  std::vector<std::shared_ptr<nd::nn::Module>> blocks;
  for (int i = 0; i < blockCount; ++i) blocks.push_back(std::make_shared<AdaptableBlock>(kWidth));
  declareModuleList("layers", std::move(blocks));
  declareModule("lm_head", std::make_shared<nd::nn::Linear>(kWidth, kVocabulary, false));
}

PrepareResult AdaptableModel::prepare(const LMInput& input, KVCacheArray&, const std::optional<LMOutput::State>&,
                                      const PrefillParameters&) {
  return input.text;
}

nd::Array AdaptableModel::operator()(const nd::Array& tokens, KVCacheArray*) {
  nd::Array x = dynamic_cast<const nd::nn::Embedding&>(*module("embed_tokens"))(tokens);
  for (const auto& block : moduleList("layers")) x = dynamic_cast<const AdaptableBlock&>(*block)(x);
  return dynamic_cast<const nd::nn::Linear&>(*module("lm_head"))(x);
}

KVCacheArray AdaptableModel::newCache(const GenerateParameters*) { return {}; }

std::vector<std::shared_ptr<nd::nn::Module>> AdaptableModel::loraLayers() const { return moduleList("layers"); }

nd::Array AdaptableModel::logits(const std::vector<std::int64_t>& tokens) {
  nd::NoGradScope noGradients;
  return (*this)(nd::fromVector(tokens, {1, static_cast<std::int64_t>(tokens.size())}), nullptr);
}

}  // namespace zizezuderar::testing
