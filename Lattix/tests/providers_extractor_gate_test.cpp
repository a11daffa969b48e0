#include "Lattix/providers/extraction/ExtractorSwitchFile.h"
#include "Lattix/providers/extraction/GraphExtractorGate.h"
#include "Lattix/files/FilePersistence.h"
#include "Kyr/testing/TemporaryDirectory.h"
#include "Lattix/testing/Eventually.h"
#include "Lattix/testing/CapturedLog.h"
#include "platform/json/Json.h"
#include "platform/plist/Plist.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>

using namespace std::chrono_literals;
using lattix::EntityIn;
using lattix::ExtractorSwitch;
using lattix::GraphExtracting;
using lattix::GraphExtractorGate;
using lattix::GraphPayload;
using lattix::testing::CapturedLog;
using lattix::testing::eventually;
using Backend = GraphExtractorGate::Backend;

namespace {

// A back end whose readings run until the test lets them finish, and which
// loads a model on its first reading.
class HeldBackEnd final : public lattix::ReleasableExtractor {
 public:
  GraphPayload extract(const std::vector<std::string>& texts, spdlog::logger&) override {
    began_.fetch_add(1);
    loaded_ = true;
    waitForTurn();
    if (!texts.empty() && texts.front() == "fail") throw std::runtime_error("model crashed");
    return {{{"model:" + (texts.empty() ? std::string() : texts.front()), "concept"}}, {}};
  }
  std::optional<std::string> respond(const std::string&, const std::string& input, std::int64_t,
                                     spdlog::logger&) override {
    began_.fetch_add(1);
    loaded_ = true;
    waitForTurn();
    return "answer to " + input;
  }
  bool isModelLoaded() override { return loaded_; }
  bool releaseModel(spdlog::logger&) override {
    releases_.fetch_add(1);
    return loaded_.exchange(false);
  }

  // Lets one held reading finish.
  void finishOne() {
    std::lock_guard lock(mutex_);
    ++turns_;
    turn_.notify_all();
  }
  int began() const { return began_; }
  int releases() const { return releases_; }

 private:
  void waitForTurn() {
    std::unique_lock lock(mutex_);
    turn_.wait(lock, [&] { return turns_ > 0; });
    --turns_;
  }

  std::atomic<bool> loaded_ = false;
  std::atomic<int> began_ = 0;
  std::atomic<int> releases_ = 0;
  std::mutex mutex_;
  std::condition_variable turn_;
  int turns_ = 0;
};

class Keywords final : public GraphExtracting {
 public:
  GraphPayload extract(const std::vector<std::string>&, spdlog::logger&) override {
    return {{{"keyword", "concept"}}, {}};
  }
  std::optional<std::string> respond(const std::string&, const std::string&, std::int64_t, spdlog::logger&) override {
    return std::nullopt;
  }
};

// The switch file as a value the test can read.
struct SwitchStore {
  std::optional<ExtractorSwitch> stored;
  int writes = 0;
  GraphExtractorGate::SwitchFile file() {
    return {[this] { return stored; },
            [this](const ExtractorSwitch& value) {
              stored = value;
              ++writes;
              return true;
            }};
  }
};

struct GateFixture {
  explicit GateFixture(Backend backend, double idleRelease = 3600, GraphExtractorGate::BusyApps busyApps = {}) {
    gate = std::make_unique<GraphExtractorGate>(GraphExtractorGate::Configuration{
        backEnd, backend, backend == Backend::keyword ? std::nullopt : std::optional<std::string>("small-model"),
        std::make_shared<Keywords>(), std::move(busyApps), switches.file(), log.logger(), idleRelease, 20ms});
  }
  std::shared_ptr<HeldBackEnd> backEnd = std::make_shared<HeldBackEnd>();
  SwitchStore switches;
  CapturedLog log;
  std::unique_ptr<GraphExtractorGate> gate;

  std::future<GraphPayload> extract(std::string text) {
    return std::async(std::launch::async, [this, text] { return gate->extract({text}, *log); });
  }
  std::future<std::optional<std::string>> respond(std::string text) {
    return std::async(std::launch::async, [this, text] { return gate->respond("i", text, 10, *log); });
  }
  bool waiting(std::int64_t count) {
    return eventually([&] { return gate->state().waiting == count; });
  }
};

std::string firstName(const GraphPayload& payload) { return payload.entities.at(0).name; }

}  // namespace

