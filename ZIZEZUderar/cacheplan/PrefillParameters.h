// PrefillParameters: how a prompt is run through a model before generation
// (positions per prefill step, how the prompt is cut into steps, progress
// callbacks). A plain value.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

namespace zizezuderar {

struct PrefillParameters {
  enum class Chunking { balanced, remainder, unchunked };

  std::optional<std::int64_t> stepSize;
  Chunking chunking = Chunking::balanced;
  /// Called with (positions done, positions in all).
  std::function<void(std::int64_t, std::int64_t)> progress;
  /// Called with the number of prompt positions served from a cached prefix.
  std::function<void(std::int64_t)> prefix;
};

}  // namespace zizezuderar
