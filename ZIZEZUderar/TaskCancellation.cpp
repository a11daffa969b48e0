#include "ZIZEZUderar/TaskCancellation.h"

namespace zizezuderar {
namespace {

thread_local const std::atomic<bool>* currentFlag = nullptr;

}  // namespace

TaskCancellationScope::TaskCancellationScope(const std::atomic<bool>& cancelled) : previous_(currentFlag) {
  currentFlag = &cancelled;
}

TaskCancellationScope::~TaskCancellationScope() { currentFlag = previous_; }

bool isTaskCancelled() { return currentFlag != nullptr && currentFlag->load(); }

void checkTaskCancellation() {
  if (isTaskCancelled()) throw TaskCancelledError();
}

}  // namespace zizezuderar
