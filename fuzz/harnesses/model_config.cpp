// A model folder's config.json over any bytes: the JSON5 pre-pass and the
// shared base configuration, then, where that decodes, what a model factory
// takes from the same document: the per-layer quantisation of a few module
// paths, the hybrid attention schedule, per-layer widths, and the rotary
// embedding, validated and built with small dimensions and run on a small
// batch, with one start position and with one per sequence.
#include "Attempt.h"

#include "ZIZEZUderar/config/BaseConfiguration.h"
#include "ZIZEZUderar/config/HybridAttentionSchedule.h"
#include "ZIZEZUderar/config/JSON5.h"
#include "ZIZEZUderar/config/LooseValues.h"
#include "ZIZEZUderar/config/ModelFactoryError.h"
#include "ZIZEZUderar/rope/RoPEFactory.h"
#include "array/Ops.h"
#include "platform/json/Errors.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace {

using zizezuderar::BaseConfiguration;
using zizezuderar::ModelFactoryError;

// The member `key` of `document` decoded as T; nothing when it is absent or
// null. Decoding failures are the JSON codec's DecodeError.
template <class T>
std::optional<T> member(const nlohmann::json& document, const char* key, const zizezuderar::JSONDecoder& decoder) {
  if (!document.is_object()) return std::nullopt;
  const auto found = document.find(key);
  if (found == document.end() || found->is_null()) return std::nullopt;
  return platform::json::decodeDocument<T>(*found, decoder.options());
}

// Runs `check`, accepting the errors configuration decoding documents.
template <class Check>
void configurationAttempt(Check&& check) {
  kyr::fuzz::attempt<platform::json::DecodeError>(
      [&] { kyr::fuzz::attempt<ModelFactoryError>(std::forward<Check>(check)); });
}

void lookUpQuantization(const BaseConfiguration& configuration) {
  const auto perLayer = configuration.perLayerQuantization();
  if (!perLayer) return;
  std::vector<std::string> layers = {"", "lm_head", "model.embed_tokens", "model.layers.0.self_attn.q_proj",
                                     "model.layers.0.mlp.gate_proj"};
  for (const auto& [layer, option] : perLayer->perLayerQuantization()) layers.push_back(layer);
  for (const auto& layer : layers) {
    if (const auto quantization = perLayer->quantization(layer)) static_cast<void>(quantization->asTuple());
  }
}

void buildSchedule(const nlohmann::json& document, const zizezuderar::JSONDecoder& decoder) {
  const auto layerCount = member<std::int64_t>(document, "num_hidden_layers", decoder).value_or(0);
  const auto interval = member<std::int64_t>(document, "full_attention_interval", decoder).value_or(4);
  auto layerTypes = member<std::vector<std::string>>(document, "layer_types", decoder);
  const zizezuderar::HybridAttentionSchedule schedule(layerCount, interval, std::move(layerTypes));
  for (std::size_t layer = 0; layer < schedule.layerTypes().size(); ++layer)
    static_cast<void>(schedule.isLinearAttention(layer));

  if (const auto widths = member<zizezuderar::IntOrIntArray>(document, "intermediate_size", decoder)) {
    const auto count = static_cast<std::size_t>(layerCount);
    widths->requireCoverage(count, "intermediate_size");
    for (std::size_t layer = 0; layer < count; ++layer) static_cast<void>((*widths)[layer]);
  }
}

void buildRoPE(const nlohmann::json& document, const zizezuderar::JSONDecoder& decoder) {
  const auto scaling = member<zizezuderar::LooseDictionary>(document, "rope_scaling", decoder);
  zizezuderar::validateRoPEConfiguration(scaling, "rope_scaling");
  if (zizezuderar::ropeType(scaling) == "mrope") zizezuderar::validateMROPESection(scaling, "rope_scaling");
  // Small heads only: the fuzzer explores the checks, not the arithmetic.
  const auto headSize = member<std::int64_t>(document, "head_dim", decoder).value_or(8);
  const int dims = static_cast<int>(std::clamp<std::int64_t>(headSize, -4, 64));
  const auto base = member<float>(document, "rope_theta", decoder).value_or(10000.0f);
  const auto traditional = member<bool>(document, "rope_traditional", decoder).value_or(false);
  const auto maxPositions = member<std::int64_t>(document, "max_position_embeddings", decoder);
  const auto layer = zizezuderar::initializeRope(dims, base, traditional, scaling, maxPositions);
  // Two sequences of two positions: one start for both, then one each.
  const auto queries = nd::ones({2, 1, 2, std::max(dims, 1)});
  static_cast<void>(layer(queries, std::int64_t{3}).shape());
  static_cast<void>(layer(queries, nd::fromVector(std::vector<std::int32_t>{0, 5}, {2})).shape());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto decoder = zizezuderar::JSONDecoder::json5();
  kyr::fuzz::attempt<platform::json::DecodeError>([&] {
    const nlohmann::json document = decoder.parse(kyr::fuzz::bytesOf(data, size));
    std::optional<BaseConfiguration> configuration;
    configurationAttempt([&] {
      configuration = platform::json::decodeDocument<BaseConfiguration>(document, decoder.options());
    });
    if (!configuration) return;
    static_cast<void>(configuration->effectiveEOSTokenIds());
    lookUpQuantization(*configuration);
    configurationAttempt([&] { buildSchedule(document, decoder); });
    configurationAttempt([&] { buildRoPE(document, decoder); });
  });
  return 0;
}
