// The lanes file, <home>/kyr/lanes.json: one storage lane per app of the
// stack, with its id, the fingerprint of the device key the id was derived
// from, when and by whom it was registered, the app's display name and
// bundle identifier, and the owner under which its data is stored.
//
//   {
//     "format" : "kyr-lanes/1",
//     "lanes" : {
//       "nalo" : {
//         "bundleIdentifier" : "…",            (left out when absent)
//         "derivedFrom" : "0a1b2c3d",
//         "displayName" : "Nalo",
//         "id" : "7c0e…-…",                    (lower-case UUID text)
//         "owner" : "kyr-local",
//         "registeredAt" : "2026-01-31T09:15:00Z",
//         "registeredBy" : "kyr"
//       }
//     }
//   }
//
// A lane id is the first 16 bytes of the device key's mac over
// "dov-lane-v1:" and the app's name, so one device key always gives one app
// the same id. Members under names that are no app names are carried
// through every rewrite unchanged.
//
// Concurrency: writers (registerLane, ensure, setOwner, remove) serialise on the
// exclusive lock of kyr/.lanes.lock, held from before the read to after the
// write, in any process; the file is only ever replaced whole (rename), so
// readers take no lock. A file that exists but cannot be read is never
// overwritten: a writer moves it aside to lanes.json.corrupt-<UTC time>,
// logs a warning naming both paths, and starts from an empty table.
#pragma once

#include "Kyr/home/KyrApp.h"
#include "Kyr/home/KyrOwner.h"
#include "Kyr/records/LaneID.h"
#include "Kyr/trust/KyrDeviceKey.h"
#include "Kyr/trust/StackIdentity.h"
#include "platform/time/Timestamp.h"

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kyr {

class KyrHome;

class KyrLanes {
 public:
  // One app's entry in the lanes file.
  struct Lane {
    LaneID id;
    std::string derivedFrom;                      // device key fingerprint
    platform::time::Timestamp registeredAt;       // whole seconds
    std::string displayName;
    std::optional<std::string> bundleIdentifier;
    StackIdentity registeredBy;
    KyrOwner owner;

    void encode(platform::json::Encoder& out) const;
    static Lane decode(const platform::json::Decoder& in);
    friend bool operator==(const Lane&, const Lane&) = default;
  };

  // The file as stored: the lanes keyed by plain text.
  struct File {
    std::string format;
    std::map<std::string, Lane> lanes;

    void encode(platform::json::Encoder& out) const;
    static File decode(const platform::json::Decoder& in);
  };

  static constexpr std::string_view format = "kyr-lanes/1";
  static constexpr std::string_view derivationDomain = "dov-lane-v1:";

  // The apps whose lanes every app shares: the phone companion app.
  static const std::vector<KyrApp>& shared();

  explicit KyrLanes(std::map<KyrApp, Lane> lanes = {}) : lanes_(std::move(lanes)) {}

  // The lanes of the file's members that are app names ("kyr" and invalid
  // names are skipped).
  static KyrLanes byName(const std::map<std::string, Lane>& lanes);

  const std::map<KyrApp, Lane>& lanes() const noexcept { return lanes_; }
  std::optional<Lane> lane(const KyrApp& app) const;
  std::optional<LaneID> id(const KyrApp& app) const;
  // The app whose lane has `id` (the first by name should a hand-edited
  // file give two apps one id).
  std::optional<KyrApp> app(const LaneID& id) const;
  bool contains(const LaneID& id) const { return app(id).has_value(); }
  // The lane's owner, or defaultOwner(app) for an app without a lane.
  KyrOwner owner(const KyrApp& app) const;
  // The apps that have lanes, sorted by name.
  std::vector<KyrApp> apps() const;
  // The lane ids in the order of apps().
  std::vector<LaneID> ids() const;

  // "kyr-local" for KyrApp::allCases() and shared(), else "local-<app>".
  static KyrOwner defaultOwner(const KyrApp& app);

  // The lane id of `app` under `key`.
  static LaneID derive(const KyrApp& app, const KyrDeviceKey& key);

  // The home's lanes file, or nothing when it is absent, unreadable,
  // undecodable or of another format. Takes no lock; never fails, never logs.
  static std::optional<File> loadFile(const KyrHome& home);
  // loadFile seen through byName.
  static std::optional<KyrLanes> load(const KyrHome& home);

  // The read-modify-write every writer but remove uses: loads or creates the
  // device key, ensures kyr/ (0700), takes the lanes lock, reads the file,
  // runs `step` on its map, writes the file (0600) when the map changed or
  // there was no file, and releases the lock. Returns the lanes after the
  // step. Throws the errors of the device key, the folder, the lock, the
  // step and the write.
  using Step = std::function<void(std::map<std::string, Lane>& lanes, const KyrDeviceKey& key)>;
  static KyrLanes update(const KyrHome& home, const Step& step);

  // Files `app`'s lane, or refreshes its owner when it has one and `owner`
  // differs (nothing else of an existing lane changes). Throws
  // KyrHomeError invalidOwner before touching any file when `owner` can't
  // own the app's lane, and KyrHomeError missing (the lanes file's path) when
  // no lane results.
  static Lane registerLane(const KyrHome& home, const KyrApp& app, std::optional<std::string> displayName,
                           std::optional<std::string> bundleIdentifier, std::optional<KyrOwner> owner,
                           const StackIdentity& registeredBy, platform::time::Timestamp now);

  // Makes sure every app of `apps` (KyrHome::registeredApps() when absent)
  // has a lane, adding the missing ones in one write with no display name,
  // bundle identifier or owner given, registered by `by` at `now`. When all
  // have lanes already, the file is only read: no lock, no device key, no
  // write. Returns the lanes (empty when there is no file and nothing to
  // add). Throws as update.
  static KyrLanes ensure(const KyrHome& home, std::optional<std::vector<KyrApp>> apps, const StackIdentity& by,
                         platform::time::Timestamp now);

  // `app`'s lane id, registering its lane with the stack as registrar when
  // it has none. Throws as update.
  static LaneID ensure(const KyrHome& home, const KyrApp& app, platform::time::Timestamp now);

  // Deletes `app`'s lane. Does nothing when there is no lanes file; never
  // creates the device key. Throws the errors of the lock and the write.
  static void remove(const KyrHome& home, const KyrApp& app);

  // Sets the owner of `app`'s existing lane. Throws KyrHomeError
  // invalidOwner, or missing ("<app>'s lane") when the app has no lane.
  static void setOwner(const KyrOwner& owner, const KyrApp& app, const KyrHome& home);

  friend bool operator==(const KyrLanes&, const KyrLanes&) = default;

 private:
  // The entry that a first registration of `app` under `key` files.
  static Lane newLane(const KyrApp& app, const KyrDeviceKey& key, std::optional<std::string> displayName,
                      std::optional<std::string> bundleIdentifier, std::optional<KyrOwner> owner,
                      const StackIdentity& registeredBy, platform::time::Timestamp now);

  std::map<KyrApp, Lane> lanes_;
};

}  // namespace kyr
