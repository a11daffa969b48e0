// How many streamed answers each caller may have open at once. A stream
// takes a slot before its answer starts and gives it back when it ends, so
// a caller cannot hold an unbounded number of generations and threads.
//
// Thread-safe; slots may be released from any thread.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace quib {

class StreamAllowance : public std::enable_shared_from_this<StreamAllowance> {
 public:
  explicit StreamAllowance(int perCaller) : perCaller_(perCaller) {}

  // Holds one slot of `caller` until destroyed; null when the caller's
  // slots are all taken.
  std::shared_ptr<void> take(const std::string& caller);

 private:
  struct Slot;
  void release(const std::string& caller);

  const int perCaller_;
  std::mutex mutex_;
  std::map<std::string, int> open_;
};

}  // namespace quib
