#include "Kyr/home/RunRecord.h"

#include "Kyr/home/KyrHome.h"
#include "Kyr/supervisor/ProcessProbe.h"
#include "Kyr/testing/SleepingChild.h"
#include "Kyr/testing/TemporaryDirectory.h"

#include <gtest/gtest.h>

namespace kyr {
namespace {

using namespace std::chrono;
using testing::modeOf;
using testing::readFile;
using testing::SleepingChild;
using testing::TemporaryDirectory;
using testing::writeFile;

const platform::time::Timestamp started = sys_days{2026y / 3 / 1} + 10h + 15min + 30s;

RunRecord sample() {
  return {ProcessStamp{4242, 1772360130000000}, "/opt/kyr/KyrServer", KyrPorts{47080, 47091},
          RunRecord::Launcher{KyrApp::nalo(), ProcessStamp{77, 1772360000000000}}, started};
}

TEST(RunRecord, WritesAPrivateRecordThatLoadsBackEqual) {
  TemporaryDirectory directory;
  KyrHome home(directory / "home");
  auto file = home.runRecord(LaunchSpec::Role::quib);
  sample().write(file);
  EXPECT_EQ(modeOf(home.kyrRunDirectory()), 0700u);
  EXPECT_EQ(modeOf(file), 0600u);
  EXPECT_EQ(readFile(file),
            "{\n"
            "  \"binary\" : \"/opt/kyr/KyrServer\",\n"
            "  \"launcher\" : {\n"
            "    \"identity\" : \"nalo\",\n"
            "    \"process\" : {\n"
            "      \"pid\" : 77,\n"
            "      \"processStart\" : 1772360000000000\n"
            "    }\n"
            "  },\n"
            "  \"ports\" : {\n"
            "    \"grpc\" : 47091,\n"
            "    \"http\" : 47080\n"
            "  },\n"
            "  \"process\" : {\n"
            "    \"pid\" : 4242,\n"
            "    \"processStart\" : 1772360130000000\n"
            "  },\n"
            "  \"startedAt\" : \"2026-03-01T10:15:30Z\"\n"
            "}");
  EXPECT_EQ(RunRecord::load(file), sample());
}

TEST(RunRecord, StampsWithoutStartTimeGetTheKernelsOneWhileTheProcessLives) {
  TemporaryDirectory directory;
  SleepingChild child, gone;
  gone.stop();
  RunRecord record = sample();
  record.process = {child.pid(), std::nullopt};
  record.launcher->process = {gone.pid(), std::nullopt};
  auto file = directory / "run.json";
  record.write(file);
  auto loaded = RunRecord::load(file);
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->process.processStart, ProcessProbe::startTime(child.pid()));
  EXPECT_TRUE(loaded->process.processStart);
  EXPECT_EQ(loaded->launcher->process, (ProcessStamp{gone.pid(), std::nullopt}));
  EXPECT_EQ(readFile(file).find("\"processStart\" : null"), std::string::npos);
}

TEST(RunRecord, LoadTakesTheRecordWholeOrNotAtAll) {
  const std::string process = R"("process": {"pid": 4242, "processStart": 1772360130000000})";
  const std::string rest = R"("binary": "/opt/kyr/KyrServer", "ports": {"http": 47080, "grpc": 47091},)"
                           R"( "startedAt": "2026-03-01T10:15:30Z")";
  struct Case {
    std::string content;
    bool loads;
  };
  const Case cases[] = {
      {"{" + process + ", " + rest + "}", true},
      {"{" + process + ", " + rest + R"(, "launcher": null, "future": {"a": 1}})", true},
      {"{" + process + ", " + rest + R"(, "launcher": {"identity": "nalo"}})", false},
      {"{" + process + ", " + rest + R"(, "launcher": {"identity": "Nalo", "process": {"pid": 1}}})", false},
      {R"({"process": {"pid": 4242}, "binary": "b", "ports": {"http": 1}, "startedAt": "2026-03-01T10:15:30Z"})",
       false},
      {"{" + process + R"(, "binary": "b", "ports": {"http": 1, "grpc": 2}, "startedAt": 794052930})", false},
      {"not json", false},
  };
  TemporaryDirectory directory;
  auto file = directory / "quib.json";
  for (const auto& c : cases) {
    writeFile(file, c.content);
    auto loaded = RunRecord::load(file);
    EXPECT_EQ(loaded.has_value(), c.loads) << c.content;
    if (loaded) {
      EXPECT_EQ(loaded->launcher, std::nullopt);
    }
  }
  writeFile(file, R"({"process": {"pid": 9, "processStart": null}, )" + rest + "}");
  ASSERT_TRUE(RunRecord::load(file));
  EXPECT_EQ(RunRecord::load(file)->process, (ProcessStamp{9, std::nullopt}));
}

TEST(RunRecord, RemoveNeverFails) {
  TemporaryDirectory directory;
  auto file = directory / "lattix.json";
  RunRecord::remove(file);
  sample().write(file);
  RunRecord::remove(file);
  EXPECT_FALSE(std::filesystem::exists(file));
  EXPECT_EQ(RunRecord::load(file), std::nullopt);
}

}  // namespace
}  // namespace kyr
