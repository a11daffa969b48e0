#include "ZIZEZUderar/config/HybridAttentionSchedule.h"

#include "ZIZEZUderar/config/ModelFactoryError.h"

namespace zizezuderar {

HybridAttentionSchedule::HybridAttentionSchedule(std::int64_t hiddenLayerCount, std::int64_t fullAttentionInterval,
                                                 std::optional<std::vector<std::string>> explicitLayerTypes) {
  if (hiddenLayerCount < 0) {
    throw ModelFactoryError::invalidConfiguration("num_hidden_layers must be non-negative, got " +
                                                  std::to_string(hiddenLayerCount));
  }
  if (hiddenLayerCount > kMaximumLayerCount) {
    throw ModelFactoryError::invalidConfiguration("num_hidden_layers must be at most " +
                                                  std::to_string(kMaximumLayerCount) + ", got " +
                                                  std::to_string(hiddenLayerCount));
  }
  if (explicitLayerTypes) {
    if (static_cast<std::int64_t>(explicitLayerTypes->size()) != hiddenLayerCount) {
      throw ModelFactoryError::invalidConfiguration(
          "layer_types contains " + std::to_string(explicitLayerTypes->size()) + " entries, but num_hidden_layers is " +
          std::to_string(hiddenLayerCount));
    }
    for (const std::string& type : *explicitLayerTypes) {
      if (type != linearAttention && type != fullAttention) {
        throw ModelFactoryError::invalidConfiguration("unsupported Qwen hybrid layer type '" + type + "'");
      }
    }
    layerTypes_ = std::move(*explicitLayerTypes);
    return;
  }
  if (fullAttentionInterval <= 0) {
    throw ModelFactoryError::invalidConfiguration("full_attention_interval must be positive, got " +
                                                  std::to_string(fullAttentionInterval));
  }
  layerTypes_.reserve(static_cast<std::size_t>(hiddenLayerCount));
  for (std::int64_t layer = 0; layer < hiddenLayerCount; ++layer) {
    layerTypes_.emplace_back((layer + 1) % fullAttentionInterval == 0 ? fullAttention : linearAttention);
  }
}

}  // namespace zizezuderar
