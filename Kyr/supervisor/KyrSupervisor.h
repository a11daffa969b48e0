// The supervisor through which one identity (an app of the stack, or the
// stack itself) brings up and watches the two shared KyrServer service
// processes, Quib and Lattix.
//
// It provisions the identity in the stack home, installs the server program
// through the installer, makes each role run and answer a proven health
// challenge (keeping, adopting or spawning a process through its
// ManagedServer), holds the identity's lease while it wants the stack,
// watches the services by polling and restarts one that went away (at most
// 3 times in 5 minutes), and stops them when no other holder needs them.
// Every change of a role's status detail is published to the status
// streams at once.
//
// Threads: every member may be called from any thread. The long operations
// (ensure, restart, stop, inspect, a poll pass) run one at a time; snapshots,
// subscriptions and shutdownSync() are never held up by them. The poll loop
// and each delayed restart run on threads of their own that hold the
// supervisor weakly, so make it with make() and keep it in a shared_ptr.
// Dropping the supervisor ends its polling and waits for its poll loop and
// delayed restarts to end, stops nothing and removes no lease
// (shutdownSync() does that at exit).
//
// Errors: the operations throw the errors of the home (KyrHomeError,
// PrivateFileError), the installer (KyrInstallError, SignatureError) and
// the managed servers (ManagedServerError), as each operation says.
#pragma once

