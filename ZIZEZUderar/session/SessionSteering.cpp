#include "ZIZEZUderar/session/SessionSteering.h"

#include <algorithm>

#include "ZIZEZUderar/TaskCancellation.h"

namespace zizezuderar::chat {
namespace {

bool isBlank(const std::string& text) {
  return std::all_of(text.begin(), text.end(),
                     [](unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; });
}

}  // namespace

std::vector<SteeringControl::Request> SteeringControl::drain() {
  std::vector<Request> requests = std::move(pending_);
  pending_.clear();
  pendingBytes_ = 0;
  flags_->early = false;
  return requests;
}

std::optional<platform::ids::Uuid> SteeringControl::enqueue(const std::string& text, SteeringPolicy policy) {
  std::lock_guard guard(flags_->lock);
  if (flags_->closed || flags_->interrupted) return std::nullopt;
  if (!steerable_) throw SteeringError(SteeringError::Kind::notSteerable);
  if (pending_.size() >= SteeringLimits::maxPendingInstructions ||
      pendingBytes_ + text.size() > SteeringLimits::maxPendingBytes) {
    throw SteeringError(SteeringError::Kind::queueFull);
  }
  Request request{platform::ids::Uuid::random(), text};
  pending_.push_back(request);
  pendingBytes_ += text.size();
  if (policy == SteeringPolicy::nextSafeBoundary) flags_->early = true;
  return request.id;
}

bool SteeringControl::interrupt() {
  std::lock_guard guard(flags_->lock);
  if (flags_->closed) return false;
  flags_->interrupted = true;
  return true;
}

std::optional<bool> SteeringControl::steerableIfOpen() {
  std::lock_guard guard(flags_->lock);
  if (flags_->closed) return std::nullopt;
  return steerable_ && !flags_->interrupted;
}

std::vector<SteeringControl::Request> SteeringControl::setSteerable(bool steerable) {
  std::lock_guard guard(flags_->lock);
  steerable_ = steerable;
  if (steerable) return {};
  return drain();
}

std::vector<SteeringControl::Request> SteeringControl::take(bool closeIfEmpty) {
  std::lock_guard guard(flags_->lock);
  if (cancelled_) throw TaskCancelledError();
  if (flags_->interrupted) return {};
  std::vector<Request> requests = drain();
  if (closeIfEmpty && requests.empty()) flags_->closed = true;
  return requests;
}

std::vector<SteeringControl::Request> SteeringControl::closeAndTake() {
  std::lock_guard guard(flags_->lock);
  if (cancelled_) throw TaskCancelledError();
  flags_->closed = true;
  return drain();
}

void SteeringControl::setTask(TurnTask task) {
  bool wasCancelled = false;
  {
    std::lock_guard guard(flags_->lock);
    if (!finished_) worker_ = task;
    wasCancelled = cancelled_;
  }
  if (wasCancelled) task.cancel();
}

std::optional<TurnTask> SteeringControl::cancel() {
  std::lock_guard guard(flags_->lock);
  if (flags_->closed) return std::nullopt;
  cancelled_ = true;
  flags_->closed = true;
  drain();
  return worker_;
}

void SteeringControl::finish() {
  std::lock_guard guard(flags_->lock);
  flags_->closed = true;
  finished_ = true;
  drain();
  worker_.reset();
}

std::optional<TurnTask> SteeringControl::task() {
  std::lock_guard guard(flags_->lock);
  return worker_;
}

std::vector<std::shared_ptr<SteeringControl>> SessionSteering::candidates(std::optional<ResponseID> response) {
  std::vector<std::shared_ptr<SteeringControl>> found;
  if (response) {
    for (const auto& control : requests_) {
      if (control->responseID == *response) found.push_back(control);
    }
    return found;
  }
  if (active_) found.push_back(active_);
  for (const auto& control : requests_) {
    if (control != active_) found.push_back(control);
  }
  return found;
}

platform::ids::Uuid SessionSteering::steer(const std::string& text, SteeringPolicy policy,
                                           std::optional<ResponseID> response) {
  if (isBlank(text)) throw SteeringError(SteeringError::Kind::emptyInstruction);
  std::vector<std::shared_ptr<SteeringControl>> found;
  {
    std::lock_guard guard(lock_);
    found = candidates(response);
  }
  if (found.empty()) throw SteeringError(SteeringError::Kind::noActiveResponse);
  for (const auto& control : found) {
    if (auto id = control->enqueue(text, policy)) return *id;
  }
  throw SteeringError(SteeringError::Kind::responseEnded);
}

void SessionSteering::interrupt(std::optional<ResponseID> response) {
  std::vector<std::shared_ptr<SteeringControl>> found;
  {
    std::lock_guard guard(lock_);
    found = candidates(response);
  }
  if (found.empty()) throw SteeringError(SteeringError::Kind::noActiveResponse);
  for (const auto& control : found) {
    if (control->interrupt()) return;
  }
  throw SteeringError(SteeringError::Kind::responseEnded);
}

bool SessionSteering::canSteer(std::optional<ResponseID> response) {
  std::vector<std::shared_ptr<SteeringControl>> found;
  {
    std::lock_guard guard(lock_);
    found = candidates(response);
  }
  for (const auto& control : found) {
    if (auto steerable = control->steerableIfOpen()) return *steerable;
  }
  return false;
}

std::optional<ResponseID> SessionSteering::latestResponse() {
  std::lock_guard guard(lock_);
  if (requests_.empty()) return std::nullopt;
  return requests_.back()->responseID;
}

void SessionSteering::add(const std::shared_ptr<SteeringControl>& control) {
  std::lock_guard guard(lock_);
  requests_.push_back(control);
}

void SessionSteering::start(const std::shared_ptr<SteeringControl>& control) {
  std::lock_guard guard(lock_);
  active_ = control;
}

void SessionSteering::remove(const std::shared_ptr<SteeringControl>& control) {
  std::lock_guard guard(lock_);
  std::erase(requests_, control);
  if (active_ == control) active_.reset();
}

std::vector<std::shared_ptr<SteeringControl>> SessionSteering::registered() {
  std::lock_guard guard(lock_);
  return requests_;
}

}  // namespace zizezuderar::chat
