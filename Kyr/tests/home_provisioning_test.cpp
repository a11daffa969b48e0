#include "Kyr/home/KyrHome.h"
#include "Kyr/home/KyrHomeError.h"
#include "Kyr/home/PrivateFile.h"
#include "Kyr/testing/ForkedProcesses.h"
#include "Kyr/testing/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <set>
#include <sys/stat.h>

namespace kyr {
namespace {

using testing::modeOf;
using testing::readFile;
using testing::TemporaryDirectory;
using testing::writeFile;

platform::time::Timestamp at(const char* text) { return *platform::time::parseISO8601(text); }

class ProvisioningTest : public ::testing::Test {
 protected:
  TemporaryDirectory temp;
  KyrHome home{temp / "home"};

  KyrHome::Secrets provisionAsNalo(std::optional<KyrOwner> owner = std::nullopt) {
    return home.provision(KyrApp::nalo(), std::nullopt, std::nullopt, std::move(owner), at("2026-01-31T09:15:00Z"));
  }

  template <typename Body>
  std::string failure(Body&& body) {
    try {
      body();
    } catch (const std::exception& error) {
      return error.what();
    }
    return "no failure";
  }
};

TEST_F(ProvisioningTest, AnEmptyHomeGetsTheWholeLayoutWithExactModes) {
  const mode_t previousMask = ::umask(0);
  const auto secrets = provisionAsNalo();
  ::umask(previousMask);

  for (const auto& directory : home.privateDirectories()) EXPECT_EQ(modeOf(directory), 0700u) << directory;
  EXPECT_EQ(readFile(home.layoutFile()),
            "{\n  \"createdAt\" : \"2026-01-31T09:15:00Z\",\n  \"createdBy\" : \"nalo\",\n  \"version\" : 1\n}");
  EXPECT_EQ(modeOf(home.layoutFile()), 0600u);
  EXPECT_EQ(home.layout()->createdBy, StackIdentity(KyrApp::nalo()));

  std::set<std::string> distinct;
  for (const auto& [identity, secret] : secrets) {
    distinct.insert(secret);
    EXPECT_EQ(readFile(home.secretFile(identity)), secret) << identity;
    EXPECT_EQ(secret.size(), 64u);
    EXPECT_EQ(modeOf(home.secretFile(identity)), 0600u) << identity;
  }
  EXPECT_EQ(secrets.size(), 4u);
  EXPECT_EQ(distinct.size(), 4u);
  EXPECT_TRUE(secrets.contains(StackIdentity::stack()));
  for (const auto& app : KyrApp::allCases()) {
    EXPECT_TRUE(secrets.contains(app)) << app;
    EXPECT_EQ(modeOf(home.appDirectory(app)), 0700u) << app;
    const auto lane = home.lane(app);
    ASSERT_TRUE(lane) << app;
    EXPECT_EQ(lane->registeredBy, StackIdentity(KyrApp::nalo()));
  }
  EXPECT_EQ(home.registeredApps(), (std::vector<KyrApp>{KyrApp::morvane(), KyrApp::nalo(), KyrApp::ormick()}));
}

TEST_F(ProvisioningTest, RepeatingChangesNothingWhoeverProvisions) {
  const auto first = provisionAsNalo();
  const std::string layout = readFile(home.layoutFile());
  EXPECT_EQ(home.provision(at("2027-01-01T00:00:00Z")), first);
  const auto byOrmick = home.provision(KyrApp::ormick(), "Ormick Pro", std::nullopt, std::nullopt,
                                       at("2027-01-01T00:00:00Z"));
  EXPECT_EQ(byOrmick, first);
  EXPECT_EQ(readFile(home.layoutFile()), layout);
  EXPECT_EQ(home.lane(KyrApp::ormick())->displayName, "Ormick") << "an existing lane keeps its name";
}

TEST_F(ProvisioningTest, TwoProcessesProvisioningAtOnceGetTheSameSecrets) {
  const auto statuses = testing::runInProcesses(2, [&](int index) {
    const auto secrets = index == 0 ? provisionAsNalo() : home.provision(at("2026-01-31T09:15:00Z"));
    std::string text;
    for (const auto& [identity, secret] : secrets) {
      if (identity.app() != KyrApp::nalo()) text += identity.rawValue() + "=" + secret + "\n";
    }
    writeFile(temp / ("result" + std::to_string(index)), text);
    return 0;
  });
  EXPECT_EQ(statuses, (std::vector<int>{0, 0}));
  EXPECT_EQ(readFile(temp / "result0"), readFile(temp / "result1"));
  EXPECT_NE(readFile(temp / "result0").find("kyr="), std::string::npos);
  EXPECT_TRUE(home.layout());
}

TEST_F(ProvisioningTest, SecretsAreReadLenientlyInFormOnly) {
  PrivateFile::ensureDirectory(home.secretsDirectory(), 0700);
  const std::string digits = "0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF";
  const auto nalo = home.secretFile(KyrApp::nalo());
  PrivateFile::writeAtomically(digits + "\n", nalo, 0600);
  std::string lower = digits;
  for (auto& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  EXPECT_EQ(home.readSecret(KyrApp::nalo()), lower);
  EXPECT_EQ(readFile(nalo), digits + "\n");

  PrivateFile::writeAtomically(lower.substr(1), nalo, 0600);
  EXPECT_EQ(failure([&] { home.readSecret(KyrApp::nalo()); }), "secrets/nalo is not 64 hex characters");
  EXPECT_EQ(failure([&] { provisionAsNalo(); }), "secrets/nalo is not 64 hex characters");
  EXPECT_EQ(readFile(nalo), lower.substr(1)) << "never overwritten";

  PrivateFile::writeAtomically(lower, nalo, 0644);
  EXPECT_EQ(failure([&] { home.readSecret(KyrApp::nalo()); }),
            PrivateFile::path(nalo) + " is readable or writable by others (mode 644)");
  EXPECT_FALSE(home.readSecret(KyrApp("absent")));
}

TEST_F(ProvisioningTest, ACopiedSecretIsRefused) {
  provisionAsNalo();
  std::filesystem::copy_file(home.secretFile(KyrApp::nalo()), home.secretFile(KyrApp::ormick()),
                             std::filesystem::copy_options::overwrite_existing);
  EXPECT_EQ(failure([&] { provisionAsNalo(); }), "identities share one secret: nalo, ormick");
}

TEST_F(ProvisioningTest, TheOwnerIsCheckedBeforeTheLanesFileIsTouched) {
  home.provision(at("2026-01-31T09:15:00Z"));
  const std::string lanes = readFile(home.lanesFile());
  EXPECT_EQ(failure([&] { provisionAsNalo(KyrOwner::app(KyrApp::ormick())); }),
            "\"local-ormick\" can't own nalo's lane: kyr-local or local-nalo");
  EXPECT_EQ(readFile(home.lanesFile()), lanes);

  provisionAsNalo(KyrOwner::app(KyrApp::nalo()));
  EXPECT_EQ(home.lane(KyrApp::nalo())->owner, KyrOwner::app(KyrApp::nalo()));
  provisionAsNalo(KyrOwner::local());
  EXPECT_EQ(home.lane(KyrApp::nalo())->owner, KyrOwner::local());
}

TEST_F(ProvisioningTest, AnAppOutsideTheKnownOnesProvisionsItself) {
  const KyrApp notes("notes");
  const auto secrets = home.provision(notes, "My Notes", "com.example.notes", std::nullopt, at("2026-01-31T09:15:00Z"));
  EXPECT_EQ(secrets.size(), 5u);
  const auto lane = home.lane(notes);
  ASSERT_TRUE(lane);
  EXPECT_EQ(lane->displayName, "My Notes");
  EXPECT_EQ(lane->bundleIdentifier, "com.example.notes");
  EXPECT_EQ(lane->owner, KyrOwner("local-notes"));
  EXPECT_EQ(notes.displayName(home), "My Notes");
  EXPECT_EQ(StackIdentity(notes).displayName(home), "My Notes");
}

TEST_F(ProvisioningTest, ThePhoneAppSecretIsDerivedAndNeverFiled) {
  EXPECT_FALSE(home.readSecret(KyrApp::tamber()));
  const auto secret = home.ensureSecret(KyrApp::tamber());
  EXPECT_EQ(secret.size(), 64u);
  EXPECT_TRUE(PrivateFile::exists(home.deviceKeyFile()));
  EXPECT_EQ(home.ensureSecret(KyrApp::tamber()), secret);
  EXPECT_EQ(home.readSecret(KyrApp::tamber()), secret);
  EXPECT_FALSE(PrivateFile::exists(home.secretFile(KyrApp::tamber())));
}

TEST_F(ProvisioningTest, AnUnreadableLayoutIsLeftAlone) {
  PrivateFile::ensureDirectory(home.root(), 0700);
  writeFile(home.layoutFile(), "{oops");
  EXPECT_FALSE(home.layout());
  provisionAsNalo();
  EXPECT_EQ(readFile(home.layoutFile()), "{oops");
  EXPECT_FALSE(home.layout());
}

TEST_F(ProvisioningTest, RegisteredAppsComeFromSecretFilesAndLanes) {
  PrivateFile::ensureDirectory(home.secretsDirectory(), 0700);
  for (const char* name : {".kyr.1.2.tmp", "kyr", "Nalo", "nalo"}) writeFile(home.secretsDirectory() / name, "x");
  EXPECT_EQ(home.registeredApps(), std::vector<KyrApp>{KyrApp::nalo()});

  TemporaryDirectory other;
  const KyrHome lanesOnly(other / "home");
  for (const auto& app : {KyrApp::tamber(), KyrApp::morvane()}) {
    KyrLanes::registerLane(lanesOnly, app, std::nullopt, std::nullopt, std::nullopt, StackIdentity::stack(),
                           at("2026-01-31T09:15:00Z"));
  }
  EXPECT_FALSE(PrivateFile::exists(lanesOnly.secretsDirectory()));
  EXPECT_EQ(lanesOnly.registeredApps(), (std::vector<KyrApp>{KyrApp::morvane(), KyrApp::tamber()}));
  EXPECT_EQ(KyrApp::ormick().displayName(lanesOnly), "Ormick");
}

TEST_F(ProvisioningTest, UnregisterRemovesLaneAndSecretOnly) {
  provisionAsNalo();
  home.unregister(KyrApp::ormick());
  EXPECT_FALSE(home.lane(KyrApp::ormick()));
  EXPECT_FALSE(PrivateFile::exists(home.secretFile(KyrApp::ormick())));
  EXPECT_TRUE(PrivateFile::exists(home.appDirectory(KyrApp::ormick())));

  std::filesystem::remove(home.secretFile(KyrApp::morvane()));
  home.unregister(KyrApp::morvane());
  EXPECT_FALSE(home.lane(KyrApp::morvane()));
  EXPECT_EQ(home.registeredApps(), std::vector<KyrApp>{KyrApp::nalo()});
}

TEST_F(ProvisioningTest, RegisterAppFilesTheLaneUnderTheRegistrar) {
  const auto lane = home.registerApp(KyrApp("notes"), std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                     at("2026-01-31T09:15:00Z"));
  EXPECT_EQ(lane.registeredBy, StackIdentity(KyrApp("notes")));
  EXPECT_TRUE(home.readSecret(KyrApp("notes")));
  home.setOwner(KyrOwner::local(), KyrApp("notes"));
  EXPECT_EQ(home.lane(KyrApp("notes"))->owner, KyrOwner::local());
}

}  // namespace
}  // namespace kyr
