#include "tokenizers/chat/Limits.h"

#include "tokenizers/Error.h"

#include <string>

namespace tokenizers::chat {
namespace {

thread_local RenderBudget* activeBudget = nullptr;

}  // namespace

RenderBudget::RenderBudget(const RenderLimits& limits) : limits_(limits), previous_(activeBudget) {
  activeBudget = this;
}

RenderBudget::~RenderBudget() { activeBudget = previous_; }

const RenderLimits& currentLimits() {
  static const RenderLimits defaults;
  return activeBudget ? activeBudget->limits_ : defaults;
}

void checkTextSize(std::uint64_t bytes) {
  const auto limit = currentLimits().maximumTextBytes;
  if (bytes > limit) {
    throw TokenizerError("Chat template error: a text of " + std::to_string(bytes) + " bytes passes the limit of " +
                         std::to_string(limit) + " bytes");
  }
}

void checkListSize(std::uint64_t items) {
  const auto limit = currentLimits().maximumListLength;
  if (items > limit) {
    throw TokenizerError("Chat template error: a list of " + std::to_string(items) + " items passes the limit of " +
                         std::to_string(limit) + " items");
  }
}

void countIteration() {
  if (!activeBudget) return;
  if (++activeBudget->iterations_ > activeBudget->limits_.maximumIterations) {
    throw TokenizerError("Chat template error: the rendering passes the limit of " +
                         std::to_string(activeBudget->limits_.maximumIterations) + " loop iterations and macro calls");
  }
}

}  // namespace tokenizers::chat
