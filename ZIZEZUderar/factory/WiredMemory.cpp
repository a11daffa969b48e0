#include "ZIZEZUderar/factory/WiredMemory.h"

#include <algorithm>
#include <numeric>

#include "ZIZEZUderar/cacheplan/KVCacheApplication.h"
#include "array/Backend.h"
#include "array/Memory.h"
#include "array/Ops.h"

namespace zizezuderar {

namespace {

std::int64_t sum(std::int64_t baseline, const std::vector<std::int64_t>& sizes) {
  return std::accumulate(sizes.begin(), sizes.end(), baseline);
}

// The cap, else the recommended working-set size, else no bound.
std::optional<std::int64_t> bound(const std::optional<std::int64_t>& cap) {
  if (cap) return std::max<std::int64_t>(0, *cap);
  const std::size_t workingSet = nd::recommendedWorkingSetSize();
  if (workingSet == 0) return std::nullopt;
  return static_cast<std::int64_t>(workingSet);
}

std::int64_t bounded(std::int64_t total, const std::optional<std::int64_t>& cap) {
  const auto limit = bound(cap);
  return limit ? std::min(*limit, total) : total;
}

bool admits(std::int64_t total, std::int64_t newSize, const std::optional<std::int64_t>& cap) {
  const auto limit = bound(cap);
  return !limit || total + std::max<std::int64_t>(0, newSize) <= *limit;
}

}  // namespace

std::int64_t WiredSumPolicy::limit(std::int64_t baseline, const std::vector<std::int64_t>& activeSizes) const {
  return bounded(sum(baseline, activeSizes), cap);
}

bool WiredSumPolicy::canAdmit(std::int64_t baseline, const std::vector<std::int64_t>& activeSizes,
                              std::int64_t newSize) const {
  return admits(sum(baseline, activeSizes), newSize, cap);
}

std::int64_t WiredMaxPolicy::limit(std::int64_t baseline, const std::vector<std::int64_t>& activeSizes) const {
  const std::int64_t largest = activeSizes.empty() ? 0 : *std::max_element(activeSizes.begin(), activeSizes.end());
  return std::max(baseline, largest);
}

WiredBudgetPolicy::WiredBudgetPolicy(std::int64_t baseBytes, std::optional<std::int64_t> cap, std::string identifier)
    : identifier_(std::move(identifier)), baseBytes_(std::max<std::int64_t>(0, baseBytes)), cap_(cap) {}

std::int64_t WiredBudgetPolicy::limit(std::int64_t baseline, const std::vector<std::int64_t>& activeSizes) const {
  return bounded(sum(baseline + baseBytes_, activeSizes), cap_);
}

bool WiredBudgetPolicy::canAdmit(std::int64_t baseline, const std::vector<std::int64_t>& activeSizes,
                                 std::int64_t newSize) const {
  return admits(sum(baseline + baseBytes_, activeSizes), newSize, cap_);
}

std::int64_t WiredMemoryMeasurement::totalBytes() const noexcept {
  return std::max<std::int64_t>(0, weightBytes) + std::max<std::int64_t>(0, kvBytes) +
         std::max<std::int64_t>(0, workspaceBytes);
}

std::vector<TokenId> syntheticPromptTokens(std::int64_t count, const Tokenizer& tokenizer, const std::string& seedText) {
  if (count < 1) return {};
  const TokenId pad = tokenizer.eosTokenId().value_or(tokenizer.unknownTokenId().value_or(0));
  std::vector<TokenId> ids;
  std::string text = seedText;
  while (true) {
    const std::vector<TokenId> encoded = tokenizer.encode(text, true);
    if (encoded.empty()) {
      ids.push_back(pad);
    } else {
      ids.insert(ids.end(), encoded.begin(), encoded.end());
    }
    if (static_cast<std::int64_t>(ids.size()) >= count) break;
    text += seedText;
  }
  ids.resize(static_cast<std::size_t>(count), pad);
  return ids;
}

namespace {

// Runs the prompt into fresh caches the way a generation would, checked
// against and brought in line with the parameters' cache plan.
KVCacheArray prefillOnly(const LMInput& input, LanguageModel& model, const GenerateParameters& parameters) {
  const KVCachePlan plan = parameters.kvCachePlan();
  KVCacheArray caches = model.newCache(&parameters);
  if (plan.configuration()) validateKVCacheCompatibility(caches, *plan.configuration());
  const PrepareResult prepared = model.prepare(input, caches, std::nullopt, parameters.prefill);
  if (const auto* prefilled = std::get_if<LMOutput>(&prepared)) {
    nd::eval({prefilled->logits});
  } else {
    const auto& rest = std::get<LMInput::Text>(prepared);
    const LMInput::Text batched(nd::expandDims(rest.tokens, 0), rest.mask);
    const LMOutput output = model(batched, caches.empty() ? nullptr : &caches, std::nullopt);
    nd::eval({output.logits});
  }
  if (plan.configuration()) applyKVCacheConfigurationValidated(caches, *plan.configuration());
  return caches;
}

}  // namespace

WiredMemoryMeasurement tuneWiredMemory(const ModelContext& context, std::int64_t tokenCount,
                                       const GenerateParameters& parameters, const std::string& seedText,
                                       bool resetPeakMemory) {
  const std::vector<TokenId> ids = syntheticPromptTokens(tokenCount, *context.tokenizer, seedText);
  const LMInput input(nd::fromVector(ids, {static_cast<std::int64_t>(ids.size())}), std::nullopt);
  WiredMemoryMeasurement measurement = tuneWiredMemory(input, context, parameters, resetPeakMemory);
  measurement.tokenCount = tokenCount;
  return measurement;
}

WiredMemoryMeasurement tuneWiredMemory(const UserInput& input, const ModelContext& context,
                                       const GenerateParameters& parameters, bool resetPeakMemory) {
  return tuneWiredMemory(context.processor->prepare(input), context, parameters, resetPeakMemory);
}

WiredMemoryMeasurement tuneWiredMemory(const LMInput& input, const ModelContext& context,
                                       const GenerateParameters& parameters, bool resetPeakMemory) {
  LanguageModel& model = *context.model;
  WiredMemoryMeasurement measurement;
  for (const auto& entry : model.parameters().flattened()) {
    measurement.weightBytes += static_cast<std::int64_t>(entry.second.nbytes());
  }
  const auto active = static_cast<std::int64_t>(nd::memory::activeMemory());
  if (resetPeakMemory) nd::memory::resetPeakMemory();
  const KVCacheArray caches = prefillOnly(input, model, parameters);
  std::vector<nd::Array> state;
  for (const auto& cache : caches) {
    for (const nd::Array& array : cache->state()) state.push_back(array);
  }
  if (!state.empty()) nd::eval(state);
  for (const nd::Array& array : state) measurement.kvBytes += static_cast<std::int64_t>(array.nbytes());
  measurement.peakActiveBytes = std::max(static_cast<std::int64_t>(nd::memory::peakMemory()), active);
  measurement.workspaceBytes =
      std::max<std::int64_t>(0, measurement.peakActiveBytes - measurement.weightBytes - measurement.kvBytes);
  measurement.tokenCount = input.text.tokens.size();
  measurement.prefillStepSize = parameters.prefill.resolvedStepSize();
  return measurement;
}

}  // namespace zizezuderar
