// Suppressed tokens: ids that must never be sampled. Their logits become
// minus infinity before sampling.
//
// A model declares them itself (SuppressedTokensProviding) or receives them
// from its folder's generation configuration; models that do not declare the
// interface keep theirs in the process-wide SuppressedTokensRegistry, keyed by
// the model object (an entry goes when its model is freed). The registry is
// safe from any thread; the processor and sampler are values owned by one
// generation. Ids at or beyond the vocabulary size are ignored; negative ids
// and ids of 2^32 or more are dropped when the processor is built.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <vector>

#include "ZIZEZUderar/generate/LogitProcessor.h"
#include "ZIZEZUderar/model/LanguageModel.h"

namespace zizezuderar {

class SuppressedTokensProviding {
 public:
  virtual ~SuppressedTokensProviding() = default;
  virtual std::set<TokenId> suppressedTokenIds() const = 0;
  virtual void setSuppressedTokenIds(std::set<TokenId> ids) = 0;
};

class SuppressTokensProcessor final : public LogitProcessor {
 public:
  /// Absent when no usable id remains.
  static std::optional<SuppressTokensProcessor> make(const std::set<TokenId>& tokenIds);

  void prompt(const nd::Array&) override {}
  nd::Array process(const nd::Array& logits) override;
  void didSample(const nd::Array&) override {}
  std::unique_ptr<LogitProcessor> copy() const override { return std::make_unique<SuppressTokensProcessor>(*this); }

  const std::vector<TokenId>& sortedIds() const noexcept { return sortedIds_; }

 private:
  explicit SuppressTokensProcessor(std::vector<TokenId> sortedIds);

  std::vector<TokenId> sortedIds_;
  nd::Array broadcastIndices_;  // [1, n]
  nd::Array negInfValues_;      // [1, n], float32
};

/// Draws from the base sampler after suppressing the tokens.
class SuppressTokensSampler final : public LogitSampler {
 public:
  SuppressTokensSampler(std::shared_ptr<LogitSampler> base, SuppressTokensProcessor suppressor)
      : base_(std::move(base)), suppressor_(std::move(suppressor)) {}
  nd::Array sample(const nd::Array& logits) override { return base_->sample(suppressor_.process(logits)); }

 private:
  std::shared_ptr<LogitSampler> base_;
  SuppressTokensProcessor suppressor_;
};

class SuppressedTokensRegistry {
 public:
  static SuppressedTokensRegistry& shared();

  /// Adds the ids to the model's set; an empty set changes nothing.
  void unite(const std::set<TokenId>& ids, const std::shared_ptr<const LanguageModel>& model);
  /// The model's set; empty when it has none.
  std::set<TokenId> tokenIds(const std::shared_ptr<const LanguageModel>& model) const;

 private:
  struct Entry {
    std::weak_ptr<const LanguageModel> model;
    std::set<TokenId> ids;
  };
  void pruneExpired() const;

  mutable std::mutex lock_;
  mutable std::map<const LanguageModel*, Entry> table_;
};

/// The model's own suppressed ids (when it declares them) with the
/// registry's, as a processor; absent when none is usable.
std::optional<SuppressTokensProcessor> suppressTokensProcessorFor(const std::shared_ptr<const LanguageModel>& model);

}  // namespace zizezuderar
