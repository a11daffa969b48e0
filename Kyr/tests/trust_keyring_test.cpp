#include "Kyr/home/KyrHome.h"
#include "Kyr/home/PrivateFile.h"
#include "Kyr/records/KyrTamber.h"
#include "Kyr/testing/TemporaryDirectory.h"
#include "Kyr/trust/KyrDeviceKey.h"
#include "Kyr/trust/StackKeyring.h"
#include "Kyr/trust/StackSecret.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <sys/stat.h>
#include <thread>

namespace kyr {
namespace {

using namespace std::chrono_literals;
using testing::TemporaryDirectory;

class TrustKeyring : public ::testing::Test {
 protected:
  TrustKeyring() { PrivateFile::ensureDirectory(home.secretsDirectory(), 0700); }

  // Writes secrets/<name> with `contents` and `mode`.
  void writeSecretFile(const std::string& name, const std::string& contents, mode_t mode = 0600) {
    const auto path = home.secretsDirectory() / name;
    testing::writeFile(path, contents);
    ::chmod(path.c_str(), mode);
  }

  // A new secret, filed for `name`.
  std::string provision(const std::string& name) {
    const auto secret = StackSecret::generate();
    writeSecretFile(name, secret + "\n");
    return secret;
  }

  StackKeyring makeKeyring() {
    return StackKeyring(home, 2, 60, [this] { return StackKeyring::TimePoint(now.load()); });
  }

  void advance(std::chrono::system_clock::duration by) { now = now.load() + by; }

  static std::vector<std::string> rawValues(const std::vector<StackIdentity>& identities) {
    std::vector<std::string> names;
    for (const auto& identity : identities) names.push_back(identity.rawValue());
    return names;
  }

