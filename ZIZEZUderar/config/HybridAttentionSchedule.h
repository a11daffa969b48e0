// Which decoder layers of a hybrid model are linear attention (a gated
// delta-net layer with a recurrent state) and which are full attention
// (ordinary attention over a KV cache).
//
// Built while an architecture's configuration is decoded, from its
// "layer_types" list or, failing that, from "full_attention_interval"
// (every interval-th layer is full attention). A schedule that does not fit
// the configuration throws ModelFactoryError (invalidConfiguration), so that
// decoding fails with that error. An immutable value.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zizezuderar {

class HybridAttentionSchedule {
 public:
  static constexpr std::string_view linearAttention = "linear_attention";
  static constexpr std::string_view fullAttention = "full_attention";
  // The most decoder layers a configuration may declare; more would only
  // come from a damaged file and would size every per-layer allocation.
  static constexpr std::int64_t kMaximumLayerCount = 65536;

  // Checks, in order: a non-negative layer count (at most
  // kMaximumLayerCount); with `explicitLayerTypes`, one entry per layer,
  // each "linear_attention" or "full_attention" (the interval is not looked
  // at); without it, a positive interval.
  HybridAttentionSchedule(std::int64_t hiddenLayerCount, std::int64_t fullAttentionInterval,
                          std::optional<std::vector<std::string>> explicitLayerTypes = std::nullopt);

  // One entry per layer, in layer order.
  const std::vector<std::string>& layerTypes() const noexcept { return layerTypes_; }
  // Whether the layer at `index` is linear attention; every other entry is
  // full attention. REQUIRES: index < layerTypes().size().
  bool isLinearAttention(std::size_t index) const { return layerTypes_.at(index) == linearAttention; }

  bool operator==(const HybridAttentionSchedule&) const = default;

 private:
  std::vector<std::string> layerTypes_;
};

}  // namespace zizezuderar
