#include "Kyr/records/KyrLanes.h"

#include "Kyr/home/FileContents.h"
#include "Kyr/home/FileLock.h"
#include "Kyr/home/KyrHome.h"
#include "Kyr/home/KyrHomeError.h"
#include "Kyr/home/PrivateFile.h"
#include "Kyr/trust/StackSecret.h"
#include "platform/crypto/Digest.h"
#include "platform/json/Json.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <system_error>

namespace kyr {
namespace {

// What a read of the lanes file found.
struct LanesRead {
  std::optional<KyrLanes::File> file;  // present when it read as a lanes file
  bool unreadable = false;             // something is there that did not read
};

LanesRead readLanes(const KyrHome& home) {
  const auto path = home.lanesFile();
  if (!PrivateFile::exists(path)) return {};
  const auto contents = readFileContents(path);
  if (!contents || contents->empty()) return {.file = std::nullopt, .unreadable = true};
  try {
    auto file = platform::json::decode<KyrLanes::File>(*contents, KyrHome::decoder());
    if (file.format != KyrLanes::format) return {.file = std::nullopt, .unreadable = true};
    return {.file = std::move(file), .unreadable = false};
  } catch (const std::exception&) {
    return {.file = std::nullopt, .unreadable = true};
  }
}

void writeLanes(const KyrHome& home, const std::map<std::string, KyrLanes::Lane>& lanes) {
  const KyrLanes::File file{.format = std::string(KyrLanes::format), .lanes = lanes};
  PrivateFile::writeAtomically(platform::json::encode(file, KyrHome::encoder()), home.lanesFile(), 0600);
}

// Sets an unreadable lanes file aside under a name of its own, so that the
// rebuilt file never overwrites what a person may still want to recover.
void moveAside(const KyrHome& home) {
  const std::string path = PrivateFile::path(home.lanesFile());
  const std::string stem = path + ".corrupt-" + platform::time::formatISO8601(std::chrono::system_clock::now());
  for (int attempt = 1;; ++attempt) {
    const std::string aside = attempt == 1 ? stem : stem + "-" + std::to_string(attempt);
    if (::renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, aside.c_str(), RENAME_NOREPLACE) == 0) {
      spdlog::warn("{} could not be read as a lanes file; moved it to {} and rebuilt the lanes", path, aside);
      return;
    }
    if (errno != EEXIST) {
      throw PrivateFileError::io(path, "rename: " + std::generic_category().message(errno));
    }
  }
}

void checkOwner(const std::optional<KyrOwner>& owner, const KyrApp& app) {
  if (owner && !owner->isLaneOwner(app)) throw KyrHomeError::invalidOwner(owner->rawValue(), app.rawValue());
}

}  // namespace

void KyrLanes::Lane::encode(platform::json::Encoder& out) const {
  out.object()
      .field("id", id)
      .field("derivedFrom", derivedFrom)
      .field("registeredAt", registeredAt)
      .field("displayName", displayName)
      .field("bundleIdentifier", bundleIdentifier)
      .field("registeredBy", registeredBy)
      .field("owner", owner);
}

KyrLanes::Lane KyrLanes::Lane::decode(const platform::json::Decoder& in) {
  const auto object = in.object();
  return {
      .id = object.required<LaneID>("id"),
      .derivedFrom = object.required<std::string>("derivedFrom"),
      .registeredAt = object.required<platform::time::Timestamp>("registeredAt"),
      .displayName = object.required<std::string>("displayName"),
      .bundleIdentifier = object.optional<std::string>("bundleIdentifier"),
      .registeredBy = object.required<StackIdentity>("registeredBy"),
      .owner = object.required<KyrOwner>("owner"),
  };
}

void KyrLanes::File::encode(platform::json::Encoder& out) const {
  out.object().field("format", format).field("lanes", lanes);
}

KyrLanes::File KyrLanes::File::decode(const platform::json::Decoder& in) {
  const auto object = in.object();
  return {
      .format = object.required<std::string>("format"),
      .lanes = object.required<std::map<std::string, Lane>>("lanes"),
  };
}

const std::vector<KyrApp>& KyrLanes::shared() {
  static const std::vector<KyrApp> apps{KyrApp::tamber()};
  return apps;
}

KyrLanes KyrLanes::byName(const std::map<std::string, Lane>& lanes) {
  std::map<KyrApp, Lane> byApp;
  for (const auto& [name, lane] : lanes) {
    if (auto app = KyrApp::fromRawValue(name)) byApp.emplace(*app, lane);
  }
  return KyrLanes(std::move(byApp));
}

std::optional<KyrLanes::Lane> KyrLanes::lane(const KyrApp& app) const {
  const auto found = lanes_.find(app);
  if (found == lanes_.end()) return std::nullopt;
  return found->second;
}

std::vector<KyrApp> KyrLanes::apps() const {
  std::vector<KyrApp> apps;
  for (const auto& entry : lanes_) apps.push_back(entry.first);
  return apps;
}

std::vector<LaneID> KyrLanes::ids() const {
  std::vector<LaneID> ids;
  for (const auto& entry : lanes_) ids.push_back(entry.second.id);
  return ids;
}

std::optional<LaneID> KyrLanes::id(const KyrApp& app) const {
  const auto found = lanes_.find(app);
  if (found == lanes_.end()) return std::nullopt;
  return found->second.id;
}

std::optional<KyrApp> KyrLanes::app(const LaneID& id) const {
  for (const auto& [app, lane] : lanes_) {
    if (lane.id == id) return app;
  }
  return std::nullopt;
}

KyrOwner KyrLanes::owner(const KyrApp& app) const {
  const auto found = lanes_.find(app);
  return found == lanes_.end() ? defaultOwner(app) : found->second.owner;
}

