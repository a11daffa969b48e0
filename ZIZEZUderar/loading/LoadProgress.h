// Load progress: the two callbacks a model load reports through, and the
// reporter that turns the weights phase into one figure for the whole model.
//
// `ModelLoadProgressReporter` sums the latest byte count of every reader
// (a work item of the parallel reader under its worker id, or a file under
// its path), holds the figure just below the total until `finish()`,
// publishes at most about a thousand intermediate figures (a step of
// total / 1000 once the total reaches 2000 bytes) and completes exactly once
// (1 of 1 for a total of 0). Every update and every call of the handler runs
// under the reporter's lock, on the reporting thread, one at a time: the
// handler must return quickly and must not call the reporter.
//
// `ModelLoadProgressScope` makes one reporter visible to the loading code of
// one load on the binding thread. Code that moves work to other threads
// reads `current()` first and passes the reporter along (the parallel reader
// does).
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "hub/Progress.h"

namespace zizezuderar {

struct LoadProgressHandlers {
  hub::ProgressHandler download;
  hub::ProgressHandler weights;

  static LoadProgressHandlers downloadOnly(hub::ProgressHandler handler) { return {std::move(handler), {}}; }
  static LoadProgressHandlers weightsOnly(hub::ProgressHandler handler) { return {{}, std::move(handler)}; }
};

/// One report of a file load: the file, bytes read so far, its size.
struct FileLoadProgress {
  std::filesystem::path file;
  std::int64_t completedUnitCount = 0;
  std::int64_t totalUnitCount = 0;
};

class ModelLoadProgressReporter {
 public:
  /// A negative total is raised to 0.
  ModelLoadProgressReporter(std::int64_t totalUnitCount, hub::ProgressHandler handler);

  /// Records a report (keyed by `worker` when given, else by the file) and
  /// may publish. Ignored after finish(). Any thread.
  void update(const FileLoadProgress& progress, const std::optional<std::string>& worker = std::nullopt);
  /// Publishes 100 %, once. Any thread.
  void finish();

  std::int64_t totalUnitCount() const noexcept { return totalUnitCount_; }

 private:
  void publish(std::int64_t total, std::int64_t completed);

  const std::int64_t totalUnitCount_;
  const hub::ProgressHandler handler_;
  std::mutex lock_;
  std::map<std::string, std::int64_t> completedByReader_;
  std::int64_t lastPublished_ = 0;
  bool didPublish_ = false;
  bool finished_ = false;
};

/// Binds a reporter for the current thread while it lives; scopes nest and
/// restore the previous binding when they end.
class ModelLoadProgressScope {
 public:
  explicit ModelLoadProgressScope(std::shared_ptr<ModelLoadProgressReporter> reporter);
  ~ModelLoadProgressScope();
  ModelLoadProgressScope(const ModelLoadProgressScope&) = delete;
  ModelLoadProgressScope& operator=(const ModelLoadProgressScope&) = delete;

  /// The reporter bound on this thread, or nullptr.
  static std::shared_ptr<ModelLoadProgressReporter> current();

 private:
  std::shared_ptr<ModelLoadProgressReporter> previous_;
};

}  // namespace zizezuderar
