#include "ZIZEZUderar/model/GenerateError.h"

namespace zizezuderar {

GenerateError GenerateError::unsupportedAutoregressiveGeneration(std::string modelName) {
  return GenerateError(Kind::unsupportedAutoregressiveGeneration,
                       modelName +
                           " is a block-diffusion model and cannot be decoded with autoregressive next-token generation.");
}

GenerateError GenerateError::unsupportedMultimodalGeneration(std::string modelName) {
  return GenerateError(Kind::unsupportedMultimodalGeneration,
                       modelName +
                           " is the shared DiffusionGemma language core. Use the VLM implementation for image, video, "
                           "or audio inputs.");
}

GenerateError GenerateError::unsupportedSpeculativeDecoding(std::string modelName) {
  return GenerateError(Kind::unsupportedSpeculativeDecoding,
                       "Speculative decoding is only supported for autoregressive language models; " + modelName +
                           " generates tokens with block diffusion.");
}

GenerateError GenerateError::unsupportedBatchSize(std::string modelName, std::int64_t batchSize) {
  return GenerateError(Kind::unsupportedBatchSize,
                       modelName + " block-diffusion streaming supports batch size 1, but received batch size " +
                           std::to_string(batchSize) + ".");
}

GenerateError GenerateError::invalidAttentionMask(std::string message) {
  return GenerateError(Kind::invalidAttentionMask, "Invalid block-diffusion attention mask: " + message);
}

GenerateError GenerateError::invalidDiffusionConfiguration(std::string message) {
  return GenerateError(Kind::invalidDiffusionConfiguration, "Invalid block-diffusion configuration: " + message);
}

}  // namespace zizezuderar
