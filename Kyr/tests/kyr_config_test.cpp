#include "Kyr/home/KyrConfig.h"

#include "Kyr/testing/TemporaryDirectory.h"

#include <gtest/gtest.h>

namespace kyr {
namespace {

using testing::modeOf;
using testing::readFile;
using testing::TemporaryDirectory;
using testing::writeFile;

TEST(KyrConfig, MissingFileGivesThePlannedPortsAndHomeFolders) {
  TemporaryDirectory directory;
  KyrHome home(directory.path());
  KyrConfig config = KyrConfig::load(home);
  EXPECT_EQ(config, KyrConfig{});
  EXPECT_EQ(config.quibPorts(), (KyrPorts{47080, 47091}));
  EXPECT_EQ(config.lattixPorts(), (KyrPorts{47081, 47090}));
  EXPECT_EQ(config.ports(LaunchSpec::Role::lattix), config.lattixPorts());
  EXPECT_EQ(config.quibDataDirectory(home), home.quibDataDirectory());
  EXPECT_EQ(config.lattixDataDirectory(home), home.lattixDataDirectory());
}

TEST(KyrConfig, FileIsTakenWholeOrNotAtAll) {
  struct Case {
    std::string content;
    KyrPorts quib, lattix;
  };
  const Case cases[] = {
      {R"({"quib": {}, "lattix": {"httpPort": 9100}})", {47080, 47091}, {9100, 47090}},
      {R"({"quib": {"grpcPort": 9001, "x": 1}, "lattix": {"httpPort": null}, "extra": []})", {47080, 9001},
       {47081, 47090}},
      {R"({"quib": {"httpPort": 9000}})", {47080, 47091}, {47081, 47090}},
      {R"({"quib": {"grpcPort": "9001"}, "lattix": {}})", {47080, 47091}, {47081, 47090}},
      {R"({"quib": {"httpPort": 9000.5}, "lattix": {}})", {47080, 47091}, {47081, 47090}},
      {R"({"quib": {"httpPort": 9000}, "lattix": []})", {47080, 47091}, {47081, 47090}},
      {"{\"quib\": {\"httpPort\": 9000}, ", {47080, 47091}, {47081, 47090}},
  };
  TemporaryDirectory directory;
  KyrHome home(directory.path());
  std::filesystem::create_directories(home.kyrDirectory());
  for (const auto& c : cases) {
    writeFile(home.kyrConfigFile(), c.content);
    KyrConfig config = KyrConfig::load(home);
    EXPECT_EQ(config.quibPorts(), c.quib) << c.content;
    EXPECT_EQ(config.lattixPorts(), c.lattix) << c.content;
  }
}

TEST(KyrConfig, DataDirectoriesAndGraphBackend) {
  TemporaryDirectory directory;
  KyrHome home(directory.path());
  std::filesystem::create_directories(home.kyrDirectory());
  writeFile(home.kyrConfigFile(),
            R"({"quib": {"dataDir": "~/quib-data", "graphBackend": "ignored"}, )"
            R"("lattix": {"dataDir": "", "graphBackend": "local"}})");
  KyrConfig config = KyrConfig::load(home);
  EXPECT_EQ(config.quibDataDirectory(home), KyrHome::userHomeDirectory() / "quib-data");
  EXPECT_EQ(config.lattixDataDirectory(home), home.lattixDataDirectory());
  EXPECT_EQ(config.lattix.graphBackend, "local");
  config.quib.dataDir = "relative/db";
  EXPECT_EQ(config.quibDataDirectory(home), std::filesystem::current_path() / "relative/db");
}

TEST(KyrConfig, WriteCreatesAPrivateCanonicalFile) {
  TemporaryDirectory directory;
  KyrHome home(directory / "home");
  KyrConfig{}.write(home);
  EXPECT_EQ(modeOf(home.kyrDirectory()), 0700u);
  EXPECT_EQ(modeOf(home.kyrConfigFile()), 0600u);
  EXPECT_EQ(readFile(home.kyrConfigFile()), "{\n  \"lattix\" : {},\n  \"quib\" : {}\n}");
  EXPECT_EQ(KyrConfig::load(home), KyrConfig{});

  KyrConfig moved;
  moved.quib.httpPort = 9000;
  moved.lattix.dataDir = "/srv/lattix";
  moved.write(home);
  EXPECT_EQ(readFile(home.kyrConfigFile()),
            "{\n  \"lattix\" : {\n    \"dataDir\" : \"/srv/lattix\"\n  },\n"
            "  \"quib\" : {\n    \"httpPort\" : 9000\n  }\n}");
  EXPECT_EQ(KyrConfig::load(home), moved);
}

TEST(KyrConfig, AFolderInPlaceOfTheFileCountsAsMissing) {
  TemporaryDirectory directory;
  KyrHome home(directory.path());
  std::filesystem::create_directories(home.kyrConfigFile());
  EXPECT_EQ(KyrConfig::load(home), KyrConfig{});
}

}  // namespace
}  // namespace kyr
