#include "Tunk/session/LattixSessionManager.h"

#include <cmath>
#include <future>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <unordered_map>

#include "Tunk/session/LattixSessionError.h"
#include "Tunk/session/PayloadName.h"

namespace tunk::session {

using lattix::v1::LattixSessionMessage;

namespace {
constexpr std::string_view kSource = "LattixSession";
}  // namespace

struct LattixSessionManager::State {
  struct Channel {
    std::uint64_t generation;
    std::shared_ptr<SessionQueue> queue;
  };

  State(std::shared_ptr<const logging::TunkLogger> logger, std::shared_ptr<Timers> timers)
      : logger(std::move(logger)), timers(std::move(timers)) {}

  // The timer's path: fails the request with `timeout` unless it has ended.
  void cancelPending(const std::string& correlationId, const Uuid& lattixId) {
    std::promise<LattixSessionMessage> waiter;
    {
      std::lock_guard lock(mutex);
      auto entry = pending.find(correlationId);
      if (entry == pending.end()) return;
      waiter = std::move(entry->second);
      pending.erase(entry);
      if (auto set = correlations.find(lattixId); set != correlations.end()) set->second.erase(correlationId);
      logger->warning("LattixSession: request [" + std::string(correlationPrefix(correlationId)) +
                      "] to Lattix " + lattixId.text() + " timed out");
    }
    waiter.set_exception(std::make_exception_ptr(LattixSessionError::timeout()));
  }

  const std::shared_ptr<const logging::TunkLogger> logger;
  const std::shared_ptr<Timers> timers;

  mutable std::mutex mutex;
  std::unordered_map<Uuid, Channel> channels;
  std::uint64_t nextGeneration = 0;
  std::unordered_map<std::string, std::promise<LattixSessionMessage>> pending;
  std::unordered_map<Uuid, std::set<std::string>> correlations;
};

LattixSessionManager::LattixSessionManager(std::shared_ptr<const logging::TunkLogger> logger,
                                           std::shared_ptr<Timers> timers)
    : state_(std::make_shared<State>(std::move(logger), std::move(timers))) {}

LattixSessionManager::~LattixSessionManager() = default;

LattixSessionManager::OpenedSession LattixSessionManager::openSession(const Uuid& lattixId) {
  std::lock_guard lock(state_->mutex);
  if (state_->channels.contains(lattixId)) throw LattixSessionError::sessionAlreadyOpen(lattixId);
  const std::uint64_t generation = ++state_->nextGeneration;
  auto queue = std::make_shared<SessionQueue>();
  state_->channels.emplace(lattixId, State::Channel{generation, queue});
  return {SessionHandle{lattixId, generation}, queue};
}

void LattixSessionManager::closeSession(const SessionHandle& handle) {
  std::vector<std::promise<LattixSessionMessage>> cancelled;
  {
    std::lock_guard lock(state_->mutex);
    auto channel = state_->channels.find(handle.lattixId);
    if (channel == state_->channels.end() || channel->second.generation != handle.generation) {
      state_->logger->warning("LattixSession: ignoring close from a stale handler for Lattix " +
                              handle.lattixId.text());
      return;
    }
    channel->second.queue->close();
    state_->channels.erase(channel);
    auto set = state_->correlations.find(handle.lattixId);
    if (set == state_->correlations.end()) return;
    std::set<std::string> ids = std::move(set->second);
    state_->correlations.erase(set);
    if (!ids.empty()) {
      state_->logger->warning("LattixSession: cancelled " + std::to_string(ids.size()) +
                              " in-flight request(s) for Lattix " + handle.lattixId.text());
    }
    for (const std::string& id : ids) {
      auto entry = state_->pending.find(id);
      if (entry == state_->pending.end()) continue;
      cancelled.push_back(std::move(entry->second));
      state_->pending.erase(entry);
    }
  }
  for (auto& waiter : cancelled) waiter.set_exception(std::make_exception_ptr(RequestCancelled()));
}

bool LattixSessionManager::hasSession(const Uuid& lattixId) const {
  std::lock_guard lock(state_->mutex);
  return state_->channels.contains(lattixId);
}

void LattixSessionManager::send(LattixSessionMessage message, const Uuid& lattixId) {
  std::lock_guard lock(state_->mutex);
  auto channel = state_->channels.find(lattixId);
  if (channel != state_->channels.end()) channel->second.queue->put(std::move(message));
}

LattixSessionMessage LattixSessionManager::request(LattixSessionMessage message, const Uuid& lattixId,
                                                   double timeoutSeconds) {
  std::future<LattixSessionMessage> answer;
  {
    std::lock_guard lock(state_->mutex);
    auto channel = state_->channels.find(lattixId);
    if (channel == state_->channels.end()) {
      state_->logger->warning("LattixSession: no active session for Lattix " + lattixId.text() +
                              " — dropping " + std::string(payloadName(message)));
      throw LattixSessionError::noSession(lattixId);
    }
    const std::string correlationId = Uuid::random().text();
    message.set_correlation_id(correlationId);
    state_->logger->info(kSource, "→ Lattix " + lattixId.text() + " [" +
                                      std::string(correlationPrefix(correlationId)) + "] " +
                                      std::string(payloadName(message)));
    std::promise<LattixSessionMessage> waiter;
    answer = waiter.get_future();
    state_->pending.emplace(correlationId, std::move(waiter));
    state_->correlations[lattixId].insert(correlationId);
    // The timer runs before the message can be seen on the queue, so
    // whoever sees the request can count on its time-out.
    const auto delay = std::chrono::nanoseconds(static_cast<std::int64_t>(std::trunc(timeoutSeconds * 1e9)));
    state_->timers->after(delay, [weak = std::weak_ptr<State>(state_), correlationId, lattixId] {
      if (auto state = weak.lock()) state->cancelPending(correlationId, lattixId);
    });
    channel->second.queue->put(std::move(message));
  }
  return answer.get();
}

void LattixSessionManager::deliver(const Uuid& from, LattixSessionMessage message) {
  std::promise<LattixSessionMessage> waiter;
  {
    std::lock_guard lock(state_->mutex);
    const std::string& id = message.correlation_id();
    auto set = state_->correlations.find(from);
    auto entry = state_->pending.find(id);
    // Only the node a request went to may answer it.
    if (entry == state_->pending.end() || set == state_->correlations.end() || !set->second.contains(id)) {
      state_->logger->warning("LattixSession: received " + std::string(payloadName(message)) +
                              " with no matching pending request [" + std::string(correlationPrefix(id)) + "]");
      return;
    }
    waiter = std::move(entry->second);
    state_->pending.erase(entry);
    set->second.erase(id);
    state_->logger->info(kSource, "← Response [" + std::string(correlationPrefix(id)) + "] " +
                                      std::string(payloadName(message)));
  }
  waiter.set_value(std::move(message));
}

}  // namespace tunk::session
