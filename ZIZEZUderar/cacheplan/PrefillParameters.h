// PrefillParameters: how a prompt is run through a model before generation
// (positions per prefill step, how the prompt is cut into steps, progress
// callbacks), with the chunk loop models run in their prompt preparation.
// A plain value. The callbacks run on the thread that prefills.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <utility>

namespace zizezuderar {

struct PrefillParameters {
  /// balanced: chunks of equal length; remainder: chunks of the step size
  /// with a shorter last one; unchunked: the model takes the prompt at once.
  enum class Chunking { balanced, remainder, unchunked };

  static constexpr std::int64_t defaultStepSize = 512;

  std::optional<std::int64_t> stepSize;
  Chunking chunking = Chunking::balanced;
  /// Called with (positions done, positions in all).
  std::function<void(std::int64_t, std::int64_t)> progress;
  /// Called with the number of prompt positions served from a cached prefix.
  std::function<void(std::int64_t)> prefix;

  /// The step size (or the default), capped by the maximum, at least 1.
  std::int64_t resolvedStepSize(std::int64_t defaultSize = defaultStepSize,
                                std::optional<std::int64_t> maximumStepSize = std::nullopt) const;
  /// The chunk length for a prompt of `length` positions; absent when
  /// unchunked.
  std::optional<std::int64_t> chunkLength(std::int64_t length, std::int64_t defaultSize = defaultStepSize,
                                          std::optional<std::int64_t> maximumStepSize = std::nullopt) const;
  /// Calls `body(start, end)` for each chunk of positions 0 ..< total,
  /// leaving at least `reserving` positions (at most one of them is sure to
  /// be left when a chunk would reach the end); reports progress, clears the
  /// array buffer cache after each chunk and returns the positions done.
  /// Checks the thread's task cancellation before each chunk and throws
  /// TaskCancelledError; body errors pass through. Unchunked does nothing.
  std::int64_t forEachChunk(std::int64_t total, std::int64_t reserving,
                            const std::function<void(std::int64_t, std::int64_t)>& body,
                            std::int64_t defaultSize = defaultStepSize,
                            std::optional<std::int64_t> maximumStepSize = std::nullopt) const;
};

}  // namespace zizezuderar
