// How a chat session decodes speculatively: drafts come from a separate
// draft model, either already loaded or loaded by a callback the first time
// a turn needs it, `numDraftTokens` at a time. The session keeps the value
// read-only and copies it into forks; remembering a model the callback
// loaded is the session's job, so each `loadDraftModel()` over a deferred
// source calls the callback again.
//
// A draft length below 1 is refused with SpeculativeDecodingConfigurationError
// (a round must draft something to verify). Values; the callback must be
// safe to call from any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <variant>

#include "ZIZEZUderar/factory/ModelContainer.h"

namespace zizezuderar::chat {

class SpeculativeDecodingConfigurationError : public std::invalid_argument {
 public:
  explicit SpeculativeDecodingConfigurationError(std::int64_t draftLength);
  std::int64_t draftLength() const noexcept { return draftLength_; }

 private:
  std::int64_t draftLength_;
};

class SpeculativeDecodingConfig {
 public:
  using Loader = std::function<std::shared_ptr<ModelContainer>()>;
  struct Deferred {
    std::int64_t bytes;
    Loader load;
  };

  /// Throws SpeculativeDecodingConfigurationError for a length below 1.
  SpeculativeDecodingConfig(std::shared_ptr<ModelContainer> draftModel, std::int64_t numDraftTokens);
  /// A negative byte estimate counts as 0; nothing is loaded here.
  SpeculativeDecodingConfig(std::int64_t draftModelBytes, std::int64_t numDraftTokens, Loader load);

  std::int64_t numDraftTokens() const noexcept { return numDraftTokens_; }
  /// The container of an already loaded draft model.
  std::shared_ptr<ModelContainer> draftModel() const;
  /// The estimate of a deferred draft model.
  std::optional<std::int64_t> estimatedDraftModelBytes() const;
  /// The loaded container, or the callback's result (its failure passes).
  std::shared_ptr<ModelContainer> loadDraftModel() const;

 private:
  std::variant<std::shared_ptr<ModelContainer>, Deferred> source_;
  std::int64_t numDraftTokens_;
};

}  // namespace zizezuderar::chat
