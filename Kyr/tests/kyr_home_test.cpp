#include "Kyr/home/KyrHome.h"
#include "Kyr/home/KyrHomeError.h"
#include "platform/json/Json.h"

#include <gtest/gtest.h>

#include <unordered_set>

namespace kyr {
namespace {

std::string userHome() { return KyrHome::userHomeDirectory().lexically_normal().string(); }

TEST(KyrHomeResolution, FromEnvironment) {
  struct Case {
    std::string value;
    std::optional<std::string> home;  // nothing: no home
  };
  const Case cases[] = {
      {"  ~/stack \n", userHome() + "/stack"},
      {"/a/b/../c/", "/a/c"},
      {"~", userHome()},
      {" \t\n", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto home = KyrHome::fromEnvironment({{"KYR_HOME", c.value}});
    ASSERT_EQ(home.has_value(), c.home.has_value()) << c.value;
    if (home) {
      EXPECT_EQ(home->description(), *c.home) << c.value;
    }
  }
  EXPECT_FALSE(KyrHome::fromEnvironment({}));
}

TEST(KyrHomeResolution, RelativeValuesAreRefusedButResolvedQuietly) {
  const auto defaultHome = KyrHome(KyrHome::userHomeDirectory() / ".dov");
  for (const std::string value : {"relative/dir", "~other/dir"}) {
    try {
      KyrHome::fromEnvironment({{"KYR_HOME", " " + value + " "}});
      ADD_FAILURE() << value;
    } catch (const KyrHomeError& error) {
      EXPECT_EQ(error.kind(), KyrHomeError::Kind::notAbsolute);
      EXPECT_EQ(error.what(), "KYR_HOME must be an absolute path, got \"" + value + "\"");
    }
    EXPECT_EQ(KyrHome::resolved({{"KYR_HOME", value}}), defaultHome);
  }
  EXPECT_EQ(KyrHome::resolved({{"KYR_HOME", "   "}}), defaultHome);
  EXPECT_EQ(KyrHome::resolved({{"KYR_HOME", "/srv/stack"}}).description(), "/srv/stack");
}

TEST(KyrHome, EqualForDifferentFormsOfOnePath) {
  const KyrHome a("/x/y");
  const KyrHome b("/x/./y/");
  EXPECT_EQ(a, b);
  EXPECT_EQ(std::hash<KyrHome>{}(a), std::hash<KyrHome>{}(b));
  EXPECT_EQ(std::unordered_set<KyrHome>({a, b}).size(), 1u);
}

TEST(KyrHome, Layout) {
  const KyrHome home("/h");
  const auto nalo = KyrApp::nalo();
  struct Case {
    std::filesystem::path path;
    std::string expected;
  };
  const Case cases[] = {
      {home.layoutFile(), "/h/layout.json"},
      {home.secretFile(StackIdentity::stack()), "/h/secrets/kyr"},
      {home.secretFile(nalo), "/h/secrets/nalo"},
      {home.providersFile(), "/h/keys/providers.json"},
      {home.providersLockFile(), "/h/keys/.providers.lock"},
      {home.deviceKeyFile(), "/h/keys/device.key"},
      {home.keptDeviceKeyFile("0a1b2c3d"), "/h/keys/device-0a1b2c3d.key"},
      {home.appDirectory(nalo), "/h/apps/nalo"},
      {home.huggingFaceHome(), "/h/models/huggingface"},
      {home.cliBinary(), "/h/bin/kyr"},
      {home.cliRecord(), "/h/bin/kyr.json"},
      {home.kyrConfigFile(), "/h/kyr/config.json"},
      {home.kyrInstallRecord(), "/h/kyr/install.json"},
      {home.kyrInstallLockFile(), "/h/kyr/.install.lock"},
      {home.kyrEnvFile(), "/h/kyr/kyr.env"},
      {home.kyrEnvLockFile(), "/h/kyr/.kyr.env.lock"},
      {home.labelFile(), "/h/kyr/label.json"},
      {home.lanesFile(), "/h/kyr/lanes.json"},
      {home.lanesLockFile(), "/h/kyr/.lanes.lock"},
      {home.serverBinary(), "/h/kyr/bin/KyrServer"},
      {home.metallib(), "/h/kyr/bin/mlx.metallib"},
      {home.quibDataDirectory(), "/h/kyr/quib/db"},
      {home.lattixDataDirectory(), "/h/kyr/lattix/db"},
      {home.quibRunRecord(), "/h/kyr/run/quib.json"},
      {home.lattixRunRecord(), "/h/kyr/run/lattix.json"},
      {home.quibLaunchRecord(), "/h/kyr/run/quib.launch.json"},
      {home.lattixLaunchRecord(), "/h/kyr/run/lattix.launch.json"},
      {home.runRecord(LaunchSpec::Role::quib), "/h/kyr/run/quib.json"},
      {home.runRecord(LaunchSpec::Role::lattix), "/h/kyr/run/lattix.json"},
      {home.launchRecord(LaunchSpec::Role::quib), "/h/kyr/run/quib.launch.json"},
      {home.launchRecord(LaunchSpec::Role::lattix), "/h/kyr/run/lattix.launch.json"},
      {home.quibLogFile(), "/h/kyr/run/quib.log"},
      {home.lattixLogFile(), "/h/kyr/run/lattix.log"},
      {home.startLockFile(), "/h/kyr/run/start.lock"},
      {home.kyrLease(nalo), "/h/kyr/leases/nalo.json"},
      {home.kyrPinnedLease(StackIdentity::stack()), "/h/kyr/leases/kyr.pinned.json"},
      {home.kyrBusyMark(nalo, 812), "/h/kyr/busy/nalo-812.json"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.path.string(), c.expected);

  std::vector<std::string> directories;
  for (const auto& path : home.privateDirectories()) directories.push_back(path.string());
  EXPECT_EQ(directories, (std::vector<std::string>{"/h", "/h/secrets", "/h/keys", "/h/kyr", "/h/kyr/bin",
                                                   "/h/kyr/quib", "/h/kyr/quib/db", "/h/kyr/lattix",
                                                   "/h/kyr/lattix/db", "/h/kyr/run", "/h/kyr/leases",
                                                   "/h/apps", "/h/models"}));
}

TEST(KyrHome, CodersWriteSortedPrettyJsonWithPlainSlashesAndWholeSecondDates) {
  const KyrLanes::Lane lane{
      .id = LaneID("ABC"),
      .derivedFrom = "0a1b2c3d",
      .registeredAt = *platform::time::parseISO8601("2026-01-31T09:15:00Z") + std::chrono::milliseconds(250),
      .displayName = "Nalo",
      .bundleIdentifier = "com.example/nalo",
      .registeredBy = KyrApp::nalo(),
      .owner = KyrOwner::local(),
  };
  const std::string text = platform::json::encode(lane, KyrHome::encoder());
  EXPECT_EQ(text,
            "{\n"
            "  \"bundleIdentifier\" : \"com.example/nalo\",\n"
            "  \"derivedFrom\" : \"0a1b2c3d\",\n"
            "  \"displayName\" : \"Nalo\",\n"
            "  \"id\" : \"abc\",\n"
            "  \"owner\" : \"kyr-local\",\n"
            "  \"registeredAt\" : \"2026-01-31T09:15:00Z\",\n"
            "  \"registeredBy\" : \"nalo\"\n"
            "}");
  auto expected = lane;
  expected.registeredAt = platform::time::wholeSeconds(lane.registeredAt);
  EXPECT_EQ(platform::json::decode<KyrLanes::Lane>(text, KyrHome::decoder()), expected);
}

}  // namespace
}  // namespace kyr
