// Holding the shared stack, releasing it, stopping and shutting down.
//
// The services are stopped only under the stack's start lock, so that no
// launcher starts one while it is being stopped, and only after the live
// leases were read again under that lock: a holder that arrived while the
// lock was awaited keeps the services up.
#include "Kyr/home/FileLock.h"
#include "Kyr/supervisor/CancellableWait.h"
#include "Kyr/supervisor/KyrSupervisor.h"
#include "Kyr/supervisor/ProcessProbe.h"

namespace kyr {

using Role = LaunchSpec::Role;
using State = KyrStatus::ServerDetail::State;

namespace {

// The start lock of `home`, when it can be taken within `wait`.
std::optional<FileLock> startLock(const KyrHome& home, std::chrono::milliseconds wait,
                                  std::chrono::milliseconds pause) {
  try {
    return ManagedServer::takeStartLock(home.quibRunRecord(), std::chrono::system_clock::now() + wait, pause);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace

bool KyrSupervisor::holdHeld() const {
  std::lock_guard lock(leaseFlag_);
  return held_;
}

void KyrSupervisor::setHoldHeld(bool held) {
  std::lock_guard lock(leaseFlag_);
  held_ = held;
}

void KyrSupervisor::takeHold() {
  if (hold_ == Hold::none) return;
  leases().acquire(identity_, hold_ == Hold::pinned, ProcessProbe::current(), std::chrono::system_clock::now());
  setHoldHeld(true);
}

void KyrSupervisor::cancelFollows() {
  std::lock_guard lock(state_);
  for (auto& [role, task] : followTasks_) task->cancel();
  followTasks_.clear();
}

void KyrSupervisor::release() {
  {
    std::lock_guard lock(state_);
    wanted_ = false;
  }
  cancelFollows();
  if (hold_ != Hold::none) leases().release(identity_, hold_ == Hold::pinned, ProcessProbe::current().pid);
  setHoldHeld(false);
  publish();
}

void KyrSupervisor::stopRole(Role role) {
  if (auto server = managed(role)) {
    server->stop(timings_.managedGrace);
  } else {
    ManagedServer::stopRecordedSync(home_.runRecord(role), std::nullopt, timings_.recordedGrace);
  }
  update(role, [](KyrStatus::ServerDetail& detail) {
    detail.state = State::stopped();
    detail.pid.reset();
    detail.adopted = false;
    detail.verified = false;
    detail.detail.reset();
  });
}

void KyrSupervisor::stop(bool force) {
  std::lock_guard operation(operations_);
  release();
  if (!force && !leases().live().empty()) return;
  auto lock = startLock(home_, timings_.stopLockWait, timings_.stopLockPause);
  if (!lock) return;
  if (!force && !leases().live().empty()) return;
  stopRole(Role::lattix);
  stopRole(Role::quib);
  publish();
}

void KyrSupervisor::shutdownSync() {
  if (hold_ != Hold::lease || !holdHeld()) return;
  leases().release(identity_, false, ProcessProbe::current().pid);
  setHoldHeld(false);
  if (!leases().live().empty()) return;
  auto lock = startLock(home_, timings_.stopLockWait, timings_.stopLockPause);
  if (!lock || !leases().live().empty()) return;
  ManagedServer::stopRecordedSync(home_.lattixRunRecord(), std::nullopt, timings_.recordedGrace);
  ManagedServer::stopRecordedSync(home_.quibRunRecord(), std::nullopt, timings_.recordedGrace);
}

}  // namespace kyr
