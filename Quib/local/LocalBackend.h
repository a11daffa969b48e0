// The check that on-device models can run here, made before every load and
// by the provider list. On-device models run on the CPU through the array
// layer; the check runs one tiny operation on it. The setting
// QUIB_LOCAL_BACKEND=off makes the check fail, so that every path that
// handles a machine without a working backend can be exercised.
//
// Stateless: each call checks afresh, from any thread.
#pragma once

#include <map>
#include <optional>
#include <string>

namespace quib::LocalBackend {

using Environment = std::map<std::string, std::string>;

// Nothing when the backend works; else the message for the operator, which
// begins "No MLX Metal library found beside KyrServer."
std::optional<std::string> failure(const Environment& environment);

}  // namespace quib::LocalBackend
