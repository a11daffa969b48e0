// The weights-phase progress figure: throttling, holding below the total,
// one completion, and per-reader counts.
#include "ZIZEZUderar/loading/LoadProgress.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace zizezuderar {
namespace {

using Published = std::vector<std::pair<std::int64_t, std::int64_t>>;  // completed, total

struct Recorder {
  Published published;
  hub::ProgressHandler handler() {
    return [this](const hub::Progress& p) { published.emplace_back(p.completedUnitCount, p.totalUnitCount); };
  }
};

FileLoadProgress fileProgress(std::int64_t completed, const char* file = "model.safetensors") {
  return {file, completed, 0};
}

TEST(ModelLoadProgressReporterTest, ThrottlesAndHoldsBelowTheTotal) {
  Recorder large;
  ModelLoadProgressReporter reporter(10000, large.handler());
  reporter.update(fileProgress(50));
  reporter.update(fileProgress(55));
  reporter.update(fileProgress(60));
  reporter.update(fileProgress(20000));
  reporter.finish();
  reporter.finish();
  reporter.update(fileProgress(1));
  EXPECT_EQ(large.published, (Published{{50, 10000}, {60, 10000}, {9999, 10000}, {10000, 10000}}));

  Recorder small;
  ModelLoadProgressReporter fine(1500, small.handler());
  fine.update(fileProgress(1));
  fine.update(fileProgress(2));
  fine.update(fileProgress(1500));
  fine.finish();
  EXPECT_EQ(small.published, (Published{{1, 1500}, {2, 1500}, {1499, 1500}, {1500, 1500}}));

  Recorder empty;
  ModelLoadProgressReporter nothing(-5, empty.handler());
  nothing.update(fileProgress(10));
  nothing.update(fileProgress(20));
  nothing.finish();
  EXPECT_EQ(empty.published, (Published{{0, 0}, {1, 1}}));
}

TEST(ModelLoadProgressReporterTest, CountsEachReaderOnce) {
  Recorder recorder;
  ModelLoadProgressReporter reporter(1000, recorder.handler());
  reporter.update(fileProgress(100), "worker-1");
  reporter.update(fileProgress(100), "worker-2");
  reporter.update(fileProgress(30, "other.safetensors"));
  reporter.update(fileProgress(40, "other.safetensors"));
  EXPECT_EQ(recorder.published.back().first, 240);
}

TEST(ModelLoadProgressScopeTest, BindsPerThreadAndRestores) {
  EXPECT_EQ(ModelLoadProgressScope::current(), nullptr);
  auto outer = std::make_shared<ModelLoadProgressReporter>(1, nullptr);
  auto inner = std::make_shared<ModelLoadProgressReporter>(1, nullptr);
  {
    const ModelLoadProgressScope first(outer);
    {
      const ModelLoadProgressScope second(inner);
      EXPECT_EQ(ModelLoadProgressScope::current(), inner);
    }
    EXPECT_EQ(ModelLoadProgressScope::current(), outer);
  }
  EXPECT_EQ(ModelLoadProgressScope::current(), nullptr);
}

}  // namespace
}  // namespace zizezuderar
