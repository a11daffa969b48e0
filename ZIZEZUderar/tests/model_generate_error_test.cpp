// The descriptions of the generation errors.
#include <gtest/gtest.h>

#include "ZIZEZUderar/model/GenerateError.h"

namespace zizezuderar {
namespace {

TEST(ModelGenerateError, Descriptions) {
  const std::vector<std::pair<GenerateError, std::string>> cases{
      {GenerateError::unsupportedAutoregressiveGeneration("M"),
       "M is a block-diffusion model and cannot be decoded with autoregressive next-token generation."},
      {GenerateError::unsupportedSpeculativeDecoding("M"),
       "Speculative decoding is only supported for autoregressive language models; M generates tokens with block "
       "diffusion."},
      {GenerateError::unsupportedMultimodalGeneration("M"),
       "M is the shared DiffusionGemma language core. Use the VLM implementation for image, video, or audio inputs."},
      {GenerateError::unsupportedBatchSize("M", 3),
       "M block-diffusion streaming supports batch size 1, but received batch size 3."},
      {GenerateError::invalidAttentionMask("x"), "Invalid block-diffusion attention mask: x"},
      {GenerateError::invalidDiffusionConfiguration("y"), "Invalid block-diffusion configuration: y"},
  };
  for (const auto& [error, text] : cases) EXPECT_EQ(error.what(), text);
}

}  // namespace
}  // namespace zizezuderar
