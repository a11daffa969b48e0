#include "Lattix/state/LattixCache.h"

#include "Kyr/testing/TemporaryDirectory.h"
#include "Lattix/testing/StateFileWrites.h"
#include "platform/plist/Plist.h"

#include <gtest/gtest.h>
#include <spdlog/sinks/null_sink.h>
#include <spdlog/spdlog.h>

#include <atomic>
#include <condition_variable>
#include <mutex>

namespace lattix {
namespace {

struct Counter {
  std::int64_t value = 0;
  void encode(platform::plist::Encoder& out) const { out.object().field("value", value); }
  static Counter decode(const platform::plist::Decoder& in) { return {in.object().required<std::int64_t>("value")}; }
  friend bool operator==(const Counter&, const Counter&) = default;
};

// Holds every write inside its encoding until opened, and records the
// values written.
class WriteGate {
 public:
  void pass(std::int64_t value) {
    std::unique_lock lock(mutex_);
    written_.push_back(value);
    changed_.notify_all();
    changed_.wait(lock, [&] { return open_; });
  }
  void waitForWrites(std::size_t count) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return written_.size() >= count; });
  }
  void open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }
  std::vector<std::int64_t> written() {
    std::lock_guard lock(mutex_);
    return written_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool open_ = false;
  std::vector<std::int64_t> written_;
};

struct GatedCounter {
  std::int64_t value = 0;
  std::shared_ptr<WriteGate> gate;
  void encode(platform::plist::Encoder& out) const {
    if (gate) gate->pass(value);
    out.object().field("value", value);
  }
  static GatedCounter decode(const platform::plist::Decoder& in) { return {in.object().required<std::int64_t>("value"), nullptr}; }
};

class LattixCacheTest : public ::testing::Test {
 protected:
  void SetUp() override { FilePersistence::configure(directory.path().string()); }

  std::unique_ptr<LattixCache<Counter>> makeCache(const std::string& key = "table-X") {
    return std::make_unique<LattixCache<Counter>>(FilePersistence(key, logger));
  }

  std::optional<Counter> onDisk(const std::string& key = "table-X") const {
    const auto path = directory / key;
    if (!std::filesystem::exists(path)) return std::nullopt;
    return platform::plist::decode<Counter>(kyr::testing::readFile(path));
  }

  kyr::testing::TemporaryDirectory directory;
  std::shared_ptr<spdlog::logger> logger =
      std::make_shared<spdlog::logger>("cache", std::make_shared<spdlog::sinks::null_sink_mt>());
};

TEST_F(LattixCacheTest, DefaultValueIsWrittenByTheFirstFlushOnly) {
  auto cache = makeCache();
  EXPECT_EQ(cache->load([] { return Counter{5}; }), Counter{5});
  EXPECT_EQ(cache->load([] { return Counter{6}; }), Counter{5});
  cache->flush();
  EXPECT_EQ(onDisk(), Counter{5});
  std::filesystem::remove(directory / "table-X");
  cache->flush();  // unchanged since the last write: nothing written
  EXPECT_FALSE(onDisk());
}

TEST_F(LattixCacheTest, RestoredAndSeededValuesAreNotRewrittenUntilChanged) {
  kyr::testing::writeFile(directory / "table-X", platform::plist::encode(Counter{3}));
  auto cache = makeCache();
  EXPECT_EQ(cache->load([] { return Counter{0}; }), Counter{3});
  std::filesystem::remove(directory / "table-X");
  cache->flush();
  cache->seed(Counter{4});
  cache->flush();
  EXPECT_FALSE(onDisk());
  cache->update(Counter{7});
  cache->flush();
  EXPECT_EQ(onDisk(), Counter{7});
}

TEST_F(LattixCacheTest, UndecodableFileIsSetAsideBeforeTheDefaultReplacesIt) {
  kyr::testing::writeFile(directory / "table-X", "not a property list");
  auto cache = makeCache();
  EXPECT_EQ(cache->load([] { return Counter{1}; }), Counter{1});
  cache->flush();
  EXPECT_EQ(onDisk(), Counter{1});
  int aside = 0;
  for (const auto& entry : std::filesystem::directory_iterator(directory.path())) {
    if (entry.path().filename().string().starts_with("table-X.corrupt-")) {
      ++aside;
      EXPECT_EQ(kyr::testing::readFile(entry.path()), "not a property list");
    }
  }
  EXPECT_EQ(aside, 1);
}

TEST_F(LattixCacheTest, HolderWithoutValueNeverTouchesItsFile) {
  auto cache = makeCache();
  cache->saveLatest();
  cache->flush();
  cache.reset();  // waits for the background save
  EXPECT_FALSE(std::filesystem::exists(directory / "table-X"));
}

TEST_F(LattixCacheTest, BurstsOfSavesEndWithTheNewestValueOnDisk) {
  auto cache = makeCache();
  cache->seed(Counter{0});
  std::vector<std::thread> threads;
  std::atomic<int> next{1};
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 50; ++i) {
        cache->update(Counter{next++});
        cache->saveLatest();
      }
    });
  }
  for (auto& thread : threads) thread.join();
  const auto newest = *cache->current();
  cache.reset();
  EXPECT_EQ(onDisk(), newest);
}

TEST_F(LattixCacheTest, TenSavesDuringOneWriteGiveExactlyOneMoreWriteOfTheNewestValue) {
  testing::StateFileWrites writes(directory.path());
  const auto gate = std::make_shared<WriteGate>();
  auto cache = std::make_unique<LattixCache<GatedCounter>>(FilePersistence("table-X", logger));
  cache->seed({0, gate});
  cache->update({1, gate});
  cache->saveLatest();
  gate->waitForWrites(1);  // the first write is now under way, held open
  for (std::int64_t value = 2; value <= 11; ++value) {
    cache->update({value, gate});
    cache->saveLatest();
  }
  gate->open();
  cache.reset();  // waits for the background save to finish

  EXPECT_EQ(gate->written(), (std::vector<std::int64_t>{1, 11}));
  EXPECT_EQ(writes.count("table-X"), 2);
  EXPECT_EQ(platform::plist::decode<GatedCounter>(kyr::testing::readFile(directory / "table-X")).value, 11);
}

TEST_F(LattixCacheTest, FailedWriteIsRepeatedByTheNextSave) {
  // A regular file where the key's folder should be makes every write fail.
  kyr::testing::writeFile(directory / "blocked", "");
  auto cache = makeCache("blocked/table-X");
  cache->seed(Counter{0});
  cache->update(Counter{9});
  cache->flush();
  std::filesystem::remove(directory / "blocked");
  EXPECT_FALSE(onDisk("blocked/table-X"));
  cache->saveLatest();
  cache.reset();
  EXPECT_EQ(onDisk("blocked/table-X"), Counter{9});
}

TEST_F(LattixCacheTest, RacingFirstLoadsInstallOneValue) {
  auto cache = makeCache();
  std::atomic<int> made{0};
  std::vector<std::thread> threads;
  std::vector<Counter> seen(8);
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] { seen[t] = cache->load([&] { return Counter{++made}; }); });
  }
  for (auto& thread : threads) thread.join();
  for (const auto& value : seen) EXPECT_EQ(value, seen.front());
  EXPECT_EQ(made, 1);
}

}  // namespace
}  // namespace lattix
