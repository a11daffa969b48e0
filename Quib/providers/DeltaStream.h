// A streamed reply: StreamDelta values produced by a worker thread and read
// by one consumer.
//
// The worker starts when the stream is created, not when it is first read,
// and runs with the egress refusal of the thread that created it. Its
// buffer has no bound: it never waits for the consumer. The stream ends
// once, normally or with the worker's failure; deltas handed on before a
// failure are still read first.
//
// Dropping the stream cancels the worker (its stop token is requested and
// its cancel hook run, which abandons a read in progress) and waits for it.
// next() is for one consumer thread; the stream may be moved, not copied.
#pragma once

#include "Quib/providers/StreamDelta.h"

#include <functional>
#include <memory>
#include <optional>
#include <stop_token>

namespace quib {

class DeltaStream {
 public:
  // What the worker sees of its stream.
  class Feed {
   public:
    virtual ~Feed() = default;
    // Hands `delta` to the consumer without waiting.
    virtual void yield(StreamDelta delta) = 0;
    virtual std::stop_token stopToken() const = 0;
    // Runs `cancel` (from the consumer's thread) when the stream is dropped
    // while `cancel` is set; setting nothing removes it. `cancel` must not
    // block.
    virtual void onCancel(std::function<void()> cancel) = 0;
  };

  // Starts `work` on a new thread. Returning ends the stream normally;
  // throwing ends it with that failure.
  static DeltaStream start(std::function<void(Feed&)> work);

  DeltaStream(DeltaStream&&) noexcept;
  DeltaStream& operator=(DeltaStream&&) noexcept;
  ~DeltaStream();

  // The next delta, waiting for it; nothing once the stream has ended
  // normally. Throws the worker's failure once the deltas before it are
  // read.
  std::optional<StreamDelta> next();

 private:
  struct State;
  explicit DeltaStream(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace quib
