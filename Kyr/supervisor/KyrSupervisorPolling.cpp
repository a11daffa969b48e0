// Liveness polling and the restart policy.
//
// A poll pass challenges every role that is up or unhealthy. A role whose
// process is gone is marked stopped; when it had proved itself and the
// stack is wanted, it is ensured again after a short delay, unless it went
// away more than 3 times within the restart window. A lone listener that
// proves itself on a role's port is taken over, and a run record is written
// for it, so that a later stop signals that process.
#include "Kyr/home/RunRecord.h"
#include "Kyr/supervisor/CancellableWait.h"
#include "Kyr/supervisor/KyrSupervisor.h"
#include "Kyr/supervisor/ProcessProbe.h"

#include <thread>

namespace kyr {

using Role = LaunchSpec::Role;
using State = KyrStatus::ServerDetail::State;

namespace {

bool isPolled(const std::optional<KyrStatus::ServerDetail>& detail) {
  return detail && (detail->state.kind == State::Kind::up || detail->state.kind == State::Kind::unhealthy);
}

}  // namespace

void KyrSupervisor::startPollingIfNeeded() {
  std::lock_guard lock(state_);
  if (poll_) return;
  poll_ = std::make_shared<CancellableWait>();
  // The loop holds no reference: the destructor cancels it and waits for a
  // pass under way to end before anything of the supervisor goes.
  tasks_.start([this, wait = poll_, interval = pollInterval_] {
    while (wait->pause(interval)) pollOnce();
  });
}

void KyrSupervisor::pollOnce() {
  std::lock_guard operation(operations_);
  for (Role role : LaunchSpec::allRoles) pollRole(role);
}

void KyrSupervisor::pollRole(Role role) {
  auto server = managed(role);
  if (!server || !isPolled(detail(role))) return;
  const LaunchSpec& roleSpec = server->spec();
  auto answer = StackProbe::challengeWithBody(roleSpec, server->secret(), timings_.server.challengeTimeout);
  auto current = detail(role);
  if (!isPolled(current)) return;
  std::string port = std::to_string(roleSpec.ports.http);

  switch (answer.verdict.kind()) {
    case StackVerdict::Kind::down:
      if (!current->pid || !ProcessProbe::isAlive(*current->pid)) {
        markExited(role, "exited");
      } else {
        update(role, [](KyrStatus::ServerDetail& detail) { detail.state = State::unhealthy("health check failing"); });
      }
      return;
    case StackVerdict::Kind::stale:
    case StackVerdict::Kind::open:
      update(role, [&](KyrStatus::ServerDetail& detail) {
        detail.verified = false;
        detail.state = State::unhealthy("port " + port + " is answered by another program");
      });
      return;
    case StackVerdict::Kind::ours:
      break;
  }

  auto listeners = ProcessProbe::listeningPIDs(roleSpec.ports.http);
  auto contract = answer.verdict.contract();
  if (current->pid && ProcessProbe::isAlive(*current->pid) && listeners.contains(*current->pid)) {
    if (role == Role::lattix) {
      auto state = answer.body ? LattixEmbedderState::parse(*answer.body) : std::nullopt;
      std::lock_guard lock(state_);
      if (embedder_ != state) embedder_ = state;
    }
    update(role, [&](KyrStatus::ServerDetail& detail) {
      detail.state = State::up();
      detail.verified = true;
      detail.contract = contract;
      detail.detail.reset();
    });
    return;
  }
  if (listeners.empty() && current->pid && !ProcessProbe::isAlive(*current->pid)) {
    // The proof came from the role's process, which died before its socket
    // was looked for: it went away like any other exit.
    markExited(role, "exited");
    return;
  }
  if (listeners.size() != 1) {
    update(role, [&](KyrStatus::ServerDetail& detail) {
      detail.verified = false;
      detail.state = State::unhealthy("port " + port + " answers as ours from a process that can't be seen");
    });
    return;
  }

  pid_t listener = *listeners.begin();
  server->forget();
  auto record = RunRecord::load(home_.runRecord(role));
  if (!record || record->process.pid != listener) {
    if (auto stamp = ProcessProbe::stamp(listener)) {
      record = RunRecord{*stamp, ProcessProbe::executablePath(listener).value_or(""), roleSpec.ports, std::nullopt,
                         std::chrono::system_clock::now()};
      try {
        record->write(home_.runRecord(role));
      } catch (const std::exception&) {
        // Stops then go by the port's listener alone.
      }
    } else {
      record.reset();
    }
  }
  update(role, [&](KyrStatus::ServerDetail& detail) {
    detail.state = State::up();
    detail.pid = listener;
    detail.startedAt = record ? record->startedAt : std::chrono::system_clock::now();
    detail.binary = record ? std::optional(record->binary) : ProcessProbe::executablePath(listener);
    detail.adopted = true;
    detail.launchedBy = record && record->launcher ? std::optional(record->launcher->identity) : std::nullopt;
    detail.verified = true;
    detail.contract = contract;
    detail.detail.reset();
  });
}

void KyrSupervisor::markExited(Role role, const std::string& text) {
  auto before = detail(role);
  bool wasVerified = before && before->verified;
  if (auto server = managed(role)) server->forget();
  RunRecord::remove(home_.runRecord(role));
  if (role == Role::lattix) {
    std::lock_guard lock(state_);
    embedder_.reset();
  }
  update(role, [&](KyrStatus::ServerDetail& detail) {
    detail.state = State::stopped();
    detail.pid.reset();
    detail.startedAt.reset();
    detail.adopted = false;
    detail.verified = false;
    detail.detail = text;
  });
  bool wanted = false;
  {
    std::lock_guard lock(state_);
    wanted = wanted_;
  }
  if (wanted && wasVerified) follow(role);
}

void KyrSupervisor::follow(Role role) {
  std::shared_ptr<CancellableWait> task;
  std::size_t exits = 0;
  {
    std::lock_guard lock(state_);
    if (followTasks_.contains(role)) return;
    auto now = std::chrono::system_clock::now();
    auto& history = follows_[role];
    std::erase_if(history, [&](auto time) { return !(now - time < timings_.restartWindow); });
    history.push_back(now);
    exits = history.size();
    if (exits <= 3) {
      task = std::make_shared<CancellableWait>();
      followTasks_[role] = task;
    }
  }
  if (!task) {
    update(role, [&](KyrStatus::ServerDetail& detail) {
      detail.detail = "went away " + std::to_string(exits) + " times in five minutes; left stopped";
    });
    return;
  }
  tasks_.start([weak = weak_from_this(), task, role, delay = timings_.restartDelay] {
    task->pause(delay);
    if (auto supervisor = weak.lock()) supervisor->finishFollowing(role, task);
  });
}

void KyrSupervisor::finishFollowing(Role role, const std::shared_ptr<CancellableWait>& task) {
  // The pending entry goes before any poll pass runs again, so that the
  // next exit of the role is counted and followed.
  std::lock_guard operation(operations_);
  bool wanted = false;
  {
    std::lock_guard lock(state_);
    wanted = wanted_;
  }
  auto current = detail(role);
  if (wanted && !task->isCancelled() && current && current->state.kind == State::Kind::stopped) {
    try {
      ensure(role, timings_.followTimeout);
    } catch (const std::exception&) {
      // The ensure path reported the failure in the role's detail.
    }
  }
  std::lock_guard lock(state_);
  if (auto found = followTasks_.find(role); found != followTasks_.end() && found->second == task) {
    followTasks_.erase(found);
  }
}

}  // namespace kyr
