#include "ZIZEZUderar/loading/LoadProgress.h"

#include <algorithm>
#include <utility>

namespace zizezuderar {

ModelLoadProgressReporter::ModelLoadProgressReporter(std::int64_t totalUnitCount, hub::ProgressHandler handler)
    : totalUnitCount_(std::max<std::int64_t>(totalUnitCount, 0)), handler_(std::move(handler)) {}

void ModelLoadProgressReporter::update(const FileLoadProgress& progress, const std::optional<std::string>& worker) {
  std::lock_guard guard(lock_);
  if (finished_) return;
  // Worker ids and file paths live in one map; the prefixes keep them apart.
  const std::string reader = worker ? "worker:" + *worker : "file:" + progress.file.string();
  completedByReader_[reader] = progress.completedUnitCount;
  std::int64_t sum = 0;
  for (const auto& entry : completedByReader_) sum += entry.second;
  const std::int64_t candidate = std::min(sum, std::max<std::int64_t>(totalUnitCount_ - 1, 0));
  const std::int64_t step = totalUnitCount_ < 2000 ? 1 : totalUnitCount_ / 1000;
  if (didPublish_ && candidate < lastPublished_ + step) return;
  lastPublished_ = candidate;
  didPublish_ = true;
  publish(totalUnitCount_, std::min(totalUnitCount_, candidate));
}

void ModelLoadProgressReporter::finish() {
  std::lock_guard guard(lock_);
  if (finished_) return;
  finished_ = true;
  if (totalUnitCount_ == 0) {
    publish(1, 1);
    return;
  }
  lastPublished_ = totalUnitCount_;
  didPublish_ = true;
  publish(totalUnitCount_, totalUnitCount_);
}

void ModelLoadProgressReporter::publish(std::int64_t total, std::int64_t completed) {
  if (handler_) handler_(hub::Progress{total, completed});
}

namespace {
thread_local std::shared_ptr<ModelLoadProgressReporter> boundReporter;
}  // namespace

ModelLoadProgressScope::ModelLoadProgressScope(std::shared_ptr<ModelLoadProgressReporter> reporter)
    : previous_(std::exchange(boundReporter, std::move(reporter))) {}

ModelLoadProgressScope::~ModelLoadProgressScope() { boundReporter = std::move(previous_); }

std::shared_ptr<ModelLoadProgressReporter> ModelLoadProgressScope::current() { return boundReporter; }

}  // namespace zizezuderar
