// ChainedLogitProcessor: several processors run as one, in list order (each
// process() works on the previous one's output; every notification goes to
// each processor). copy() copies every processor. The reasoning-token count
// is the first count any member reports.
#pragma once

#include <memory>
#include <vector>

#include "ZIZEZUderar/generate/LogitProcessor.h"

namespace zizezuderar {

class ChainedLogitProcessor final : public LogitProcessor, public GenerationReasoningTokenCounting {
 public:
  explicit ChainedLogitProcessor(std::vector<std::unique_ptr<LogitProcessor>> processors);

  void prompt(const nd::Array& promptTokens) override;
  nd::Array process(const nd::Array& logits) override;
  void didSample(const nd::Array& token) override;
  void didEmit(TokenId token) override;
  void finalizeGeneration() override;
  std::unique_ptr<LogitProcessor> copy() const override;
  std::optional<std::int64_t> generationReasoningTokenCount() const override;

  const std::vector<std::unique_ptr<LogitProcessor>>& processors() const noexcept { return processors_; }

 private:
  std::vector<std::unique_ptr<LogitProcessor>> processors_;
};

}  // namespace zizezuderar
