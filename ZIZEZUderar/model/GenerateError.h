// The errors of generation requests a model cannot serve. Each kind carries
// its message parts; what() is the kind's full description.
//
//   unsupportedAutoregressiveGeneration  "<model> is a block-diffusion model
//                         and cannot be decoded with autoregressive
//                         next-token generation."
//   unsupportedSpeculativeDecoding  "Speculative decoding is only supported
//                         for autoregressive language models; <model>
//                         generates tokens with block diffusion."
//   unsupportedBatchSize  "<model> block-diffusion streaming supports batch
//                         size 1, but received batch size <n>."
//   unsupportedMultimodalGeneration  "<model> is the shared DiffusionGemma
//                         language core. Use the VLM implementation for
//                         image, video, or audio inputs."
//   invalidAttentionMask  "Invalid block-diffusion attention mask: <message>"
//   invalidDiffusionConfiguration  "Invalid block-diffusion configuration:
//                         <message>"
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace zizezuderar {

class GenerateError : public std::runtime_error {
 public:
  enum class Kind {
    unsupportedAutoregressiveGeneration,
    unsupportedSpeculativeDecoding,
    unsupportedMultimodalGeneration,
    unsupportedBatchSize,
    invalidAttentionMask,
    invalidDiffusionConfiguration,
  };

  static GenerateError unsupportedAutoregressiveGeneration(std::string modelName);
  static GenerateError unsupportedSpeculativeDecoding(std::string modelName);
  static GenerateError unsupportedMultimodalGeneration(std::string modelName);
  static GenerateError unsupportedBatchSize(std::string modelName, std::int64_t batchSize);
  static GenerateError invalidAttentionMask(std::string message);
  static GenerateError invalidDiffusionConfiguration(std::string message);

  Kind kind() const noexcept { return kind_; }

 private:
  GenerateError(Kind kind, std::string description) : std::runtime_error(std::move(description)), kind_(kind) {}

  Kind kind_;
};

}  // namespace zizezuderar
