#include "server/probe/EventStream.h"

#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <string_view>
#include <thread>
#include <utility>

namespace server::probe {
namespace {

constexpr std::string_view kDataPrefix = "data: ";
constexpr std::string_view kDoneSentinel = "[DONE]";

}  // namespace

struct EventStream::State {
  explicit State(http::Response reply) : response(std::move(reply)) {}

  http::Response response;
  std::mutex mutex;
  std::condition_variable arrived;
  std::deque<std::string> payloads;
  bool ended = false;
  std::exception_ptr failure;
  std::thread reader;

  void read() {
    try {
      while (auto line = response.readLine()) {
        if (!line->starts_with(kDataPrefix)) continue;
        std::string payload = line->substr(kDataPrefix.size());
        if (payload == kDoneSentinel) break;
        const std::lock_guard lock(mutex);
        payloads.push_back(std::move(payload));
        arrived.notify_one();
      }
      finish(nullptr);
    } catch (...) {
      finish(std::current_exception());
    }
  }

  void finish(std::exception_ptr error) {
    const std::lock_guard lock(mutex);
    ended = true;
    failure = std::move(error);
    arrived.notify_one();
  }
};

EventStream::EventStream(http::Response response) : state_(std::make_unique<State>(std::move(response))) {
  state_->reader = std::thread([state = state_.get()] { state->read(); });
}

EventStream::EventStream(EventStream&&) noexcept = default;

EventStream::~EventStream() {
  if (!state_) return;
  state_->response.cancel();
  state_->reader.join();
}

std::optional<std::string> EventStream::next() {
  std::unique_lock lock(state_->mutex);
  state_->arrived.wait(lock, [&] { return !state_->payloads.empty() || state_->ended; });
  if (!state_->payloads.empty()) {
    std::string payload = std::move(state_->payloads.front());
    state_->payloads.pop_front();
    return payload;
  }
  if (state_->failure) std::rethrow_exception(state_->failure);
  return std::nullopt;
}

}  // namespace server::probe
