// Cooperative cancellation of the work running on a thread. Whoever starts
// cancellable work (a generation's worker, a caller prefilling a prompt)
// installs a TaskCancellationScope over a flag it shares with whoever may
// cancel; long loops below it (prefill chunks, the token loop) call
// checkTaskCancellation() between steps and stop with TaskCancelledError.
// Scopes nest per thread; without one nothing is ever cancelled.
#pragma once

#include <atomic>
#include <stdexcept>

namespace zizezuderar {

class TaskCancelledError : public std::runtime_error {
 public:
  TaskCancelledError() : std::runtime_error("The task was cancelled.") {}
};

class TaskCancellationScope {
 public:
  /// `cancelled` must outlive the scope.
  explicit TaskCancellationScope(const std::atomic<bool>& cancelled);
  ~TaskCancellationScope();
  TaskCancellationScope(const TaskCancellationScope&) = delete;
  TaskCancellationScope& operator=(const TaskCancellationScope&) = delete;

 private:
  const std::atomic<bool>* previous_;
};

/// Whether the innermost scope of this thread has been cancelled.
bool isTaskCancelled();
/// Throws TaskCancelledError when isTaskCancelled().
void checkTaskCancellation();

}  // namespace zizezuderar
