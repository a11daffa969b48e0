// BlockDiffusionParameters: how a block-diffusion model decodes one
// generation: the acceptance rule of each denoising step, the temperature
// the denoiser samples at, and how long each block's canvas is. A plain
// copyable value carried in GenerateParameters::diffusion; autoregressive
// models ignore it. The block-diffusion iterator validates it against the
// model and resolves the canvas bounds (generate/BlockDiffusionTokenIterator.h).
#pragma once

#include <cstdint>
#include <optional>
#include <variant>

namespace zizezuderar {

struct BlockDiffusionParameters {
  /// Each step keeps the lowest-entropy positions that fit the model's
  /// entropy budget and re-randomises the others.
  struct EntropyBound {
    bool operator==(const EntropyBound&) const = default;
  };
  /// Each step reveals every hidden position whose sampled token has at
  /// least `threshold` probability (the single most confident one when none
  /// does); revealed positions stay fixed for the rest of the block.
  struct ConfidenceThreshold {
    float threshold = 0;
    bool operator==(const ConfidenceThreshold&) const = default;
  };
  using Sampler = std::variant<EntropyBound, ConfidenceThreshold>;

  /// The canvas is the remaining token budget, kept within the bounds; an
  /// absent bound takes the model's value.
  struct Adaptive {
    std::optional<std::int64_t> minimumLength;
    std::optional<std::int64_t> maximumLength;
    bool operator==(const Adaptive&) const = default;
  };
  /// The canvas always has the model's full canvas length.
  struct Full {
    bool operator==(const Full&) const = default;
  };
  using Canvas = std::variant<Adaptive, Full>;

  Sampler sampler = EntropyBound{};
  /// 0 or less picks the arg-max token at every position; above 0 the
  /// denoiser samples from the step's logits divided by this value.
  float temperature = 0;
  Canvas canvas = Adaptive{};

  bool operator==(const BlockDiffusionParameters&) const = default;
};

}  // namespace zizezuderar
