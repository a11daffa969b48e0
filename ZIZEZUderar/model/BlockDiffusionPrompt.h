// Which prompt positions a block-diffusion model reads.
//
// Block-diffusion models take their prompt as one batch-one sequence and
// skip positions the prompt's attention mask switches off. The block
// diffusion iterator counts the kept positions as the prompt's length, and
// the diffusion model takes the prompt tokens at them. Pure; any thread.
#pragma once

#include "array/Array.h"

#include <cstdint>
#include <optional>
#include <string>

namespace zizezuderar {

// The positions (ascending, int32) whose mask entry is non-zero, or nothing
// when every position takes part or there is no mask. The mask may have any
// shape and any numeric or boolean type; its entries are read flat. Throws
// GenerateError: unsupportedBatchSize for a batch size other than 1 (mask or
// not); invalidAttentionMask when the mask's entry count is not
// `sequenceLength` ("expected <n> values for a batch-one prompt, got <m>.")
// or no entry is set ("the prompt cannot be entirely masked.").
std::optional<nd::Array> blockDiffusionPromptIndices(const std::optional<nd::Array>& mask, std::int64_t sequenceLength,
                                                     std::int64_t batchSize, const std::string& modelName);

}  // namespace zizezuderar