TEST(GraphExtractorGate, SwitchedOffItAnswersWithKeywordsOrNothingAtOnceOnEveryBackend) {
  for (auto backend : {Backend::mlx, Backend::mistral, Backend::keyword}) {
    SCOPED_TRACE(GraphExtractorGate::rawValue(backend));
    GateFixture fixture(backend, 3600, [] { return std::vector<std::string>{"Nalo"}; });
    auto state = fixture.gate->setEnabled(false);
    EXPECT_FALSE(state.enabled);
    EXPECT_EQ(fixture.switches.stored, ExtractorSwitch{false});

    EXPECT_EQ(firstName(fixture.gate->extract({"text"}, *fixture.log)), "keyword");
    EXPECT_EQ(fixture.gate->respond("i", "x", 5, *fixture.log), std::nullopt);
    EXPECT_EQ(fixture.backEnd->began(), 0);
    EXPECT_EQ(fixture.gate->state().readings, 0);

    fixture.gate->setEnabled(false);
    EXPECT_EQ(fixture.switches.writes, 1);
    auto expected =
        std::string("info Graph extraction switched off") + (backend == Backend::keyword ? "" : " (small-model)");
    EXPECT_EQ(fixture.log.lines().at(0), expected);
  }
}

TEST(GraphExtractorGate, StartsFromTheStoredSwitchAndWritesOnlyChanges) {
  SwitchStore switches{ExtractorSwitch{false}};
  CapturedLog log;
  GraphExtractorGate gate({std::make_shared<Keywords>(),
                           Backend::keyword,
                           std::nullopt,
                           std::make_shared<Keywords>(),
                           {},
                           switches.file(),
                           log.logger(),
                           300,
                           1s});
  EXPECT_FALSE(gate.isEnabled());
  EXPECT_TRUE(gate.setEnabled(true).enabled);
  gate.setEnabled(true);
  EXPECT_EQ(switches.writes, 1);
  EXPECT_EQ(switches.stored, ExtractorSwitch{true});
  EXPECT_EQ(log.lines(), std::vector<std::string>{"info Graph extraction switched on"});
}

TEST(GraphExtractorGate, HostedBackEndsRunReadingsSideBySideWhateverIsBusy) {
  GateFixture fixture(Backend::mistral, 3600, [] { return std::vector<std::string>{"Nalo"}; });
  auto first = fixture.extract("a");
  auto second = fixture.respond("b");
  ASSERT_TRUE(eventually([&] { return fixture.backEnd->began() == 2; }));
  auto during = fixture.gate->state();
  EXPECT_FALSE(during.reading);
  EXPECT_EQ(during.waiting, 0);
  EXPECT_TRUE(during.yieldingTo.empty());

  fixture.backEnd->finishOne();
  fixture.backEnd->finishOne();
  EXPECT_EQ(firstName(first.get()), "model:a");
  EXPECT_EQ(second.get(), "answer to b");
  auto after = fixture.gate->state();
  EXPECT_EQ(after.readings, 2);
  EXPECT_TRUE(after.lastReadingSeconds.has_value());
  EXPECT_EQ(fixture.backEnd->releases(), 0);
}

TEST(GraphExtractorGate, OnDeviceReadingsHoldTheModelOneAtATimeInArrivalOrder) {
  GateFixture fixture(Backend::mlx);
  auto first = fixture.extract("a");
  ASSERT_TRUE(eventually([&] { return fixture.backEnd->began() == 1; }));
  auto second = fixture.extract("b");
  ASSERT_TRUE(fixture.waiting(1));
  auto third = fixture.respond("c");
  ASSERT_TRUE(fixture.waiting(2));
  auto state = fixture.gate->state();
  EXPECT_TRUE(state.reading);
  EXPECT_TRUE(state.loaded);
  EXPECT_EQ(fixture.backEnd->began(), 1);

  fixture.backEnd->finishOne();
  EXPECT_EQ(firstName(first.get()), "model:a");
  ASSERT_TRUE(eventually([&] { return fixture.backEnd->began() == 2; }));
  fixture.backEnd->finishOne();
  EXPECT_EQ(firstName(second.get()), "model:b");
  fixture.backEnd->finishOne();
  EXPECT_EQ(third.get(), "answer to c");
  EXPECT_EQ(fixture.backEnd->releases(), 0);
  EXPECT_EQ(fixture.gate->state().readings, 3);
  EXPECT_FALSE(fixture.gate->state().reading);
}

