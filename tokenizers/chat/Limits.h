// Bounds on the work and memory of one chat-template rendering. Templates
// come with downloaded models, so a template may try to build huge texts or
// lists, or to loop for ever; rendering stops with a TokenizerError when it
// passes a bound, instead of exhausting memory or time.
//
// A RenderBudget installs the limits for the renderings of the calling thread
// while it lives (renderings on other threads keep their own); checks made
// with no budget installed hold to the default limits.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tokenizers::chat {

struct RenderLimits {
  // Bytes of any one text a rendering builds, its output included.
  std::size_t maximumTextBytes = std::size_t{64} << 20;
  // Items of any one list a rendering builds.
  std::size_t maximumListLength = 1'000'000;
  // Loop bodies and macro calls run by one rendering, all together.
  std::uint64_t maximumIterations = 1'000'000;
};

class RenderBudget {
 public:
  explicit RenderBudget(const RenderLimits& limits);
  ~RenderBudget();
  RenderBudget(const RenderBudget&) = delete;
  RenderBudget& operator=(const RenderBudget&) = delete;

 private:
  friend void countIteration();
  friend const RenderLimits& currentLimits();
  RenderLimits limits_;
  std::uint64_t iterations_ = 0;
  RenderBudget* previous_;
};

// The limits of the rendering running on this thread.
const RenderLimits& currentLimits();

// Throw TokenizerError when a text of `bytes` bytes or a list of `items`
// items would pass the current limits.
void checkTextSize(std::uint64_t bytes);
void checkListSize(std::uint64_t items);

// Counts one loop body or macro call; throws TokenizerError past the limit.
void countIteration();

}  // namespace tokenizers::chat