  TemporaryDirectory directory;
  KyrHome home{directory / "home"};
  std::atomic<std::chrono::system_clock::duration> now{std::chrono::hours(24 * 365 * 50)};
};

TEST_F(TrustKeyring, ReadsTheHomeAndReportsWhatItSkips) {
  const auto stackSecret = provision("kyr");
  const auto naloSecret = StackSecret::generate();
  std::string naloUpper = naloSecret;
  std::transform(naloUpper.begin(), naloUpper.end(), naloUpper.begin(), [](unsigned char c) { return std::toupper(c); });
  writeSecretFile("nalo", "  " + naloUpper + "\n");  // read lower-cased
  provision("Nalo");
  provision("a");
  provision(".kyr.1.2.tmp");
  writeSecretFile("morvane", "not a secret");
  provision("ormick");
  ::chmod((home.secretsDirectory() / "ormick").c_str(), 0640);
  const auto shared = StackSecret::generate();
  writeSecretFile("bb", shared);
  writeSecretFile("aa", shared);
  PrivateFile::ensureDirectory(home.secretsDirectory() / "cc", 0700);  // no contents: skipped silently
  const auto keptSecret = provision("zz");

  auto keyring = makeKeyring();
  EXPECT_EQ(rawValues(keyring.provisionedIdentities()), (std::vector<std::string>{"kyr", "nalo", "zz"}));
  const auto ormickPath = PrivateFile::path(home.secretsDirectory() / "ormick");
  const std::vector<StackKeyring::Issue> expected{
      {std::nullopt, "secrets/Nalo is not an app name"},
      {std::nullopt, "secrets/a is not an app name"},
      {StackIdentity(KyrApp::morvane()), "secrets/morvane is not 64 hex characters"},
      {StackIdentity(KyrApp::ormick()), ormickPath + " is readable or writable by others (mode 640)"},
      {std::nullopt, "aa, bb share one secret; none of them is accepted"},
  };
  EXPECT_EQ(keyring.lastIssues(), expected);
  EXPECT_EQ(keyring.lastIssues()[2].description(), "morvane: secrets/morvane is not 64 hex characters");
  EXPECT_EQ(keyring.lastIssues()[2].app(), KyrApp::morvane());

  EXPECT_EQ(keyring.identity(stackSecret), StackIdentity::stack());
  EXPECT_EQ(keyring.identity(naloSecret), StackIdentity(KyrApp::nalo()));
  EXPECT_EQ(keyring.identity(keptSecret), StackIdentity(KyrApp("zz")));
  EXPECT_FALSE(keyring.identity(naloUpper));  // compared byte for byte
  EXPECT_FALSE(keyring.identity(shared));
  EXPECT_FALSE(keyring.identity(""));
  EXPECT_FALSE(keyring.identity(std::nullopt));
  EXPECT_EQ(keyring.app(naloSecret), KyrApp::nalo());
  EXPECT_FALSE(keyring.app(stackSecret));
  EXPECT_EQ(keyring.secret(StackIdentity::stack()), stackSecret);
  EXPECT_EQ(keyring.secret(KyrApp::nalo()), naloSecret);
}

TEST_F(TrustKeyring, AcceptsANewSecretOnlyOnceTheReloadIntervalHasPassed) {
  auto keyring = makeKeyring();
  const auto secret = provision("nalo");

  advance(1900ms);
  EXPECT_FALSE(keyring.identity(secret));
  // A value that is no well-formed secret never costs a reload.
  advance(10s);
  EXPECT_FALSE(keyring.identity(secret.substr(1)));
  EXPECT_TRUE(keyring.provisionedIdentities().empty());

  EXPECT_EQ(keyring.identity(secret), StackIdentity(KyrApp::nalo()));

  // The reload moved the load time: the next unknown secret waits again.
  const auto second = provision("ormick");
  advance(1s);
  EXPECT_FALSE(keyring.identity(second));
  EXPECT_FALSE(keyring.secret(KyrApp::ormick()));
  advance(1s);
  EXPECT_EQ(keyring.secret(KyrApp::ormick()), second);
}

TEST_F(TrustKeyring, ARemovedSecretLastsUntilTheMapIsSixtySecondsOld) {
  const auto secret = provision("nalo");
  auto keyring = makeKeyring();
  std::filesystem::remove(home.secretsDirectory() / "nalo");

  advance(59s);
  EXPECT_TRUE(keyring.identity(secret));
  advance(1s);
  EXPECT_FALSE(keyring.identity(secret));
  EXPECT_TRUE(keyring.provisionedIdentities().empty());
}

TEST_F(TrustKeyring, AClockSetBackDelaysReloadsUntilTheIntervalHasPassedAgain) {
  auto keyring = makeKeyring();
  const auto loadedAt = now.load();
  const auto secret = provision("nalo");

  now = loadedAt - 1h;
  EXPECT_FALSE(keyring.identity(secret));
  now = loadedAt + 1s;
  EXPECT_FALSE(keyring.identity(secret));
  now = loadedAt + 2s;
  EXPECT_TRUE(keyring.identity(secret));
}

TEST_F(TrustKeyring, TheCompanionHoldsTheSecretDerivedFromTheDeviceKey) {
  const auto key = KyrDeviceKey::loadOrCreate(home).key;
  auto keyring = makeKeyring();
  EXPECT_EQ(keyring.provisionedApps(), std::vector<KyrApp>{KyrApp::tamber()});
  const auto derived = KyrTamber::secret(key);
  EXPECT_EQ(keyring.secret(KyrApp::tamber()), derived);
  EXPECT_EQ(keyring.identity(derived), StackIdentity(KyrApp::tamber()));
  EXPECT_TRUE(keyring.lastIssues().empty());
}

TEST_F(TrustKeyring, ABadDeviceKeyIsAnIssueOnlyForACompanionFile) {
  PrivateFile::ensureDirectory(home.keysDirectory(), 0700);
  PrivateFile::writeAtomically("not a key\n", home.deviceKeyFile(), 0600);
  auto keyring = makeKeyring();
  EXPECT_TRUE(keyring.lastIssues().empty());
  EXPECT_TRUE(keyring.provisionedIdentities().empty());

  provision("tamber");
  keyring.reload();
  ASSERT_EQ(keyring.lastIssues().size(), 1u);
  EXPECT_EQ(keyring.lastIssues()[0].identity, StackIdentity(KyrApp::tamber()));
  EXPECT_EQ(keyring.lastIssues()[0].reason, PrivateFile::path(home.deviceKeyFile()) +
                                                " is not a device key (expected 64 hex digits)");
}

TEST_F(TrustKeyring, ServesManyThreadsWhileReloading) {
  const auto secret = provision("nalo");
  auto keyring = makeKeyring();
  std::atomic<int> refused{0};
  std::vector<std::thread> callers;
  for (int i = 0; i < 8; ++i) {
    callers.emplace_back([&] {
      for (int round = 0; round < 200; ++round) {
        advance(1s);  // every few calls a reload is due, by age or on demand
        if (keyring.identity(secret) != StackIdentity(KyrApp::nalo())) ++refused;
        keyring.identity(StackSecret::generate());
      }
    });
  }
  for (auto& caller : callers) caller.join();
  EXPECT_EQ(refused, 0);
}

TEST_F(TrustKeyring, AFixedKeyringNeverReadsTheDisk) {
  provision("kyr");
  StackKeyring keyring(std::map<KyrApp, std::string>{{KyrApp::nalo(), "short"}, {KyrApp::ormick(), "short"}});
  EXPECT_FALSE(keyring.home());
  EXPECT_EQ(keyring.identity("short"), StackIdentity(KyrApp::ormick()));  // shared values are not refused
  EXPECT_FALSE(keyring.secret(StackIdentity::stack()));
  EXPECT_TRUE(keyring.reload().empty());
  EXPECT_TRUE(keyring.lastIssues().empty());
  EXPECT_EQ(keyring.provisionedApps(), (std::vector<KyrApp>{KyrApp::nalo(), KyrApp::ormick()}));
}

}  // namespace
}  // namespace kyr
