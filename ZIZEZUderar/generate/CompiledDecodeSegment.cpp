#include "ZIZEZUderar/generate/CompiledDecodeSegment.h"

namespace zizezuderar {

std::vector<CompiledDecodeSegment> CompiledDecodeSegment::schedule(const std::vector<bool>& linearLayers) {
  std::vector<CompiledDecodeSegment> segments;
  std::vector<std::int64_t> run;
  std::optional<std::int64_t> previousAttention;
  for (std::size_t i = 0; i < linearLayers.size(); ++i) {
    const auto index = static_cast<std::int64_t>(i);
    if (linearLayers[i]) {
      run.push_back(index);
      continue;
    }
    segments.push_back({previousAttention, std::move(run), index});
    run.clear();
    previousAttention = index;
  }
  segments.push_back({previousAttention, std::move(run), std::nullopt});
  return segments;
}

std::vector<std::int64_t> CompiledDecodeSegment::layerIndices() const {
  std::vector<std::int64_t> indices;
  if (attentionPostLayer) indices.push_back(*attentionPostLayer);
  indices.insert(indices.end(), linearLayers.begin(), linearLayers.end());
  if (attentionPreLayer) indices.push_back(*attentionPreLayer);
  return indices;
}

void invalidateCompiledTraces(nd::nn::Module& module) {
  for (const auto& [path, child] : module.namedModules()) {
    if (auto* holding = dynamic_cast<CompiledTracesHolding*>(child.get())) {
      for (CompiledTraceInvalidating* trace : holding->compiledTraces()) trace->invalidate();
    }
  }
}

}  // namespace zizezuderar
