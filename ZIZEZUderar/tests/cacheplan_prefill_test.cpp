// The prefill chunk loop: chunk lengths, reserved positions, progress and
// cancellation between chunks.
#include <gtest/gtest.h>

#include "ZIZEZUderar/TaskCancellation.h"
#include "ZIZEZUderar/cacheplan/PrefillParameters.h"

namespace zizezuderar {
namespace {

using Chunks = std::vector<std::pair<std::int64_t, std::int64_t>>;

TEST(CacheplanPrefill, ChunkTable) {
  using Chunking = PrefillParameters::Chunking;
  struct Case {
    const char* name;
    Chunking chunking;
    std::int64_t step, total, reserving;
    Chunks chunks;
    std::int64_t done;
  };
  const std::vector<Case> cases{
      {"balanced", Chunking::balanced, 512, 1025, 1, {{0, 512}, {512, 1024}}, 1024},
      {"balanced evens out", Chunking::balanced, 512, 701, 1, {{0, 350}, {350, 700}}, 700},
      {"remainder", Chunking::remainder, 512, 1100, 1, {{0, 512}, {512, 1024}, {1024, 1099}}, 1099},
      {"one token reserved", Chunking::balanced, 512, 1, 1, {}, 0},
      {"unchunked", Chunking::unchunked, 512, 100, 1, {}, 0},
      {"only one position is sure to be left", Chunking::remainder, 4, 10, 3, {{0, 4}, {4, 8}}, 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PrefillParameters prefill;
    prefill.stepSize = c.step;
    prefill.chunking = c.chunking;
    Chunks progress;
    prefill.progress = [&](std::int64_t done, std::int64_t all) { progress.emplace_back(done, all); };
    Chunks chunks;
    const std::int64_t done =
        prefill.forEachChunk(c.total, c.reserving, [&](std::int64_t s, std::int64_t e) { chunks.emplace_back(s, e); });
    EXPECT_EQ(chunks, c.chunks);
    EXPECT_EQ(done, c.done);
    EXPECT_EQ(progress.size(), c.chunks.size());
    if (!progress.empty()) {
      EXPECT_EQ(progress.back(), std::make_pair(c.done, c.total));
    }
  }
}

TEST(CacheplanPrefill, StepSizes) {
  PrefillParameters prefill;
  EXPECT_EQ(prefill.resolvedStepSize(), 512);
  prefill.stepSize = 0;
  EXPECT_EQ(prefill.resolvedStepSize(), 1);
  prefill.stepSize = 512;
  EXPECT_EQ(prefill.resolvedStepSize(512, 128), 128);
  EXPECT_EQ(prefill.chunkLength(1025), 342);
  prefill.chunking = PrefillParameters::Chunking::unchunked;
  EXPECT_FALSE(prefill.chunkLength(10).has_value());
}

TEST(CacheplanPrefill, CancellationStopsBeforeTheNextChunk) {
  std::atomic<bool> cancelled = false;
  TaskCancellationScope scope(cancelled);
  PrefillParameters prefill;
  prefill.stepSize = 2;
  prefill.chunking = PrefillParameters::Chunking::remainder;
  Chunks chunks;
  EXPECT_THROW(prefill.forEachChunk(10, 1,
                                    [&](std::int64_t s, std::int64_t e) {
                                      chunks.emplace_back(s, e);
                                      if (chunks.size() == 2) cancelled = true;
                                    }),
               TaskCancelledError);
  EXPECT_EQ(chunks, (Chunks{{0, 2}, {2, 4}}));
}

}  // namespace
}  // namespace zizezuderar
