// Runs the same work in several child processes started at one moment, for
// tests of races between processes (not threads).
#pragma once

#include <functional>
#include <vector>

namespace kyr::testing {

// Forks `count` children; each waits until all exist, runs `work(index)`
// and exits with its result (0 to 255). Returns the exit statuses in index
// order; a child that crashed or threw reports 255. Empty when no pipe could
// be made.
std::vector<int> runInProcesses(int count, const std::function<int(int index)>& work);

}  // namespace kyr::testing
