#include "KyrIndex/KyrInstance.h"

#include "Kyr/home/KyrModels.h"
#include "Kyr/home/Text.h"
#include "Kyr/records/KyrLanes.h"
#include "Kyr/supervisor/ManagedServerError.h"
#include "KyrIndex/BundleInfo.h"

#include <thread>

namespace kyr {

namespace {

// Lattix as an app needs it: embedding on this machine with the catalogue's
// embedding model, registered with Quib.
LattixLaunchOptions appLattixOptions() {
  LattixLaunchOptions options;
  options.useMLX = true;
  options.mlxModel = KyrModels::embedding().id;
  options.mothership = true;
  return options;
}

// A phase as a line of diagnostics: its case, then its values.
std::string describe(const KyrStatus::Phase& phase) {
  using Kind = KyrStatus::Phase::Kind;
  const auto optional = [&] {
    return phase.text ? "(Optional(\"" + *phase.text + "\"))" : std::string("(nil)");
  };
  switch (phase.kind) {
    case Kind::notInstalled: return "notInstalled" + optional();
    case Kind::installing: return "installing(step: \"" + phase.text.value_or("") + "\")";
    case Kind::degraded: return "degraded(\"" + phase.text.value_or("") + "\")";
    case Kind::down: return "down" + optional();
    case Kind::starting: return "starting";
    case Kind::up: return "up";
  }
  return "down(nil)";
}

}  // namespace

KyrInstance::KyrInstance(KyrApp app, std::optional<std::string> displayName,
                         std::optional<std::string> bundleIdentifier, std::optional<KyrOwner> owner, KyrHome home,
                         std::optional<std::filesystem::path> bundle, std::optional<std::string> appVersion,
                         SignaturePolicy policy, KyrSupervisor::Hold hold)
    : KyrInstance(app, std::move(displayName), std::move(bundleIdentifier), std::move(owner), home, std::move(bundle),
                  std::move(appVersion),
                  KyrSupervisor::make(StackIdentity(app), home, std::move(policy), hold, std::nullopt,
                                      appLattixOptions(), KyrHome::processEnvironment(), std::chrono::seconds(3)),
                  std::make_shared<PosixLattixWire>(home, StackIdentity(app))) {}

KyrInstance::KyrInstance(KyrApp app, std::optional<std::string> displayName,
                         std::optional<std::string> bundleIdentifier, std::optional<KyrOwner> owner, KyrHome home,
                         std::optional<std::filesystem::path> bundle, std::optional<std::string> appVersion,
                         std::shared_ptr<KyrSupervisor> supervisor, std::shared_ptr<const LattixWire> wire,
                         Timings timings)
    : app_(app),
      displayName_(displayName.value_or(text::capitalizingFirst(app.rawValue()))),
      bundleIdentifier_(std::move(bundleIdentifier)),
      home_(home),
      requestedOwner_(std::move(owner)),
      supervisor_(std::move(supervisor)),
      client_(StackIdentity(app), home),
      bundle_(std::move(bundle)),
      appVersion_(std::move(appVersion)),
      wire_(std::move(wire)),
      session_(KyrAnswer::makeSession()),
      timings_(timings) {}

KyrOwner KyrInstance::owner() const {
  if (requestedOwner_) return *requestedOwner_;
  if (const auto lane = home_.lane(app_)) return lane->owner;
  return KyrLanes::defaultOwner(app_);
}

void KyrInstance::join(Seconds timeout) {
  supervisor_->prepare(displayName_, bundleIdentifier_, requestedOwner_);
  if (bundle_) {
    const std::string version =
        appVersion_.value_or(displayName_ + " " + bundleShortVersion(*bundle_).value_or("dev"));
    supervisor_->install(*bundle_, version, {});
  }
  for (int run = 1;; ++run) {
    try {
      supervisor_->ensureRunning(timeout);
      break;
    } catch (const ManagedServerError& error) {
      if (error.kind() != ManagedServerError::Kind::sharedServerUnproven || run == 3) throw;
    }
    std::this_thread::sleep_for(timings_.joinRetryPause);
  }
  const auto deadline =
      std::chrono::system_clock::now() + std::chrono::duration_cast<std::chrono::system_clock::duration>(timeout);
  for (;;) {
    const KyrStatus status = supervisor_->snapshot();
    if (status.quib.verified && status.lattix.verified) {
      joined_ = true;
      return;
    }
    if (std::chrono::system_clock::now() >= deadline) throw KyrInstanceError::notReady(describe(status.phase));
    std::this_thread::sleep_for(timings_.verifyPause);
  }
}

std::shared_ptr<KyrSupervisor::StatusStream> KyrInstance::status() { return supervisor_->statusStream(); }

void KyrInstance::leave() {
  supervisor_->stop(false);
  joined_ = false;
}

void KyrInstance::shutdownSync() { supervisor_->shutdownSync(); }

std::shared_ptr<KyrAnswer::EventStream> KyrInstance::ask(const std::string& question,
                                                         const KyrAnswer::Options& options) {
  return KyrAnswer::stream(question, options, app_, owner().rawValue(), home_, session_);
}

void KyrInstance::requireJoined() const {
  if (!joined_) throw KyrInstanceError::notJoined();
}

}  // namespace kyr
