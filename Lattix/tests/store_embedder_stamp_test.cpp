#include "Kyr/testing/TemporaryDirectory.h"
#include "Lattix/store/embedder/EmbedderStamp.h"

#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/spdlog.h>

#include <sstream>

namespace lattix {
namespace {

class StoreEmbedderStamp : public ::testing::Test {
 protected:
  void SetUp() override {
    auto base = std::make_shared<spdlog::logger>("lattix-logger", std::make_shared<spdlog::sinks::ostream_sink_mt>(lines));
    base->set_pattern("%v");
    events = std::tmpfile();
    logger.emplace(base, events);
    FilePersistence::configure(directory.path().string());
  }
  void TearDown() override { std::fclose(events); }

  StateFile<EmbedderStamp> file() { return StateFile<EmbedderStamp>(FilePersistence("embedder-N", logger->base())); }
  void stamp(const std::string& space) {
    file().write(EmbedderStamp{space, "old-model", std::nullopt, std::chrono::system_clock::now()});
  }

  kyr::testing::TemporaryDirectory directory;
  std::ostringstream lines;
  std::FILE* events = nullptr;
  std::optional<LattixLogger> logger;
};

TEST_F(StoreEmbedderStamp, AFreshIndexIsStampedAndMatches) {
  EmbedderStampState state;
  EXPECT_EQ(state.reconcile("space-a", "model", "r1", std::nullopt, file(), *logger), IndexState{IndexState::Matches{}});
  EXPECT_FALSE(state.vectorRefusal());
  const auto written = file().restore();
  ASSERT_TRUE(written);
  EXPECT_EQ(written->vectorSpace, "space-a");
  EXPECT_EQ(written->revision, "r1");

  stamp("other");
  state.reconcile("space-a", "model", std::nullopt, 0, file(), *logger);  // empty index: restamped
  EXPECT_EQ(file().restore()->vectorSpace, "space-a");
}

TEST_F(StoreEmbedderStamp, AFullIndexWithoutOrWithAnotherStampIsRefused) {
  EmbedderStampState state;
  EXPECT_EQ(state.reconcile("space-b", "m", std::nullopt, 3, file(), *logger), IndexState{IndexState::Unstamped{}});
  EXPECT_FALSE(file().restore());
  EXPECT_EQ(state.vectorRefusal(), "this index predates embedder stamps and may not be space-b: clear it to rebuild");
  EXPECT_NE(lines.str().find("This index predates embedder stamps; its vectors may not be space-b. Clear it to rebuild."),
            std::string::npos);

  stamp("space-a");
  EXPECT_EQ(state.reconcile("space-b", "m", std::nullopt, 3, file(), *logger),
            IndexState{IndexState::Mismatch{"space-a"}});
  EXPECT_EQ(state.vectorRefusal(), "this index was built with space-a, not space-b: switch back, or clear it to rebuild");
  EXPECT_EQ(file().restore()->vectorSpace, "space-a");

  // Same space, other model: matches, and the stamp keeps its model.
  EXPECT_EQ(state.reconcile("space-a", "new-model", "r9", 3, file(), *logger), IndexState{IndexState::Matches{}});
  EXPECT_EQ(file().restore()->model, "old-model");
}

TEST_F(StoreEmbedderStamp, RestampAfterClear) {
  EmbedderStampState never;
  stamp("space-a");
  never.restampAfterClear(file());
  EXPECT_FALSE(file().restore());
  EXPECT_FALSE(never.indexState());

  EmbedderStampState state;
  stamp("space-a");
  state.reconcile("space-b", "m", std::nullopt, 3, file(), *logger);
  state.restampAfterClear(file());
  EXPECT_EQ(state.indexState(), IndexState{IndexState::Matches{}});
  EXPECT_EQ(file().restore()->vectorSpace, "space-b");
}

}  // namespace
}  // namespace lattix
