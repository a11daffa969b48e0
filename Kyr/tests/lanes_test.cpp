#include "Kyr/home/KyrHome.h"
#include "Kyr/home/KyrHomeError.h"
#include "Kyr/home/PrivateFile.h"
#include "Kyr/records/KyrLanes.h"
#include "Kyr/records/KyrTamber.h"
#include "Kyr/testing/ForkedProcesses.h"
#include "Kyr/testing/TemporaryDirectory.h"
#include "Kyr/trust/StackSecret.h"
#include "platform/crypto/Digest.h"

#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/spdlog.h>

#include <regex>
#include <sstream>

namespace kyr {
namespace {

using namespace std::chrono;
using testing::modeOf;
using testing::readFile;
using testing::TemporaryDirectory;
using testing::writeFile;

platform::time::Timestamp at(const char* text) { return *platform::time::parseISO8601(text); }

class LanesTest : public ::testing::Test {
 protected:
  TemporaryDirectory temp;
  KyrHome home{temp / "home"};

  KyrLanes::Lane registerNalo(std::optional<KyrOwner> owner = std::nullopt) {
    return KyrLanes::registerLane(home, KyrApp::nalo(), std::nullopt, std::nullopt, std::move(owner),
                                  StackIdentity::stack(), at("2026-01-31T09:15:00Z"));
  }
};

TEST_F(LanesTest, RegisterWritesThePrivateSortedFileWithADerivedId) {
  const auto lane = KyrLanes::registerLane(home, KyrApp::nalo(), std::nullopt, std::nullopt, std::nullopt,
                                           StackIdentity::stack(),
                                           at("2025-03-01T10:20:30Z") + milliseconds(900));
  const auto key = KyrDeviceKey::load(home)->bytes();
  const auto code = platform::crypto::hmacSha256(key, platform::crypto::bytesOf("dov-lane-v1:nalo"));
  const std::string hex = StackSecret::hex(std::span(code).first(16));
  const std::string id = hex.substr(0, 8) + "-" + hex.substr(8, 4) + "-" + hex.substr(12, 4) + "-" +
                         hex.substr(16, 4) + "-" + hex.substr(20);
  EXPECT_EQ(lane.id.rawValue(), id);
  EXPECT_EQ(modeOf(home.kyrDirectory()), 0700u);
  EXPECT_EQ(modeOf(home.lanesFile()), 0600u);
  EXPECT_EQ(readFile(home.lanesFile()),
            "{\n"
            "  \"format\" : \"kyr-lanes/1\",\n"
            "  \"lanes\" : {\n"
            "    \"nalo\" : {\n"
            "      \"derivedFrom\" : \"" + KyrDeviceKey::load(home)->fingerprint() + "\",\n"
            "      \"displayName\" : \"Nalo\",\n"
            "      \"id\" : \"" + id + "\",\n"
            "      \"owner\" : \"kyr-local\",\n"
            "      \"registeredAt\" : \"2025-03-01T10:20:30Z\",\n"
            "      \"registeredBy\" : \"kyr\"\n"
            "    }\n"
            "  }\n"
            "}");
  EXPECT_NE(KyrLanes::derive(KyrApp::ormick(), *KyrDeviceKey::load(home)), lane.id);
}

TEST_F(LanesTest, RegisteringAgainKeepsTheLaneAndOnlyAValidOwnerChanges) {
  const auto first = registerNalo();
  const auto stamp = PrivateFile::identity(home.lanesFile());
  const auto again = KyrLanes::registerLane(home, KyrApp::nalo(), "Other", "com.example.other", std::nullopt,
                                            KyrApp::ormick(), at("2027-01-01T00:00:00Z"));
  EXPECT_EQ(again, first);
  EXPECT_EQ(PrivateFile::identity(home.lanesFile()), stamp) << "rewritten without a change";

  const std::string before = readFile(home.lanesFile());
  try {
    registerNalo(KyrOwner::app(KyrApp::ormick()));
    ADD_FAILURE();
  } catch (const KyrHomeError& error) {
    EXPECT_STREQ(error.what(), "\"local-ormick\" can't own nalo's lane: kyr-local or local-nalo");
  }
  EXPECT_EQ(readFile(home.lanesFile()), before);

  auto expected = first;
  expected.owner = KyrOwner::app(KyrApp::nalo());
  EXPECT_EQ(registerNalo(KyrOwner::app(KyrApp::nalo())), expected);
}

TEST_F(LanesTest, DefaultOwners) {
  for (const auto& app : {KyrApp::morvane(), KyrApp::ormick(), KyrApp::nalo(), KyrApp::tamber()}) {
    EXPECT_EQ(KyrLanes::defaultOwner(app), KyrOwner::local()) << app;
  }
  EXPECT_EQ(KyrLanes::defaultOwner(KyrApp("notes")), KyrOwner("local-notes"));
}

TEST_F(LanesTest, MembersThatAreNoAppNamesAreInvisibleButCarriedThrough) {
  registerNalo();
  std::string text = readFile(home.lanesFile());
  const std::string nalo = text.substr(text.find("\"nalo\" : {"));
  const std::string naloLane = nalo.substr(nalo.find('{'), nalo.find('}') - nalo.find('{') + 1);
  text.replace(text.find("\"lanes\" : {") + 11, 0, "\"kyr\" : " + naloLane + ", \"Bad-Name\" : " + naloLane + ",");
  writeFile(home.lanesFile(), text);

  const auto file = KyrLanes::loadFile(home);
  ASSERT_TRUE(file);
  EXPECT_EQ(file->lanes.size(), 3u);
  EXPECT_EQ(KyrLanes::byName(file->lanes).apps(), std::vector<KyrApp>{KyrApp::nalo()});

  KyrLanes::registerLane(home, KyrApp::ormick(), std::nullopt, std::nullopt, std::nullopt, StackIdentity::stack(),
                         at("2026-01-31T09:15:00Z"));
  const auto after = KyrLanes::loadFile(home);
  ASSERT_TRUE(after);
  EXPECT_TRUE(after->lanes.contains("kyr"));
  EXPECT_TRUE(after->lanes.contains("Bad-Name"));
  EXPECT_EQ(KyrLanes::byName(after->lanes).apps(), (std::vector<KyrApp>{KyrApp::nalo(), KyrApp::ormick()}));
}

TEST_F(LanesTest, UnreadableFilesReadAsAbsent) {
  PrivateFile::ensureDirectory(home.kyrDirectory(), 0700);
  registerNalo();
  const std::string good = readFile(home.lanesFile());
  const std::string cases[] = {
      "",
      "{not json",
      std::regex_replace(good, std::regex("kyr-lanes/1"), "kyr-lanes/2"),
      std::regex_replace(good, std::regex("\"registeredBy\" : \"kyr\""), "\"registeredBy\" : \"Nobody\""),
      std::regex_replace(good, std::regex("10:20:30Z|09:15:00Z"), "09:15:00.5Z"),
  };
  for (const auto& text : cases) {
    writeFile(home.lanesFile(), text);
    EXPECT_FALSE(KyrLanes::loadFile(home)) << text;
    EXPECT_FALSE(home.lane(KyrApp::nalo())) << text;
  }
}

TEST_F(LanesTest, AWriterMovesAnUnreadableFileAsideWarnsAndRebuilds) {
  PrivateFile::ensureDirectory(home.kyrDirectory(), 0700);
  writeFile(home.lanesFile(), "{\"format\": \"kyr-lanes/1\", \"lanes\": {\"nalo\": {\"id\": 7}}}");

  std::ostringstream log;
  auto previous = spdlog::default_logger();
  spdlog::set_default_logger(
      std::make_shared<spdlog::logger>("capture", std::make_shared<spdlog::sinks::ostream_sink_st>(log)));
  registerNalo();
  spdlog::set_default_logger(previous);

  std::vector<std::filesystem::path> aside;
  for (const auto& entry : std::filesystem::directory_iterator(home.kyrDirectory())) {
    if (entry.path().filename().string().starts_with("lanes.json.corrupt-")) aside.push_back(entry.path());
  }
  ASSERT_EQ(aside.size(), 1u);
  EXPECT_TRUE(std::regex_match(aside[0].filename().string(),
                               std::regex(R"(lanes\.json\.corrupt-\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ)")));
  EXPECT_EQ(readFile(aside[0]), "{\"format\": \"kyr-lanes/1\", \"lanes\": {\"nalo\": {\"id\": 7}}}");
  EXPECT_NE(log.str().find("[warning]"), std::string::npos) << log.str();
  EXPECT_NE(log.str().find(home.lanesFile().string()), std::string::npos) << log.str();
  EXPECT_NE(log.str().find(aside[0].string()), std::string::npos) << log.str();
  EXPECT_TRUE(home.lane(KyrApp::nalo()));

  // A second bad file in the same second gets a name of its own.
  writeFile(home.lanesFile(), "garbage");
  registerNalo();
  int count = 0;
  for (const auto& entry : std::filesystem::directory_iterator(home.kyrDirectory())) {
    count += entry.path().filename().string().starts_with("lanes.json.corrupt-");
  }
  EXPECT_EQ(count, 2);
}

TEST_F(LanesTest, RemoveAndSetOwner) {
  KyrLanes::remove(home, KyrApp::nalo());
  EXPECT_FALSE(PrivateFile::exists(home.lanesFile()));
  EXPECT_FALSE(PrivateFile::exists(home.deviceKeyFile()));

  try {
    KyrLanes::setOwner(KyrOwner::local(), KyrApp::nalo(), home);
    ADD_FAILURE();
  } catch (const KyrHomeError& error) {
    EXPECT_STREQ(error.what(), "nalo's lane does not exist \u2014 a Dov app provisions it on first launch");
  }

  registerNalo();
  KyrLanes::setOwner(KyrOwner::app(KyrApp::nalo()), KyrApp::nalo(), home);
  EXPECT_EQ(home.lane(KyrApp::nalo())->owner, KyrOwner::app(KyrApp::nalo()));
  EXPECT_THROW(KyrLanes::setOwner(KyrOwner("someone"), KyrApp::nalo(), home), KyrHomeError);

  const auto stamp = PrivateFile::identity(home.lanesFile());
  KyrLanes::remove(home, KyrApp::ormick());
  EXPECT_EQ(PrivateFile::identity(home.lanesFile()), stamp);
  KyrLanes::remove(home, KyrApp::nalo());
  EXPECT_TRUE(KyrLanes::loadFile(home)->lanes.empty());
}

TEST_F(LanesTest, ProcessesRegisteringAtOnceLoseNoLane) {
  const auto statuses = testing::runInProcesses(6, [&](int index) {
    KyrLanes::registerLane(home, KyrApp::named("app" + std::to_string(index)), std::nullopt, std::nullopt,
                           std::nullopt, StackIdentity::stack(), at("2026-01-31T09:15:00Z"));
    return 0;
  });
  EXPECT_EQ(statuses, std::vector<int>(6, 0));
  const auto file = KyrLanes::loadFile(home);
  ASSERT_TRUE(file);
  EXPECT_EQ(file->lanes.size(), 6u);
}

TEST_F(LanesTest, TamberSecretComesFromTheDeviceKey) {
  EXPECT_FALSE(KyrTamber::secret(home));
  EXPECT_FALSE(PrivateFile::exists(home.deviceKeyFile()));
  const auto key = KyrDeviceKey::loadOrCreate(home).key;
  const auto expected = StackSecret::hex(platform::crypto::hmacSha256(
      key.bytes(), platform::crypto::bytesOf(KyrTamber::credentialLabel)));
  EXPECT_EQ(KyrTamber::secret(key), expected);
  EXPECT_EQ(KyrTamber::secret(home), expected);
  PrivateFile::writeAtomically("short", home.deviceKeyFile(), 0600);
  EXPECT_THROW(KyrTamber::secret(home), KyrDeviceKeyError);
}

}  // namespace
}  // namespace kyr