TEST(GraphExtractorGate, AFailedReadingReachesItsCallerAndPassesTheModelOn) {
  GateFixture fixture(Backend::mlx);
  auto failing = fixture.extract("fail");
  ASSERT_TRUE(eventually([&] { return fixture.backEnd->began() == 1; }));
  auto next = fixture.extract("b");
  ASSERT_TRUE(fixture.waiting(1));
  fixture.backEnd->finishOne();
  EXPECT_THROW(failing.get(), std::runtime_error);
  fixture.backEnd->finishOne();
  EXPECT_EQ(firstName(next.get()), "model:b");
  EXPECT_EQ(fixture.gate->state().readings, 1);
}

TEST(GraphExtractorGate, SwitchingOffAnswersTheWaitersAndReleasesTheModelAfterTheRunningReading) {
  GateFixture fixture(Backend::mlx);
  auto running = fixture.extract("a");
  ASSERT_TRUE(eventually([&] { return fixture.backEnd->began() == 1; }));
  auto waitingExtract = fixture.extract("b");
  auto waitingRespond = fixture.respond("c");
  ASSERT_TRUE(fixture.waiting(2));

  auto state = fixture.gate->setEnabled(false);
  EXPECT_EQ(state.waiting, 0);
  EXPECT_TRUE(state.reading);
  EXPECT_EQ(firstName(waitingExtract.get()), "keyword");
  EXPECT_EQ(waitingRespond.get(), std::nullopt);
  EXPECT_EQ(fixture.backEnd->releases(), 0);

  fixture.backEnd->finishOne();
  EXPECT_EQ(firstName(running.get()), "model:a");
  EXPECT_EQ(fixture.backEnd->releases(), 1);
  EXPECT_FALSE(fixture.gate->state().loaded);
  EXPECT_EQ(fixture.log.lines().back(), "info Graph extraction released its model (switched off)");

  // Off again with nothing loaded: asked, but nothing to release and no line.
  auto lines = fixture.log.lines().size();
  fixture.gate->setEnabled(false);
  EXPECT_EQ(fixture.log.lines().size(), lines);
  EXPECT_EQ(fixture.switches.writes, 1);
}

TEST(GraphExtractorGate, ReleasesAnIdleModelAfterTheIdlePeriod) {
  GateFixture fixture(Backend::mlx, 1.2);
  auto reading = fixture.extract("a");
  fixture.backEnd->finishOne();
  reading.get();
  EXPECT_TRUE(fixture.gate->state().loaded);
  ASSERT_TRUE(eventually([&] { return fixture.backEnd->releases() == 1; }));
  EXPECT_FALSE(fixture.gate->state().loaded);
  EXPECT_EQ(fixture.log.lines().back(), "info Graph extraction released its model (idle 1 s)");
  EXPECT_EQ(fixture.gate->state().idleReleaseSeconds, 1);
}

TEST(GraphExtractorGate, NeverReleasesForIdlenessWithoutAPositivePeriod) {
  for (double period : {0.0, -1.0}) {
    GateFixture fixture(Backend::mlx, period);
    auto reading = fixture.extract("a");
    fixture.backEnd->finishOne();
    reading.get();
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(fixture.backEnd->releases(), 0);
  }
}

TEST(GraphExtractorGate, HoldsAReadingBackWhileAppsAreBusyAndSaysSoOncePerChange) {
  std::mutex mutex;
  std::vector<std::vector<std::string>> script = {{"Nalo"}, {"Nalo"}, {"Nalo", "Quill"}, {"Nalo", "Quill"}, {}};
  std::size_t polls = 0;
  auto busy = [&] {
    std::lock_guard lock(mutex);
    auto apps = script[std::min(polls, script.size() - 1)];
    ++polls;
    return apps;
  };
  GateFixture fixture(Backend::mlx, 3600, busy);
  auto reading = fixture.extract("a");
  ASSERT_TRUE(eventually([&] { return fixture.backEnd->began() == 1; }));
  EXPECT_TRUE(fixture.gate->state().yieldingTo.empty());
  fixture.backEnd->finishOne();
  reading.get();

  EXPECT_EQ(fixture.log.lines(),
            (std::vector<std::string>{"info Graph extraction waits for Nalo to finish generating (0 waiting)",
                                      "info Graph extraction waits for Nalo, Quill to finish generating (0 waiting)"}));
  EXPECT_EQ(polls, 5u);
}

