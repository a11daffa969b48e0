#include "ZIZEZUderar/model/GenerateError.h"

namespace zizezuderar {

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

}  // namespace zizezuderar
