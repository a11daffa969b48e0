#include "ZIZEZUderar/generate/SuppressedTokens.h"

#include <algorithm>
#include <cstdint>
#include <limits>

#include "array/Ops.h"

namespace zizezuderar {
namespace {

constexpr TokenId kIndexLimit = TokenId{1} << 32;

nd::Array indicesOf(const std::vector<TokenId>& ids) {
  return nd::fromVector(std::vector<std::int64_t>(ids.begin(), ids.end()), {1, static_cast<std::int64_t>(ids.size())});
}

nd::Array minusInfinity(std::size_t count, nd::Dtype dtype) {
  return nd::full({1, static_cast<std::int64_t>(count)}, -std::numeric_limits<double>::infinity(), dtype);
}

}  // namespace

std::optional<SuppressTokensProcessor> SuppressTokensProcessor::make(const std::set<TokenId>& tokenIds) {
  std::vector<TokenId> usable;
  for (TokenId id : tokenIds) {
    if (id >= 0 && id < kIndexLimit) usable.push_back(id);
  }
  if (usable.empty()) return std::nullopt;
  return SuppressTokensProcessor(std::move(usable));
}

SuppressTokensProcessor::SuppressTokensProcessor(std::vector<TokenId> sortedIds)
    : sortedIds_(std::move(sortedIds)),
      broadcastIndices_(indicesOf(sortedIds_)),
      negInfValues_(minusInfinity(sortedIds_.size(), nd::Dtype::float32)) {}

nd::Array SuppressTokensProcessor::process(const nd::Array& logits) {
  const std::int64_t vocabulary = logits.dim(-1);
  if (sortedIds_.back() < vocabulary) {
    return nd::putAlongAxis(logits, broadcastIndices_, negInfValues_.astype(logits.dtype()), -1);
  }
  const auto end = std::lower_bound(sortedIds_.begin(), sortedIds_.end(), vocabulary);
  if (end == sortedIds_.begin()) return logits;
  const std::vector<TokenId> inside(sortedIds_.begin(), end);
  return nd::putAlongAxis(logits, indicesOf(inside), minusInfinity(inside.size(), logits.dtype()), -1);
}

SuppressedTokensRegistry& SuppressedTokensRegistry::shared() {
  static SuppressedTokensRegistry registry;
  return registry;
}

void SuppressedTokensRegistry::pruneExpired() const {
  std::erase_if(table_, [](const auto& entry) { return entry.second.model.expired(); });
}

void SuppressedTokensRegistry::unite(const std::set<TokenId>& ids, const std::shared_ptr<const LanguageModel>& model) {
  if (ids.empty() || !model) return;
  std::lock_guard guard(lock_);
  pruneExpired();
  Entry& entry = table_[model.get()];
  entry.model = model;
  entry.ids.insert(ids.begin(), ids.end());
}

std::set<TokenId> SuppressedTokensRegistry::tokenIds(const std::shared_ptr<const LanguageModel>& model) const {
  std::lock_guard guard(lock_);
  pruneExpired();
  const auto found = table_.find(model.get());
  return found == table_.end() ? std::set<TokenId>() : found->second.ids;
}

std::optional<SuppressTokensProcessor> suppressTokensProcessorFor(const std::shared_ptr<const LanguageModel>& model) {
  std::set<TokenId> ids;
  if (const auto* providing = dynamic_cast<const SuppressedTokensProviding*>(model.get())) {
    ids = providing->suppressedTokenIds();
  }
  const std::set<TokenId> registered = SuppressedTokensRegistry::shared().tokenIds(model);
  ids.insert(registered.begin(), registered.end());
  return SuppressTokensProcessor::make(ids);
}

}  // namespace zizezuderar
