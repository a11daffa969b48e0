#include "ZIZEZUderar/session/SpeculativeDecodingConfig.h"

#include <algorithm>
#include <string>

namespace zizezuderar::chat {
namespace {

std::int64_t checkedDraftLength(std::int64_t numDraftTokens) {
  if (numDraftTokens < 1) throw SpeculativeDecodingConfigurationError(numDraftTokens);
  return numDraftTokens;
}

}  // namespace

SpeculativeDecodingConfigurationError::SpeculativeDecodingConfigurationError(std::int64_t draftLength)
    : std::invalid_argument("Speculative draft length must be at least 1; received " + std::to_string(draftLength) +
                            "."),
      draftLength_(draftLength) {}

SpeculativeDecodingConfig::SpeculativeDecodingConfig(std::shared_ptr<ModelContainer> draftModel,
                                                     std::int64_t numDraftTokens)
    : source_(std::move(draftModel)), numDraftTokens_(checkedDraftLength(numDraftTokens)) {}

SpeculativeDecodingConfig::SpeculativeDecodingConfig(std::int64_t draftModelBytes, std::int64_t numDraftTokens,
                                                     Loader load)
    : source_(Deferred{std::max<std::int64_t>(draftModelBytes, 0), std::move(load)}),
      numDraftTokens_(checkedDraftLength(numDraftTokens)) {}

std::shared_ptr<ModelContainer> SpeculativeDecodingConfig::draftModel() const {
  if (const auto* loaded = std::get_if<std::shared_ptr<ModelContainer>>(&source_)) return *loaded;
  return nullptr;
}

std::optional<std::int64_t> SpeculativeDecodingConfig::estimatedDraftModelBytes() const {
  if (const auto* deferred = std::get_if<Deferred>(&source_)) return deferred->bytes;
  return std::nullopt;
}

std::shared_ptr<ModelContainer> SpeculativeDecodingConfig::loadDraftModel() const {
  if (const auto* deferred = std::get_if<Deferred>(&source_)) return deferred->load();
  return std::get<std::shared_ptr<ModelContainer>>(source_);
}

}  // namespace zizezuderar::chat
