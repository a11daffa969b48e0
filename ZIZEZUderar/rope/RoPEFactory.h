// Building and checking a model's rotary embedding from the scaling
// dictionary of its config.json (usually "rope_scaling").
//
// The dictionary's type is its "type" entry or, only when that key is
// missing, its "rope_type" entry, when that value is a string; an absent or
// empty dictionary has no type. `initializeRope` builds, by type:
//
//   "default"        the plain RoPE layer, scale 1 (a "factor" is ignored)
//   "linear"         the plain layer with scale 1 / "factor"
//   "proportional"   ProportionalRoPE over the dictionary
//   "llama3"         Llama3RoPE, maximum position count or 2048
//   "yarn", "deepseek_yarn", "telechat3-yarn"
//                    YarnRoPE: "factor" 32, "original_max_position_embeddings"
//                    4096, "beta_fast" 32, "beta_slow" 1, "mscale" 1,
//                    "mscale_all_dim" 0 when missing
//   "longrope"       SuScaledRoPE: "original_max_position_embeddings",
//                    "short_factor" and "long_factor" required, maximum
//                    position count or 131072; always rotates halves
//   "mrope"          the plain layer, scale 1; an "mrope_section" must have
//                    three entries
//
// with "default" where the dictionary has no type. Anything else is refused
// with ModelFactoryError (invalidConfiguration): "Unsupported RoPE type:
// <name>", the long-rope requirements, a section of another length, and the
// variants' own refusals; a configuration either builds a layer or is
// refused. The validators report the same conditions, and more, with the
// caller's context for the model configurations that check themselves.
//
// The type sets are built once, safely from any thread; the functions keep
// no other state.
#pragma once

#include "ZIZEZUderar/config/LooseValues.h"
#include "ZIZEZUderar/rope/RotaryLayer.h"

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace zizezuderar {

// "yarn", "deepseek_yarn", "telechat3-yarn".
const std::set<std::string>& yarnTypes();
// "default", "linear", "proportional", "llama3", "longrope", "mrope" and the
// YaRN types.
const std::set<std::string>& supportedRoPETypes();

// The dictionary's type, or nothing (see above).
std::optional<std::string> ropeType(const std::optional<LooseDictionary>& scalingConfig);

// The rotary layer for `dims` channels of a model with rope base `base`.
RotaryLayer initializeRope(int dims, float base, bool traditional, const std::optional<LooseDictionary>& scalingConfig,
                           std::optional<std::int64_t> maxPositionEmbeddings);

// Checks a scaling dictionary; throws ModelFactoryError (invalidConfiguration)
// with "<context>: <what failed>" for the first failing check. An absent
// dictionary passes. `supportedTypes` defaults to supportedRoPETypes().
void validateRoPEConfiguration(const std::optional<LooseDictionary>& scalingConfig, std::string_view context,
                               const std::optional<std::set<std::string>>& supportedTypes = std::nullopt);

// Checks that "mrope_section" is a list of three positive integers.
void validateMROPESection(const std::optional<LooseDictionary>& scalingConfig, std::string_view context);

}  // namespace zizezuderar
