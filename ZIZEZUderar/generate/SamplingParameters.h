// How a generation's parameters choose its sampler and penalty processor.
// Each call builds fresh objects (one per iterator); neither fails.
//
// Sampler: temperature exactly 0 gives ArgMaxSampler whatever else is set;
// otherwise TopPSampler when any of top-p (0 < p < 1), top-k (> 0) or min-p
// (> 0) is active, else CategoricalSampler; both seeded with `seed` when
// present.
//
// Penalty processor: a PenaltyProcessor holding each penalty that is present,
// not 0 and has a positive window; nothing when none qualifies.
#pragma once

#include <memory>

#include "ZIZEZUderar/cacheplan/GenerateParameters.h"
#include "ZIZEZUderar/generate/LogitProcessor.h"

namespace zizezuderar {

std::unique_ptr<LogitSampler> samplerFor(const GenerateParameters& parameters);
std::unique_ptr<LogitProcessor> penaltyProcessorFor(const GenerateParameters& parameters);

}  // namespace zizezuderar
