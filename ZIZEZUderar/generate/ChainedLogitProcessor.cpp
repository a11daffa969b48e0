#include "ZIZEZUderar/generate/ChainedLogitProcessor.h"

namespace zizezuderar {

ChainedLogitProcessor::ChainedLogitProcessor(std::vector<std::unique_ptr<LogitProcessor>> processors)
    : processors_(std::move(processors)) {}

void ChainedLogitProcessor::prompt(const nd::Array& promptTokens) {
  for (auto& processor : processors_) processor->prompt(promptTokens);
}

nd::Array ChainedLogitProcessor::process(const nd::Array& logits) {
  nd::Array result = logits;
  for (auto& processor : processors_) result = processor->process(result);
  return result;
}

void ChainedLogitProcessor::didSample(const nd::Array& token) {
  for (auto& processor : processors_) processor->didSample(token);
}

void ChainedLogitProcessor::didEmit(TokenId token) {
  for (auto& processor : processors_) processor->didEmit(token);
}

void ChainedLogitProcessor::finalizeGeneration() {
  for (auto& processor : processors_) processor->finalizeGeneration();
}

std::unique_ptr<LogitProcessor> ChainedLogitProcessor::copy() const {
  std::vector<std::unique_ptr<LogitProcessor>> copies;
  copies.reserve(processors_.size());
  for (const auto& processor : processors_) copies.push_back(processor->copy());
  return std::make_unique<ChainedLogitProcessor>(std::move(copies));
}

std::optional<std::int64_t> ChainedLogitProcessor::generationReasoningTokenCount() const {
  for (const auto& processor : processors_) {
    const auto* counting = dynamic_cast<const GenerationReasoningTokenCounting*>(processor.get());
    if (counting == nullptr) continue;
    if (auto count = counting->generationReasoningTokenCount()) return count;
  }
  return std::nullopt;
}

}  // namespace zizezuderar