TEST(GraphExtractorGate, TurningTheSwitchOffEndsAWaitForBusyApps) {
  GateFixture fixture(Backend::mlx, 3600, [] { return std::vector<std::string>{"Nalo"}; });
  auto reading = fixture.respond("a");
  ASSERT_TRUE(eventually([&] { return fixture.gate->state().yieldingTo == std::vector<std::string>{"Nalo"}; }));
  fixture.gate->setEnabled(false);
  EXPECT_EQ(reading.get(), std::nullopt);
  EXPECT_EQ(fixture.backEnd->began(), 0);
  EXPECT_FALSE(fixture.gate->state().reading);
}

TEST(GraphExtractorGate, ReadsTheIdlePeriodFromTheEnvironment) {
  struct Case {
    const char* value;
    double seconds;
  };
  const Case cases[] = {{"12.5", 12.5}, {"0", 0},     {"-1", -1},   {" 30", 300}, {"30s", 300},
                        {"", 300},      {"inf", 300}, {"nan", 300}, {"1e3", 1000}};
  for (const auto& c : cases) {
    ::setenv("LATTIX_EXTRACTOR_IDLE_SECONDS", c.value, 1);
    EXPECT_EQ(GraphExtractorGate::defaultIdleRelease(), c.seconds) << '"' << c.value << '"';
  }
  ::unsetenv("LATTIX_EXTRACTOR_IDLE_SECONDS");
  EXPECT_EQ(GraphExtractorGate::defaultIdleRelease(), 300);
}

TEST(GraphExtractorGate, StateIsWrittenInItsKeyOrderWithAbsentFieldsLeftOut) {
  GraphExtractorGate::State state{true, Backend::mlx, "m", false, true, 2, {"Nalo"}, 7, 1.5, 12};
  auto text = platform::json::encode(state);
  EXPECT_EQ(text, R"({"enabled":true,"backend":"mlx","model":"m","loaded":false,"reading":true,"waiting":2,)"
                  R"("yieldingTo":["Nalo"],"readings":7,"lastReadingSeconds":1.5,"idleReleaseSeconds":12})");
  EXPECT_EQ(platform::json::decode<GraphExtractorGate::State>(text), state);
  GraphExtractorGate::State bare{false, Backend::keyword, std::nullopt, false, false, 0, {}, 0, std::nullopt, 300};
  EXPECT_EQ(platform::json::encode(bare),
            R"({"enabled":false,"backend":"keyword","loaded":false,"reading":false,"waiting":0,"yieldingTo":[],)"
            R"("readings":0,"idleReleaseSeconds":300})");
  EXPECT_THROW(
      platform::json::decode<GraphExtractorGate::State>(
          R"({"enabled":false,"backend":"MLX","loaded":false,"reading":false,"waiting":0,"yieldingTo":[],"readings":0,"idleReleaseSeconds":300})"),
      platform::json::DecodeError);
}

TEST(GraphExtractorGate, KeepsItsSwitchInTheDataDirectoryAcrossGates) {
  kyr::testing::TemporaryDirectory dataDirectory;
  lattix::FilePersistence::configure(dataDirectory.path().string());
  CapturedLog log;
  auto makeGate = [&] {
    return std::make_unique<GraphExtractorGate>(
        GraphExtractorGate::Configuration{std::make_shared<Keywords>(),
                                          Backend::keyword,
                                          std::nullopt,
                                          std::make_shared<Keywords>(),
                                          {},
                                          lattix::extractorSwitchFile(log.logger()),
                                          log.logger(),
                                          300,
                                          1s});
  };
  EXPECT_TRUE(makeGate()->isEnabled());
  EXPECT_FALSE(std::filesystem::exists(dataDirectory.path() / "graph-extractor"));

  makeGate()->setEnabled(false);
  auto bytes = kyr::testing::readFile(dataDirectory.path() / "graph-extractor");
  EXPECT_EQ(bytes.substr(0, 8), "bplist00");
  EXPECT_EQ(platform::plist::decode<ExtractorSwitch>(bytes), ExtractorSwitch{false});
  EXPECT_FALSE(makeGate()->isEnabled());
}
