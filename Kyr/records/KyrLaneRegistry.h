// A service's view of the lanes file: which lane an app writes to, which app
// a lane belongs to, who owns an app's lane and how an app is named.
//
// The view is held in memory and replaced whole when the file is re-read:
// at most once per minimum interval, when the file's change stamp moved
// (owner) or when a lookup by lane id misses (app, contains). An app without
// a lane gets one on the spot (id), registered in the home with the stack
// as registrar, without waiting for the interval. A registry over a fixed
// table never reads a file and never registers.
//
// Thread-safety: one registry serves all request handlers of a service; any
// member may be called from any thread. A mutex guards only the view and
// its two stamps; file-system work runs outside it, so a slow disk never
// blocks other lookups. Concurrent reloads and registrations each replace
// the view whole; the last to take the mutex stands.
#pragma once

#include "Kyr/home/KyrApp.h"
#include "Kyr/home/KyrHome.h"
#include "Kyr/home/KyrOwner.h"
#include "Kyr/home/PrivateFile.h"
#include "Kyr/records/KyrLanes.h"
#include "Kyr/records/LaneID.h"
#include "platform/time/Timestamp.h"

#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>

namespace kyr {

// No lane could be given for an app: the registry has no home to register
// one in.
class KyrLaneRegistryError : public std::runtime_error {
 public:
  static KyrLaneRegistryError unregistered(const KyrApp& app);

  const KyrApp& app() const noexcept { return app_; }
  friend bool operator==(const KyrLaneRegistryError& a, const KyrLaneRegistryError& b) noexcept {
    return a.app_ == b.app_;
  }

 private:
  explicit KyrLaneRegistryError(KyrApp app);
  KyrApp app_;
};

class KyrLaneRegistry {
 public:
  // The clock of loads and of the interval test; must be safe to call from
  // several threads. Registration dates always come from the system clock.
  using Clock = std::function<platform::time::Timestamp()>;
  using Seconds = std::chrono::duration<double>;

  static platform::time::Timestamp systemClock() { return std::chrono::system_clock::now(); }

  // A registry over `home`'s lanes file, loaded now.
  KyrLaneRegistry(KyrHome home, Seconds minimumReloadInterval, Clock now = systemClock);
  // A registry over a fixed table: never loads, never registers.
  explicit KyrLaneRegistry(KyrLanes fixed);

  KyrLaneRegistry(const KyrLaneRegistry&) = delete;
  KyrLaneRegistry& operator=(const KyrLaneRegistry&) = delete;

  // The current view, without reloading.
  KyrLanes snapshot() const;

  // The lane's owner, or the default owner rule for an app without a lane;
  // reloads first when the file changed and the interval has passed.
  KyrOwner owner(const KyrApp& app) const;

  // The app's lane id; on a miss registers the lane in the home (the stack
  // as registrar) and adopts the result. Callers pass only an app whose
  // caller was authenticated. Throws KyrLaneRegistryError without a home,
  // and the errors of KyrLanes::ensure unchanged (the view stays).
  LaneID id(const KyrApp& app) const;

  // The app whose lane has `id`; on a miss reloads when the interval has
  // passed and looks again.
  std::optional<KyrApp> app(const LaneID& id) const;
  bool contains(const LaneID& id) const { return app(id).has_value(); }

  // The display name registered in the lanes file now (the view is not
  // used), else the app's name capitalised. Never fails.
  std::string displayName(const KyrApp& app) const;

 private:
  // The lanes file's change stamp, or nothing when it cannot be read.
  static std::optional<FileIdentity> modified(const KyrHome& home);
  // The file's lanes, or an empty table on any failure.
  static KyrLanes loadView(const KyrHome& home);

  void reloadIfChanged() const;
  // Loads when the interval has passed since the last load; tells whether
  // it did.
  bool reloadIfAllowed() const;
  void adopt(KyrLanes lanes, platform::time::Timestamp loadedAt, std::optional<FileIdentity> stamp) const;

  const std::optional<KyrHome> home_;
  const Seconds minimumReloadInterval_;
  const Clock now_;

  mutable std::mutex mutex_;
  mutable KyrLanes lanes_;                          // guarded by mutex_
  mutable platform::time::Timestamp loadedAt_;      // guarded by mutex_
  mutable std::optional<FileIdentity> loadedStamp_;  // guarded by mutex_
};

}  // namespace kyr
