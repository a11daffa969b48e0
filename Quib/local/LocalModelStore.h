// The store of on-device model snapshots: one folder (its home) holding the
// model repositories the chat service runs on the device. It starts and
// tracks downloads (at most one per model id) with their progress and
// failures, tells the disk state of a model id, removes snapshots, and is
// the downloader through which model loaders fetch what they load.
//
// Model ids reach a path only after validation (validatedModelID): one
// "owner/name" of ASCII letters, digits, ".", "_" and "-", each side
// starting with a letter or digit, never holding "..".
//
// Threads: every member may be called from any thread at once; state is
// guarded by one lock and progress observers are called without it. Each
// download runs on a thread of its own. Lifetime: the destructor asks the
// running downloads to stop (at their next progress report) and waits for
// them.
#pragma once

#include "ZIZEZUderar/Downloader.h"
#include "hub/Progress.h"

#include <spdlog/logger.h>

#include <filesystem>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace quib {

// The disk state of one model id.
struct LocalModelDisk {
  enum class Kind { downloading, failed, absent, installed };
  Kind kind = Kind::absent;
  double progress = 0;  // downloading: the fraction done
  std::string message;  // failed: the failure's text

  static LocalModelDisk downloading(double fraction) { return {Kind::downloading, fraction, {}}; }
  static LocalModelDisk failed(std::string message) { return {Kind::failed, 0, std::move(message)}; }
  static LocalModelDisk absent() { return {}; }
  static LocalModelDisk installed() { return {Kind::installed, 0, {}}; }

  bool operator==(const LocalModelDisk&) const = default;
};

// A refusal of the store; what() is the message for the user.
class LocalModelStoreError : public std::runtime_error {
 public:
  enum class Kind { invalidID, inUse, keptModel, downloading };

  LocalModelStoreError(Kind kind, std::string id);

  Kind kind() const noexcept { return kind_; }
  const std::string& id() const noexcept { return id_; }

  // `id` unchanged when it is an on-device model id, else throws invalidID.
  static const std::string& validated(const std::string& id);
  static bool isModelID(std::string_view id);

 private:
  Kind kind_;
  std::string id_;
};

class LocalModelStore final : public zizezuderar::Downloader {
 public:
  using Environment = std::map<std::string, std::string>;

  // The glob patterns of a complete snapshot, and of the store's own downloads.
  static const std::vector<std::string>& filePatterns();

  // `home` is the store's root; downloads go to <home>/snapshots and are
  // fetched from the hub at `hubEndpoint`. `environment` names the further
  // folders where complete snapshots are looked for.
  LocalModelStore(std::shared_ptr<spdlog::logger> logger, std::filesystem::path home, Environment environment,
                  std::string hubEndpoint);
  ~LocalModelStore() override;
  LocalModelStore(const LocalModelStore&) = delete;
  LocalModelStore& operator=(const LocalModelStore&) = delete;

  const std::filesystem::path& home() const noexcept { return home_; }

  // The disk state of `id` (not validated: an invalid id is never installed).
  LocalModelDisk disk(const std::string& id) const;

  // Starts a background download of `id` unless one is running or a complete
  // snapshot exists (whatever `revision` asks), forgetting a recorded failure
  // first. Returns at once; throws only invalidID.
  void download(const std::string& id, const std::optional<std::string>& revision);

  // The loaders' way in: joins the running download of `id` (whatever its
  // patterns) or starts one, and waits for its snapshot folder. `progress`
  // receives every report of that download from now on. Throws the
  // download's failure, or invalidID.
  std::filesystem::path download(std::string_view id, const std::optional<std::string>& revision,
                                 const std::vector<std::string>& patterns, bool useLatest,
                                 const hub::ProgressHandler& progress) const override;

  // Deletes every snapshot folder of `id`. Refused, deleting nothing, for an
  // invalid id, a model of `kept` (letter case ignored), one in `inUse`, or
  // one downloading, checked in that order. A deletion failure throws the
  // file-system error; folders deleted before it stay deleted.
  void remove(const std::string& id, const std::set<std::string>& inUse, const std::set<std::string>& kept);

 private:
  struct State;

  std::shared_future<std::filesystem::path> fetch(const std::string& id, const std::optional<std::string>& revision,
                                                  const std::vector<std::string>& patterns, bool useLatest) const;
  void note(const std::string& id, double fraction) const;
  void finish(const std::string& id, const std::optional<std::string>& failure) const;
  bool isInstalled(const std::string& id) const;

  std::shared_ptr<spdlog::logger> logger_;
  std::filesystem::path home_;
  Environment environment_;
  std::string hubEndpoint_;
  std::unique_ptr<State> state_;
};

}  // namespace quib