KyrOwner KyrLanes::defaultOwner(const KyrApp& app) {
  const auto& known = KyrApp::allCases();
  const bool stackOwned = std::find(known.begin(), known.end(), app) != known.end() ||
                          std::find(shared().begin(), shared().end(), app) != shared().end();
  return stackOwned ? KyrOwner::local() : KyrOwner::app(app);
}

LaneID KyrLanes::derive(const KyrApp& app, const KyrDeviceKey& key) {
  const auto code = key.mac(derivationDomain, platform::crypto::bytesOf(app.rawValue()));
  const std::string digits = StackSecret::hex(std::span(code).first(16));
  return LaneID(digits.substr(0, 8) + "-" + digits.substr(8, 4) + "-" + digits.substr(12, 4) + "-" +
                digits.substr(16, 4) + "-" + digits.substr(20));
}

std::optional<KyrLanes::File> KyrLanes::loadFile(const KyrHome& home) { return readLanes(home).file; }

std::optional<KyrLanes> KyrLanes::load(const KyrHome& home) {
  const auto file = loadFile(home);
  if (!file) return std::nullopt;
  return byName(file->lanes);
}

KyrLanes KyrLanes::update(const KyrHome& home, const Step& step) {
  const KyrDeviceKey key = KyrDeviceKey::loadOrCreate(home.deviceKeyFile()).key;
  PrivateFile::ensureDirectory(home.kyrDirectory(), 0700);
  FileLock lock(home.lanesLockFile());
  lock.lock();
  const LanesRead read = readLanes(home);
  std::map<std::string, Lane> lanes = read.file ? read.file->lanes : std::map<std::string, Lane>{};
  step(lanes, key);
  if (!read.file || lanes != read.file->lanes) {
    if (read.unreadable) moveAside(home);
    writeLanes(home, lanes);
  }
  return byName(lanes);
}

KyrLanes::Lane KyrLanes::registerLane(const KyrHome& home, const KyrApp& app, std::optional<std::string> displayName,
                                      std::optional<std::string> bundleIdentifier, std::optional<KyrOwner> owner,
                                      const StackIdentity& registeredBy, platform::time::Timestamp now) {
  checkOwner(owner, app);
  const KyrLanes result = update(home, [&](std::map<std::string, Lane>& lanes, const KyrDeviceKey& key) {
    const auto existing = lanes.find(app.rawValue());
    if (existing != lanes.end()) {
      if (owner && *owner != existing->second.owner) existing->second.owner = *owner;
      return;
    }
    lanes.emplace(app.rawValue(), newLane(app, key, displayName, bundleIdentifier, owner, registeredBy, now));
  });
  if (auto lane = result.lane(app)) return *lane;
  throw KyrHomeError::missing(PrivateFile::path(home.lanesFile()));
}

KyrLanes::Lane KyrLanes::newLane(const KyrApp& app, const KyrDeviceKey& key, std::optional<std::string> displayName,
                                 std::optional<std::string> bundleIdentifier, std::optional<KyrOwner> owner,
                                 const StackIdentity& registeredBy, platform::time::Timestamp now) {
  return Lane{
      .id = derive(app, key),
      .derivedFrom = key.fingerprint(),
      .registeredAt = platform::time::wholeSeconds(now),
      .displayName = displayName.value_or(app.displayName()),
      .bundleIdentifier = std::move(bundleIdentifier),
      .registeredBy = registeredBy,
      .owner = owner.value_or(defaultOwner(app)),
  };
}

KyrLanes KyrLanes::ensure(const KyrHome& home, std::optional<std::vector<KyrApp>> apps, const StackIdentity& by,
                          platform::time::Timestamp now) {
  const std::vector<KyrApp> wanted = apps ? std::move(*apps) : home.registeredApps();
  const KyrLanes current = load(home).value_or(KyrLanes{});
  const bool complete = std::all_of(wanted.begin(), wanted.end(),
                                    [&](const KyrApp& app) { return current.lanes_.contains(app); });
  if (complete) return current;
  return update(home, [&](std::map<std::string, Lane>& lanes, const KyrDeviceKey& key) {
    for (const auto& app : wanted) {
      if (!lanes.contains(app.rawValue())) {
        lanes.emplace(app.rawValue(), newLane(app, key, std::nullopt, std::nullopt, std::nullopt, by, now));
      }
    }
  });
}

LaneID KyrLanes::ensure(const KyrHome& home, const KyrApp& app, platform::time::Timestamp now) {
  const KyrLanes lanes = ensure(home, std::vector<KyrApp>{app}, StackIdentity::stack(), now);
  if (auto id = lanes.id(app)) return *id;
  throw KyrHomeError::missing(app.rawValue() + "'s lane");
}

void KyrLanes::remove(const KyrHome& home, const KyrApp& app) {
  if (!PrivateFile::exists(home.lanesFile())) return;
  FileLock lock(home.lanesLockFile());
  lock.lock();
  LanesRead read = readLanes(home);
  if (read.file && read.file->lanes.erase(app.rawValue()) > 0) writeLanes(home, read.file->lanes);
}

void KyrLanes::setOwner(const KyrOwner& owner, const KyrApp& app, const KyrHome& home) {
  checkOwner(owner, app);
  const auto file = loadFile(home);
  if (!file || !file->lanes.contains(app.rawValue())) throw KyrHomeError::missing(app.rawValue() + "'s lane");
  update(home, [&](std::map<std::string, Lane>& lanes, const KyrDeviceKey&) {
    const auto existing = lanes.find(app.rawValue());
    if (existing != lanes.end()) existing->second.owner = owner;
  });
}

}  // namespace kyr