#include "Kyr/home/KyrConfig.h"
#include "Kyr/home/KyrHome.h"
#include "Kyr/installer/KyrInstaller.h"
#include "Kyr/supervisor/BackgroundTasks.h"
#include "Kyr/supervisor/BlockingStream.h"
#include "Kyr/supervisor/KyrLeases.h"
#include "Kyr/supervisor/KyrStatus.h"
#include "Kyr/supervisor/LaunchSpecs.h"
#include "Kyr/supervisor/ManagedServer.h"
#include "Kyr/trust/SignaturePolicy.h"

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace kyr {

class CancellableWait;

// The waits of the supervisor's own paths; tests shorten them.
struct SupervisorTimings {
  ServerTimings server;
  std::chrono::milliseconds restartDelay{500};       // before a role that went away is ensured again
  std::chrono::duration<double> followTimeout{60};   // the time-out of that ensure
  std::chrono::seconds restartWindow{300};           // the span of the restart history
  std::chrono::duration<double> managedGrace{3};     // stopping a managed server
  std::chrono::duration<double> recordedGrace{1.5};  // stopping what a run record names
  std::chrono::milliseconds stopLockWait{2000};      // for the start lock when stopping
  std::chrono::milliseconds stopLockPause{100};
};

class KyrSupervisor : public std::enable_shared_from_this<KyrSupervisor> {
 public:
  using Seconds = std::chrono::duration<double>;
  using Environment = std::map<std::string, std::string>;
  using StatusStream = BlockingStream<KyrStatus>;
  using LineStream = BlockingStream<std::string>;

  // How this identity holds the shared stack: an ordinary lease (counts
  // while this process lives), a pinned lease (until removed), or none.
  enum class Hold { lease, pinned, none };
  enum class Target { quib, lattix, all };

  // A program to run instead of the installed one (the caller's own build:
  // no install check) and the children's working directory.
  struct Executables {
    std::optional<std::filesystem::path> server;
    std::optional<std::filesystem::path> workingDirectory;
    friend bool operator==(const Executables&, const Executables&) = default;
  };

  using Timings = SupervisorTimings;

  static std::shared_ptr<KyrSupervisor> make(StackIdentity identity, KyrHome home, SignaturePolicy policy, Hold hold,
                                             std::optional<Executables> executables, LattixLaunchOptions lattixOptions,
                                             Environment environment, Seconds pollInterval, Timings timings = {});
  ~KyrSupervisor();
  KyrSupervisor(const KyrSupervisor&) = delete;
  KyrSupervisor& operator=(const KyrSupervisor&) = delete;

  const StackIdentity& identity() const noexcept { return identity_; }
  const KyrHome& home() const noexcept { return home_; }
  const SignaturePolicy& policy() const noexcept { return policy_; }
  Hold hold() const noexcept { return hold_; }
  // The app of an app identity; nothing for the stack.
  const std::optional<KyrApp>& app() const noexcept { return identity_.app(); }
  KyrInstaller installer() const { return KyrInstaller(home_, policy_); }
  bool isInstalled() const { return installer().isInstalled(); }
  KyrConfig config() const { return KyrConfig::load(home_); }
  KyrPorts quibPorts() const { return config().quibPorts(); }
  KyrPorts lattixPorts() const { return config().lattixPorts(); }
  KyrLeases leases() const { return KyrLeases(home_); }

  // Provisions the home for the identity and its lanes; returns its secret.
  std::string prepare(std::optional<std::string> displayName, std::optional<std::string> bundleIdentifier,
                      std::optional<KyrOwner> owner);

  // The role's launch spec, with kyr/config.json read now.
  LaunchSpec spec(LaunchSpec::Role role) const;
  std::filesystem::path logFile(LaunchSpec::Role role) const;

  // --- Status -------------------------------------------------------------
  KyrStatus snapshot() const;
  // A new observer's stream: the current snapshot first, then every status
  // published later. The observer ends when the caller drops the stream.
  std::shared_ptr<StatusStream> statusStream();
  // Probes both roles without starting anything, replaces both details,
  // publishes and returns a snapshot.
  KyrStatus inspect(Seconds timeout);

  // --- Install, ensure, restart ---------------------------------------------
  KyrInstallOutcome install(const KyrInstallPayload& payload, const std::optional<SignaturePolicy>& policy);
  // Nothing when the bundle carries no server program.
  std::optional<KyrInstallOutcome> install(const std::filesystem::path& bundle, std::string appVersion,
                                           std::map<std::string, std::string> publicEnvironment);
  // Takes the hold, wants the stack, ensures Quib then Lattix (each with the
  // whole time-out), then polls. A failure of Quib leaves Lattix untouched.
  void ensureRunning(Seconds timeout);
  // Makes one role run and answer; records the outcome in its detail.
  ServerHandle ensure(LaunchSpec::Role role, Seconds timeout);
  void restart(Target target, Seconds timeout);

  // --- Hold, stop, shutdown -------------------------------------------------
  // Writes the identity's lease (none for Hold::none).
  void takeHold();
  // Gives up the hold and stops restarting; leaves the services running.
  void release();
  // Releases; then, under the stack's start lock (waited for up to 2 s;
  // without it nothing is stopped) and unless another live lease remains
  // (ignored with `force`), stops Lattix, then Quib.
  void stop(bool force);
  // For app exit, from any thread: with a held ordinary lease, removes it
  // and, under the start lock and when no live lease remains, stops the
  // recorded Lattix and Quib. Does nothing for other holds.
  void shutdownSync();

  // --- Polling and restarts --------------------------------------------------
  void startPollingIfNeeded();
  // One pass over both roles.
  void pollOnce();

  // --- Developer build -------------------------------------------------------
  // Runs the checkout's build script in the background, streaming its lines,
  // and installs the result as the stack's local build.
  std::shared_ptr<LineStream> build(const std::filesystem::path& checkout, const std::string& configuration);

 private:
  struct Private {};

 public:
  KyrSupervisor(Private, StackIdentity identity, KyrHome home, SignaturePolicy policy, Hold hold,
                std::optional<Executables> executables, LattixLaunchOptions lattixOptions, Environment environment,
                Seconds pollInterval, Timings timings);

 private:
  using DetailEdit = std::function<void(KyrStatus::ServerDetail&)>;

  KyrStatus::ServerDetail defaultDetail(LaunchSpec::Role role, const KyrConfig& config) const;
  void update(LaunchSpec::Role role, const DetailEdit& edit);
  void publish();
  std::shared_ptr<ManagedServer> server(LaunchSpec::Role role, const std::string& secret);
  std::shared_ptr<ManagedServer> managed(LaunchSpec::Role role) const;
  std::optional<KyrStatus::ServerDetail> detail(LaunchSpec::Role role) const;
  void recordUp(LaunchSpec::Role role, const ServerHandle& handle);
  void recordFailure(LaunchSpec::Role role, const std::exception& error);
  ServerHandle restartOne(LaunchSpec::Role role, Seconds timeout);
  // Marks the role starting, runs `start` on its managed server and records
  // the outcome: up with the handle, or the failure (then rethrown).
  ServerHandle startRole(ManagedServer& managedServer, LaunchSpec::Role role,
                         const std::function<ServerHandle(ManagedServer&)>& start);
  void readEmbedder(const std::optional<std::string>& body);
  void cancelFollows();
  void stopRole(LaunchSpec::Role role);
  void pollRole(LaunchSpec::Role role);
  void markExited(LaunchSpec::Role role, const std::string& text);
  void follow(LaunchSpec::Role role);
  void finishFollowing(LaunchSpec::Role role, const std::shared_ptr<CancellableWait>& task);
  bool holdHeld() const;
  void setHoldHeld(bool held);

  const StackIdentity identity_;
  const KyrHome home_;
  const SignaturePolicy policy_;
  const Hold hold_;
  const std::optional<Executables> executables_;
  const LattixLaunchOptions lattixOptions_;
  const Environment environment_;
  const Seconds pollInterval_;
  const Timings timings_;

  // Serialises the long operations; a thread may re-enter (ensureRunning
  // runs ensure).
  std::recursive_mutex operations_;
  // Guards every field below; held only briefly, never across a wait.
  mutable std::mutex state_;
  std::map<LaunchSpec::Role, std::shared_ptr<ManagedServer>> servers_;
  std::map<LaunchSpec::Role, KyrStatus::ServerDetail> details_;
  std::optional<LattixEmbedderState> embedder_;
  std::optional<std::string> installing_;
  std::vector<std::weak_ptr<StatusStream>> observers_;
  std::shared_ptr<CancellableWait> poll_;
  std::map<LaunchSpec::Role, std::shared_ptr<CancellableWait>> followTasks_;
  // The poll loop and delayed restarts; waited for when the supervisor goes.
  BackgroundTasks tasks_;
  std::map<LaunchSpec::Role, std::vector<std::chrono::system_clock::time_point>> follows_;
  bool wanted_ = false;

  // Whether this identity's lease is written; read by shutdownSync.
  mutable std::mutex leaseFlag_;
  bool held_ = false;
};

}  // namespace kyr
