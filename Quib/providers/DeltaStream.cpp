#include "Quib/providers/DeltaStream.h"

#include "Quib/providers/VendorEgress.h"

#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>

namespace quib {

struct DeltaStream::State : Feed {
  std::mutex mutex;
  std::condition_variable changed;
  std::deque<StreamDelta> pending;
  bool ended = false;
  std::exception_ptr failure;
  std::function<void()> cancel;
  std::stop_source stopSource;
  std::thread worker;

  void yield(StreamDelta delta) override {
    {
      std::lock_guard lock(mutex);
      pending.push_back(std::move(delta));
    }
    changed.notify_one();
  }

  std::stop_token stopToken() const override { return stopSource.get_token(); }

  void onCancel(std::function<void()> hook) override {
    std::lock_guard lock(mutex);
    cancel = std::move(hook);
  }

  void end(std::exception_ptr error) {
    {
      std::lock_guard lock(mutex);
      ended = true;
      failure = std::move(error);
      cancel = nullptr;
    }
    changed.notify_one();
  }

  ~State() override {
    stopSource.request_stop();
    {
      std::lock_guard lock(mutex);
      if (cancel) cancel();
    }
    if (worker.joinable()) worker.join();
  }
};

DeltaStream DeltaStream::start(std::function<void(Feed&)> work) {
  auto state = std::make_unique<State>();
  State* feed = state.get();
  feed->worker = std::thread([feed, work = std::move(work), refusal = VendorEgress::refusal()] {
    VendorEgress::Binding binding(refusal);
    try {
      work(*feed);
      feed->end(nullptr);
    } catch (...) {
      feed->end(std::current_exception());
    }
  });
  return DeltaStream(std::move(state));
}

DeltaStream::DeltaStream(std::unique_ptr<State> state) : state_(std::move(state)) {}
DeltaStream::DeltaStream(DeltaStream&&) noexcept = default;
DeltaStream& DeltaStream::operator=(DeltaStream&&) noexcept = default;
DeltaStream::~DeltaStream() = default;

std::optional<StreamDelta> DeltaStream::next() {
  std::unique_lock lock(state_->mutex);
  state_->changed.wait(lock, [&] { return !state_->pending.empty() || state_->ended; });
  if (!state_->pending.empty()) {
    StreamDelta delta = std::move(state_->pending.front());
    state_->pending.pop_front();
    return delta;
  }
  if (state_->failure) std::rethrow_exception(std::exchange(state_->failure, nullptr));
  return std::nullopt;
}

}  // namespace quib
