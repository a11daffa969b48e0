// The supervisor's snapshots, status streams, inspection and detail edits.
#include "Kyr/home/KyrContract.h"
#include "Kyr/home/PrivateFile.h"
#include "Kyr/home/RunRecord.h"
#include "Kyr/supervisor/KyrSupervisor.h"
#include "Kyr/supervisor/ProcessProbe.h"

#include <algorithm>

namespace kyr {

using Role = LaunchSpec::Role;
using State = KyrStatus::ServerDetail::State;

KyrStatus::ServerDetail KyrSupervisor::defaultDetail(Role role, const KyrConfig& config) const {
  return KyrStatus::ServerDetail::stopped(role, config.ports(role), logFile(role));
}

std::optional<KyrStatus::ServerDetail> KyrSupervisor::detail(Role role) const {
  std::lock_guard lock(state_);
  auto found = details_.find(role);
  if (found == details_.end()) return std::nullopt;
  return found->second;
}

void KyrSupervisor::update(Role role, const DetailEdit& edit) {
  KyrConfig settings = config();
  {
    std::lock_guard lock(state_);
    auto found = details_.find(role);
    KyrStatus::ServerDetail detail = found == details_.end() ? defaultDetail(role, settings) : found->second;
    edit(detail);
    details_[role] = std::move(detail);
  }
  publish();
}

void KyrSupervisor::publish() {
  KyrStatus status = snapshot();
  std::vector<std::shared_ptr<StatusStream>> streams;
  {
    std::lock_guard lock(state_);
    std::erase_if(observers_, [](const auto& observer) { return observer.expired(); });
    for (const auto& observer : observers_) {
      if (auto stream = observer.lock()) streams.push_back(std::move(stream));
    }
  }
  for (const auto& stream : streams) stream->push(status);
}

KyrStatus KyrSupervisor::snapshot() const {
  KyrConfig settings = config();
  KyrStatus status;
  std::optional<std::string> installing;
  {
    std::lock_guard lock(state_);
    auto found = details_.find(Role::quib);
    status.quib = found == details_.end() ? defaultDetail(Role::quib, settings) : found->second;
    found = details_.find(Role::lattix);
    status.lattix = found == details_.end() ? defaultDetail(Role::lattix, settings) : found->second;
    status.embedder = status.lattix.isUp() ? embedder_ : std::nullopt;
    installing = installing_;
  }
  if (PrivateFile::ownerAndMode(home_.serverBinary())) status.install = KyrInstallRecord::load(home_);
  if (!executables_ || !executables_->server) status.installProblem = installer().installProblem(identity_);
  bool installed = executables_.has_value() || (status.install && !status.installProblem);
  status.phase = KyrStatus::phaseOf(status.quib, status.lattix, installed, installing, status.installProblem);
  status.sharedWith = leases().others(identity_);
  status.holdsLease = holdHeld();
  status.contract = KyrContract::version;
  return status;
}

std::shared_ptr<KyrSupervisor::StatusStream> KyrSupervisor::statusStream() {
  auto stream = std::make_shared<StatusStream>();
  stream->push(snapshot());
  std::lock_guard lock(state_);
  observers_.push_back(stream);
  return stream;
}

KyrStatus KyrSupervisor::inspect(Seconds timeout) {
  std::lock_guard operation(operations_);
  std::string secret;
  try {
    secret = home_.readSecret(identity_).value_or("");
  } catch (const std::exception&) {
    secret.clear();
  }
  auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(timeout);
  for (Role role : LaunchSpec::allRoles) {
    LaunchSpec roleSpec = spec(role);
    KyrStatus::ServerDetail detail = KyrStatus::ServerDetail::stopped(role, roleSpec.ports, roleSpec.logFile);
    auto record = RunRecord::load(roleSpec.runRecord);
    std::optional<pid_t> recorded;
    if (record && record->process.pid > 0 && ManagedServer::namesLiveProcess(*record)) recorded = record->process.pid;
    auto answer = StackProbe::challengeWithBody(roleSpec, secret, wait);
    std::string port = std::to_string(roleSpec.ports.http);
    switch (answer.verdict.kind()) {
      case StackVerdict::Kind::stale:
      case StackVerdict::Kind::open:
        detail.state = State::unhealthy("port " + port + " is answered by another program");
        break;
      case StackVerdict::Kind::down:
        if (recorded) {
          detail.state = State::unhealthy("pid " + std::to_string(*recorded) + " runs but doesn't answer on " + port);
          detail.pid = *recorded;
        }
        break;
      case StackVerdict::Kind::ours: {
        auto listeners = ProcessProbe::listeningPIDs(roleSpec.ports.http);
        std::optional<pid_t> pid;
        if (recorded && listeners.contains(*recorded)) {
          pid = recorded;
        } else if (listeners.size() == 1) {
          pid = *listeners.begin();
        }
        detail.state = State::up();
        detail.adopted = true;
        detail.contract = answer.verdict.contract();
        detail.verified = pid.has_value();
        detail.pid = pid;
        if (pid && pid == recorded && record) {
          detail.startedAt = record->startedAt;
          detail.binary = record->binary;
          if (record->launcher) detail.launchedBy = record->launcher->identity;
        } else if (pid) {
          detail.binary = ProcessProbe::executablePath(*pid);
        }
        if (role == Role::lattix) {
          std::lock_guard lock(state_);
          embedder_ = answer.body ? LattixEmbedderState::parse(*answer.body) : std::nullopt;
        }
        break;
      }
    }
    std::lock_guard lock(state_);
    details_[role] = std::move(detail);
  }
  {
    std::lock_guard lock(state_);
    if (!details_[Role::lattix].isUp()) embedder_.reset();
  }
  publish();
  return snapshot();
}

}  // namespace kyr
