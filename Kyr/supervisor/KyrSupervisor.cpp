// The supervisor's state, provisioning, specs, installs, and the ensure and
// restart paths.
#include "Kyr/supervisor/KyrSupervisor.h"

#include "Kyr/home/KyrHomeError.h"
#include "Kyr/home/RunRecord.h"
#include "Kyr/records/KyrLanes.h"
#include "Kyr/supervisor/ProcessProbe.h"
#include "Kyr/supervisor/CancellableWait.h"

namespace kyr {

using Role = LaunchSpec::Role;
using State = KyrStatus::ServerDetail::State;

std::shared_ptr<KyrSupervisor> KyrSupervisor::make(StackIdentity identity, KyrHome home, SignaturePolicy policy,
                                                   Hold hold, std::optional<Executables> executables,
                                                   LattixLaunchOptions lattixOptions, Environment environment,
                                                   Seconds pollInterval, Timings timings) {
  return std::make_shared<KyrSupervisor>(Private{}, std::move(identity), std::move(home), std::move(policy), hold,
                                         std::move(executables), std::move(lattixOptions), std::move(environment),
                                         pollInterval, timings);
}

KyrSupervisor::KyrSupervisor(Private, StackIdentity identity, KyrHome home, SignaturePolicy policy, Hold hold,
                             std::optional<Executables> executables, LattixLaunchOptions lattixOptions,
                             Environment environment, Seconds pollInterval, Timings timings)
    : identity_(std::move(identity)),
      home_(std::move(home)),
      policy_(std::move(policy)),
      hold_(hold),
      executables_(std::move(executables)),
      lattixOptions_(std::move(lattixOptions)),
      environment_(std::move(environment)),
      pollInterval_(pollInterval),
      timings_(timings) {}

KyrSupervisor::~KyrSupervisor() {
  {
    std::lock_guard lock(state_);
    if (poll_) poll_->cancel();
    for (auto& [role, control] : followTasks_) control->cancel();
  }
  // The poll loop ends after a pass under way; a delayed restart holds the
  // supervisor while it runs, so none runs here unless on this very thread.
  tasks_.joinAll();
}

std::string KyrSupervisor::prepare(std::optional<std::string> displayName, std::optional<std::string> bundleIdentifier,
                                   std::optional<KyrOwner> owner) {
  auto now = std::chrono::system_clock::now();
  KyrHome::Secrets secrets = identity_.app() ? home_.provision(*identity_.app(), std::move(displayName),
                                                               std::move(bundleIdentifier), std::move(owner), now)
                                             : home_.provision(now);
  KyrLanes::ensure(home_, std::nullopt, StackIdentity::stack(), now);
  auto secret = secrets.find(identity_);
  if (secret == secrets.end()) throw KyrHomeError::missingSecret(identity_);
  return secret->second;
}

LaunchSpec KyrSupervisor::spec(Role role) const {
  std::optional<std::filesystem::path> executable;
  std::optional<std::filesystem::path> workingDirectory;
  if (executables_) {
    executable = executables_->server;
    workingDirectory = executables_->workingDirectory;
  }
  KyrConfig settings = config();
  if (role == Role::quib) {
    return LaunchSpecs::quib(home_, settings, executable, workingDirectory, std::nullopt, identity_, environment_);
  }
  return LaunchSpecs::lattix(home_, settings, executable, std::nullopt, lattixOptions_, workingDirectory, identity_,
                             environment_);
}

std::filesystem::path KyrSupervisor::logFile(Role role) const {
  return role == Role::quib ? home_.quibLogFile() : home_.lattixLogFile();
}

KyrInstallOutcome KyrSupervisor::install(const KyrInstallPayload& payload,
                                         const std::optional<SignaturePolicy>& policy) {
  {
    std::lock_guard lock(state_);
    installing_ = "installing the Morvane Intelligence Index";
  }
  publish();
  auto finish = [this] {
    {
      std::lock_guard lock(state_);
      installing_.reset();
    }
    publish();
  };
  try {
    auto outcome =
        installer().installIfNeeded(payload, identity_, policy ? policy : policy_, std::chrono::system_clock::now());
    finish();
    return outcome;
  } catch (...) {
    finish();
    throw;
  }
}

std::optional<KyrInstallOutcome> KyrSupervisor::install(const std::filesystem::path& bundle, std::string appVersion,
                                                        std::map<std::string, std::string> publicEnvironment) {
  auto payload = KyrInstallPayload::bundled(bundle, std::move(appVersion), std::move(publicEnvironment));
  if (!payload) return std::nullopt;
  return install(*payload, std::nullopt);
}

std::shared_ptr<ManagedServer> KyrSupervisor::managed(Role role) const {
  std::lock_guard lock(state_);
  auto found = servers_.find(role);
  return found == servers_.end() ? nullptr : found->second;
}

std::shared_ptr<ManagedServer> KyrSupervisor::server(Role role, const std::string& secret) {
  LaunchSpec wanted = spec(role);
  if (auto existing = managed(role); existing && existing->spec() == wanted) return existing;
  ManagedServer::Verify verify;
  if (!executables_ || !executables_->server) {
    verify = [home = home_, policy = policy_, identity = identity_](const std::filesystem::path&) {
      KyrInstaller(home, policy).verifyInstalled(identity);
    };
  }
  auto others = [home = home_, identity = identity_] { return KyrLeases(home).others(identity); };
  auto created = std::make_shared<ManagedServer>(std::move(wanted), secret, identity_, std::move(verify),
                                                 std::move(others), timings_.server);
  std::lock_guard lock(state_);
  servers_[role] = created;
  return created;
}

void KyrSupervisor::recordUp(Role role, const ServerHandle& handle) {
  auto record = RunRecord::load(home_.runRecord(role));
  update(role, [&](KyrStatus::ServerDetail& detail) {
    detail.state = State::up();
    detail.pid = handle.pid;
    detail.startedAt = record ? record->startedAt : std::chrono::system_clock::now();
    detail.ports = handle.ports;
    detail.binary = record ? std::optional(record->binary) : ProcessProbe::executablePath(handle.pid);
    detail.adopted = handle.adopted;
    detail.launchedBy = handle.launchedBy;
    detail.contract = handle.contract;
    detail.verified = true;
    detail.detail.reset();
  });
}

void KyrSupervisor::recordFailure(Role role, const std::exception& error) {
  update(role, [&](KyrStatus::ServerDetail& detail) {
    detail.state = State::stopped();
    detail.pid.reset();
    detail.verified = false;
    detail.detail = error.what();
  });
}

void KyrSupervisor::readEmbedder(const std::optional<std::string>& body) {
  {
    std::lock_guard lock(state_);
    embedder_ = body ? LattixEmbedderState::parse(*body) : std::nullopt;
  }
  publish();
}

ServerHandle KyrSupervisor::ensure(Role role, Seconds timeout) {
  std::lock_guard operation(operations_);
  std::string secret = home_.ensureSecret(identity_);
  if (!executables_ || !executables_->server) {
    try {
      installer().verifyInstalled(identity_);
    } catch (const std::exception& error) {
      update(role, [&](KyrStatus::ServerDetail& detail) {
        detail.state = State::stopped();
        detail.detail = error.what();
      });
      throw;
    }
  }
  auto managedServer = server(role, secret);
  const ServerHandle handle =
      startRole(*managedServer, role, [timeout](ManagedServer& started) { return started.ensureRunning(timeout); });
  if (role == Role::lattix) {
    LaunchSpec lattix = managedServer->spec();
    readEmbedder(StackProbe::challengeWithBody(lattix, secret, timings_.server.challengeTimeout).body);
  }
  startPollingIfNeeded();
  return handle;
}

void KyrSupervisor::ensureRunning(Seconds timeout) {
  std::lock_guard operation(operations_);
  takeHold();
  {
    std::lock_guard lock(state_);
    wanted_ = true;
  }
  ensure(Role::quib, timeout);
  ensure(Role::lattix, timeout);
  startPollingIfNeeded();
}

ServerHandle KyrSupervisor::restartOne(Role role, Seconds timeout) {
  std::string secret = home_.ensureSecret(identity_);
  if (!executables_ || !executables_->server) installer().verifyInstalled(identity_);
  auto managedServer = server(role, secret);
  return startRole(*managedServer, role, [timeout](ManagedServer& started) { return started.restart(timeout); });
}

ServerHandle KyrSupervisor::startRole(ManagedServer& managedServer, Role role,
                                      const std::function<ServerHandle(ManagedServer&)>& start) {
  update(role, [](KyrStatus::ServerDetail& detail) {
    detail.state = State::starting();
    detail.verified = false;
    detail.detail.reset();
  });
  ServerHandle handle;
  try {
    handle = start(managedServer);
  } catch (const std::exception& error) {
    recordFailure(role, error);
    throw;
  }
  recordUp(role, handle);
  return handle;
}

void KyrSupervisor::restart(Target target, Seconds timeout) {
  std::lock_guard operation(operations_);
  takeHold();
  {
    std::lock_guard lock(state_);
    wanted_ = true;
  }
  switch (target) {
    case Target::quib:
      restartOne(Role::quib, timeout);
      break;
    case Target::lattix:
      restartOne(Role::lattix, timeout);
      break;
    case Target::all:
      if (auto lattix = managed(Role::lattix)) {
        lattix->stop(timings_.managedGrace);
      } else {
        ManagedServer::stopRecordedSync(home_.lattixRunRecord(), std::nullopt, timings_.recordedGrace);
      }
      update(Role::lattix, [](KyrStatus::ServerDetail& detail) {
        detail.state = State::stopped();
        detail.pid.reset();
        detail.verified = false;
        detail.detail.reset();
      });
      restartOne(Role::quib, timeout);
      ensure(Role::lattix, timeout);
      break;
  }
  startPollingIfNeeded();
}

}  // namespace kyr
