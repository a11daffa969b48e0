#include "ZIZEZUderar/testing/TinyCheckpoint.h"

#include <cstdio>
#include <fstream>

#include "array/Ops.h"
#include "array/Random.h"
#include "array/Safetensors.h"
#include "platform/json/Encoder.h"
#include "platform/json/Json.h"

namespace zizezuderar::testing {

namespace fs = std::filesystem;

namespace {

std::vector<std::shared_ptr<nd::nn::Linear>> makeLayers(int count) {
  std::vector<std::shared_ptr<nd::nn::Linear>> layers;
  for (int i = 0; i < count; ++i) layers.push_back(std::make_shared<nd::nn::Linear>(TinyModel::kWidth, TinyModel::kWidth));
  return layers;
}

std::shared_ptr<nd::nn::Embedding> seededEmbedding(std::uint64_t seed) {
  nd::random::seed(seed);
  return std::make_shared<nd::nn::Embedding>(TinyModel::kVocabulary, TinyModel::kWidth);
}

void writeText(const fs::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

}  // namespace

TinyModel::TinyModel(int layerCount, std::uint64_t seed)
    : embedTokens(this, "embed_tokens", seededEmbedding(seed)),
      layers(this, "layers", makeLayers(layerCount)),
      lmHead(this, "lm_head", std::make_shared<nd::nn::Linear>(kWidth, kVocabulary, false)) {}

PrepareResult TinyModel::prepare(const LMInput& input, KVCacheArray& cache, const std::optional<LMOutput::State>&,
                                 const PrefillParameters&) {
  const nd::Array& tokens = input.text.tokens;
  return LMOutput((*this)(tokens.ndim() == 1 ? tokens.expandDims(0) : tokens, &cache));
}

nd::Array TinyModel::operator()(const nd::Array& tokens, KVCacheArray*) { return logits(tokens); }

nd::Array TinyModel::logits(const nd::Array& tokens) const {
  nd::Array x = (*embedTokens)(tokens);
  for (std::size_t i = 0; i < layers.size(); ++i) x = x + layers[i](x);
  return (*lmHead)(x);
}

KVCacheArray TinyModel::newCache(const GenerateParameters*) { return {}; }

nd::Array TinyModel::forward(const std::vector<std::int64_t>& tokens) const {
  const nd::Array ids = nd::fromVector(tokens, {static_cast<std::int64_t>(tokens.size())});
  return logits(ids);
}

std::vector<std::int64_t> TinyModel::generate(std::vector<std::int64_t> prompt, int count) const {
  std::vector<std::int64_t> generated;
  for (int i = 0; i < count; ++i) {
    // A position's logits depend on its own token only.
    const nd::Array logits = forward({prompt.back()});
    const nd::Array next = nd::argmax(logits, -1).astype(nd::Dtype::int64);
    const std::int64_t token = next.toVector<std::int64_t>().back();
    generated.push_back(token);
    prompt.push_back(token);
  }
  return generated;
}

std::map<std::string, nd::Array> writeTinyCheckpoint(const fs::path& directory, const TinyCheckpointLayout& layout) {
  fs::create_directories(directory);
  TinyModel model(layout.layerCount, layout.seed);
  nlohmann::json config = {{"model_type", "tiny"}, {"vocab_size", TinyModel::kVocabulary},
                           {"hidden_size", TinyModel::kWidth}, {"num_hidden_layers", layout.layerCount}};
  if (layout.quantization) {
    const auto& plan = *layout.quantization;
    nd::nn::quantize(model, 64, 4, nd::QuantizationMode::affine,
                     [&plan](const std::string& path, const nd::nn::Module&) -> std::optional<nd::nn::LayerQuantization> {
                       const auto quantization = plan.quantization(path);
                       if (!quantization) return std::nullopt;
                       return nd::nn::LayerQuantization{quantization->groupSize(), quantization->bits(),
                                                        quantization->mode()};
                     });
    nlohmann::json quantization = nlohmann::json::object();
    if (plan.quantization()) {
      quantization["group_size"] = plan.quantization()->groupSize();
      quantization["bits"] = plan.quantization()->bits();
    }
    for (const auto& [path, option] : plan.perLayerQuantization()) {
      if (option.isSkip()) {
        quantization[path] = false;
      } else {
        quantization[path] = {{"group_size", option.quantization()->groupSize()},
                              {"bits", option.quantization()->bits()}};
      }
    }
    config["quantization"] = quantization;
  }
  writeText(directory / "config.json", config.dump(2));

  std::map<std::string, nd::Array> weights;
  for (auto& [name, array] : model.parameters().flattened()) weights.emplace(name, array);
  if (layout.shardCount <= 1) {
    nd::saveArrays(weights, {{"format", "pt"}}, directory / "model.safetensors");
    return weights;
  }
  std::vector<std::map<std::string, nd::Array>> shards(static_cast<std::size_t>(layout.shardCount));
  nlohmann::json weightMap = nlohmann::json::object();
  const auto shardName = [&layout](std::size_t shard) {
    char fileName[64];
    std::snprintf(fileName, sizeof fileName, "model-%05zu-of-%05d.safetensors", shard + 1, layout.shardCount);
    return std::string(fileName);
  };
  std::size_t index = 0;
  for (const auto& [name, array] : weights) {
    const std::size_t shard = index++ % shards.size();
    shards[shard].emplace(name, array);
    weightMap[name] = shardName(shard);
  }
  for (std::size_t shard = 0; shard < shards.size(); ++shard) {
    nd::saveArrays(shards[shard], {{"format", "pt"}}, directory / shardName(shard));
  }
  writeText(directory / "model.safetensors.index.json",
            nlohmann::json{{"metadata", {{"total_size", 0}}}, {"weight_map", weightMap}}.dump(2));
  return weights;
}

}  // namespace zizezuderar::testing
