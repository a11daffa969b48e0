// The shape every fan-out to the memory nodes shares: one child thread per
// node, each making one call of the session client, and the caller folding
// the children's results one at a time in the order they finish.
//
// Threads: runPerNode blocks its caller until every child has finished; the
// fold runs on the caller's thread only, so what it changes needs no lock.
// A child's task must not throw (askNode turns a failed call into nothing).
#pragma once

#include "Tunk/registration/LattixNode.h"

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace quib {

// The answer of one call to a node, or nothing when the call failed in any
// way (time-out, no live session, an answer of another kind, a cancelled
// session). Failures are not logged: a failing node simply gives nothing.
template <class Call>
auto askNode(Call&& call) noexcept -> std::optional<decltype(call())> {
  try {
    return call();
  } catch (...) {
    return std::nullopt;
  }
}

// Runs `task(node)` for every node concurrently and hands each result to
// `fold` in completion order; returns once the last result was folded.
template <class Result, class Task, class Fold>
void runPerNode(const std::vector<tunk::registration::LattixNode>& nodes, Task task, Fold fold) {
  std::mutex lock;
  std::condition_variable finished;
  std::deque<Result> results;
  std::vector<std::jthread> children;
  children.reserve(nodes.size());
  for (const auto& node : nodes) {
    children.emplace_back([&, node] {
      Result result = task(node);
      {
        std::lock_guard guard(lock);
        results.push_back(std::move(result));
      }
      finished.notify_one();
    });
  }
  for (std::size_t folded = 0; folded < nodes.size(); ++folded) {
    std::unique_lock guard(lock);
    finished.wait(guard, [&] { return !results.empty(); });
    Result next = std::move(results.front());
    results.pop_front();
    guard.unlock();
    fold(std::move(next));
  }
}

}  // namespace quib
