// Process-wide switches that model code reads from the environment.
//
// `qwen35FourGDNEnabled` is the default of the fused input projection of the
// Qwen3.5 gated delta-net layers, from "MLX_QWEN_FOUR_GDN". It is read once,
// on first use (safely from any number of threads), and never changes
// afterwards, whatever later happens to the environment.
#pragma once

#include <optional>
#include <string_view>

namespace zizezuderar {

bool qwen35FourGDNEnabled();

// The switch for one value of the variable: on when unset; otherwise off
// exactly when the value, trimmed of white space at both ends and
// lower-cased, is "0", "false" or "off".
bool fourGDNSwitch(std::optional<std::string_view> value);

}  // namespace zizezuderar
