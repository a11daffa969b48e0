#include "Kyr/records/KyrLaneRegistry.h"

#include "Kyr/home/Text.h"

#include <limits>

namespace kyr {

KyrLaneRegistryError::KyrLaneRegistryError(KyrApp app)
    : std::runtime_error("no lane is registered for " + app.rawValue() +
                         ", and this server has no home to register one in"),
      app_(std::move(app)) {}

KyrLaneRegistryError KyrLaneRegistryError::unregistered(const KyrApp& app) { return KyrLaneRegistryError(app); }

KyrLaneRegistry::KyrLaneRegistry(KyrHome home, Seconds minimumReloadInterval, Clock now)
    : home_(std::move(home)), minimumReloadInterval_(minimumReloadInterval), now_(std::move(now)) {
  lanes_ = loadView(*home_);
  loadedAt_ = now_();
  loadedStamp_ = modified(*home_);
}

KyrLaneRegistry::KyrLaneRegistry(KyrLanes fixed)
    : minimumReloadInterval_(std::numeric_limits<double>::infinity()),
      now_(systemClock),
      lanes_(std::move(fixed)),
      loadedAt_(now_()) {}

std::optional<FileIdentity> KyrLaneRegistry::modified(const KyrHome& home) {
  return PrivateFile::identity(home.lanesFile());
}

KyrLanes KyrLaneRegistry::loadView(const KyrHome& home) { return KyrLanes::load(home).value_or(KyrLanes{}); }

void KyrLaneRegistry::adopt(KyrLanes lanes, platform::time::Timestamp loadedAt,
                            std::optional<FileIdentity> stamp) const {
  std::lock_guard lock(mutex_);
  lanes_ = std::move(lanes);
  loadedAt_ = loadedAt;
  loadedStamp_ = stamp;
}

void KyrLaneRegistry::reloadIfChanged() const {
  if (!home_) return;
  const auto stamp = modified(*home_);
  bool changed;
  {
    std::lock_guard lock(mutex_);
    changed = stamp != loadedStamp_;
  }
  if (changed) reloadIfAllowed();
}

bool KyrLaneRegistry::reloadIfAllowed() const {
  if (!home_) return false;
  const auto now = now_();
  {
    std::lock_guard lock(mutex_);
    if (Seconds(now - loadedAt_) < minimumReloadInterval_) return false;
  }
  // The stamp is taken before the read, so a write landing in between shows
  // as a change at the next check.
  const auto stamp = modified(*home_);
  adopt(loadView(*home_), now, stamp);
  return true;
}

KyrLanes KyrLaneRegistry::snapshot() const {
  std::lock_guard lock(mutex_);
  return lanes_;
}

KyrOwner KyrLaneRegistry::owner(const KyrApp& app) const {
  reloadIfChanged();
  std::lock_guard lock(mutex_);
  return lanes_.owner(app);
}

LaneID KyrLaneRegistry::id(const KyrApp& app) const {
  {
    std::lock_guard lock(mutex_);
    if (auto id = lanes_.id(app)) return *id;
  }
  if (!home_) throw KyrLaneRegistryError::unregistered(app);
  KyrLanes lanes = KyrLanes::ensure(*home_, std::vector<KyrApp>{app}, StackIdentity::stack(), systemClock());
  const auto now = now_();
  const auto stamp = modified(*home_);
  auto id = lanes.id(app);
  adopt(std::move(lanes), now, stamp);
  if (!id) throw KyrLaneRegistryError::unregistered(app);
  return *id;
}

std::optional<KyrApp> KyrLaneRegistry::app(const LaneID& id) const {
  {
    std::lock_guard lock(mutex_);
    if (auto app = lanes_.app(id)) return app;
  }
  if (!reloadIfAllowed()) return std::nullopt;
  std::lock_guard lock(mutex_);
  return lanes_.app(id);
}

std::string KyrLaneRegistry::displayName(const KyrApp& app) const {
  if (home_) {
    if (auto lane = home_->lane(app)) return lane->displayName;
  }
  return text::capitalizingFirst(app.rawValue());
}

}  // namespace kyr
