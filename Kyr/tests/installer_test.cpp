#include "Kyr/installer/KyrInstaller.h"

#include "Kyr/home/EnvFile.h"
#include "Kyr/home/PrivateFile.h"
#include "Kyr/supervisor/FileDigest.h"
#include "Kyr/testing/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace kyr {
namespace {

using namespace std::chrono;
using Decision = KyrInstaller::Decision;
using Outcome = KyrInstallOutcome::Kind;
using testing::modeOf;
using testing::readFile;
using testing::TemporaryDirectory;
using testing::writeFile;

const platform::time::Timestamp t0 = sys_days{2026y / 3 / 1} + 10h;

class InstallerTest : public ::testing::Test {
 protected:
  // An application bundle carrying a program with `content`.
  std::filesystem::path bundle(const std::string& name, const std::string& content, bool metallib = true) {
    auto root = directory / (name + ".app");
    std::filesystem::create_directories(root / "Contents" / "Helpers");
    writeFile(root / "Contents" / "Helpers" / "KyrServer", content);
    ::chmod((root / "Contents" / "Helpers" / "KyrServer").c_str(), 0755);
    if (metallib) writeFile(root / "Contents" / "Helpers" / "mlx.metallib", "kernels of " + name);
    return root;
  }

  KyrInstallPayload payload(const std::string& name, const std::string& content, std::int64_t contract = 1) {
    auto made = *KyrInstallPayload::bundled(bundle(name, content), name + " 1.0", {});
    made.contract = contract;
    return made;
  }

  TemporaryDirectory directory;
  KyrHome home{directory / "home"};
  KyrInstaller installer{home, SignaturePolicy::unchecked()};
};

TEST_F(InstallerTest, InstallsIntoAnEmptyHomeThenStaysCurrent) {
  auto outcome = installer.installIfNeeded(payload("nalo", "program"), KyrApp::nalo(), std::nullopt, t0);
  EXPECT_EQ(outcome.kind, Outcome::installed);
  EXPECT_FALSE(outcome.replaced);
  EXPECT_EQ(modeOf(home.kyrDirectory()), 0700u);
  EXPECT_EQ(modeOf(home.kyrBinDirectory()), 0700u);
  EXPECT_EQ(modeOf(home.serverBinary()), 0755u);
  EXPECT_EQ(modeOf(home.metallib()), 0644u);
  EXPECT_EQ(modeOf(home.kyrInstallRecord()), 0600u);
  EXPECT_EQ(outcome.record.sha256, FileDigest::sha256(home.serverBinary()));
  EXPECT_EQ(outcome.record.metallibSha256, FileDigest::sha256(home.metallib()));
  EXPECT_NO_THROW(installer.verifyInstalled(KyrApp::nalo()));

  std::filesystem::remove(home.metallib());
  auto again = installer.installIfNeeded(payload("nalo", "program"), KyrApp::nalo(), std::nullopt, t0 + 1h);
  EXPECT_EQ(again.kind, Outcome::alreadyCurrent);
  EXPECT_EQ(again.record, outcome.record);
  EXPECT_TRUE(PrivateFile::exists(home.metallib()));

  auto byStack = installer.installIfNeeded(payload("nalo", "program"), StackIdentity::stack(), std::nullopt, t0 + 2h);
  EXPECT_EQ(byStack.kind, Outcome::alreadyCurrent);
  EXPECT_EQ(byStack.record.installedBy, StackIdentity::stack());
}

TEST_F(InstallerTest, DecidesWhoseProgramStays) {
  KyrInstallRecord bundled{1, "old", KyrApp::ormick(), KyrInstallSource::bundled, std::nullopt, "o", t0};
  KyrInstallRecord local{1, "old", StackIdentity::stack(), KyrInstallSource::local, std::nullopt, "k", t0};
  KyrInstallRecord own{1, "old", KyrApp::nalo(), KyrInstallSource::bundled, std::nullopt, "n", t0};
  struct Case {
    std::int64_t contract;
    StackIdentity by;
    std::optional<KyrInstallRecord> existing;
    Decision decision;
  };
  for (const auto& row : std::vector<Case>{{1, KyrApp::nalo(), std::nullopt, Decision::install},
                                           {1, KyrApp::nalo(), bundled, Decision::keep},
                                           {2, KyrApp::nalo(), bundled, Decision::install},
                                           {0, KyrApp::nalo(), bundled, Decision::keep},
                                           {1, KyrApp::nalo(), own, Decision::install},
                                           {9, KyrApp::nalo(), local, Decision::keep},
                                           {0, StackIdentity::stack(), local, Decision::install}}) {
    EXPECT_EQ(KyrInstaller::decision(row.contract, "new", row.by, row.existing), row.decision)
        << row.contract << " " << row.by;
  }
  EXPECT_EQ(KyrInstaller::decision(1, "old", KyrApp::nalo(), bundled), Decision::current);
}

TEST_F(InstallerTest, RepairsADamagedProgramAndRefusesToLaunchIt) {
  installer.installIfNeeded(payload("nalo", "program"), KyrApp::nalo(), std::nullopt, t0);
  writeFile(home.serverBinary(), "programX");
  try {
    installer.verifyInstalled(KyrApp::nalo());
    FAIL();
  } catch (const KyrInstallError& error) {
    EXPECT_EQ(error.kind(), KyrInstallError::Kind::modified);
    EXPECT_EQ(std::string(error.what()), "the installed KyrServer no longer matches install.json");
  }
  auto repaired = installer.installIfNeeded(payload("nalo", "program"), KyrApp::nalo(), std::nullopt, t0);
  EXPECT_EQ(repaired.kind, Outcome::installed);
  EXPECT_EQ(readFile(home.serverBinary()), "program");
  writeFile(home.metallib(), "tampered");
  EXPECT_THROW(installer.verifyInstalled(KyrApp::nalo()), KyrInstallError);

  std::filesystem::remove(home.kyrInstallRecord());
  EXPECT_FALSE(installer.isInstalled());
  EXPECT_THROW(installer.verifyInstalled(KyrApp::nalo()), KyrInstallError);
}

TEST_F(InstallerTest, ALocalBuildMustBeVouchedForAndCurrent) {
  auto checkout = directory / "checkout";
  std::filesystem::create_directories(checkout / ".build" / "debug");
  writeFile(checkout / ".build" / "debug" / "KyrServer", "local build");
  ::chmod((checkout / ".build" / "debug" / "KyrServer").c_str(), 0755);
  writeFile(checkout / ".env", "SUPABASE_URL=https://x\nNOT_ALLOWED=1\nLATTIX_EMPTY=\n");

  try {
    installer.installLocal(checkout, "release", t0);
    FAIL();
  } catch (const KyrInstallError& error) {
    EXPECT_EQ(std::string(error.what()), "no KyrServer is built at " + checkout.string() + "/.build/release");
  }
  installer.installIfNeeded(payload("nalo", "program"), KyrApp::nalo(), std::nullopt, t0);
  auto outcome = installer.installLocal(checkout, "debug", t0);
  EXPECT_EQ(outcome.kind, Outcome::installed);
  EXPECT_EQ(outcome.record.source, KyrInstallSource::local);
  EXPECT_EQ(outcome.record.appVersion, "Kyr unknown");
  EXPECT_EQ(EnvFile::read(home.kyrEnvFile()), (std::map<std::string, std::string>{{"SUPABASE_URL", "https://x"}}));
  EXPECT_NO_THROW(installer.verifyInstalled(KyrApp::nalo()));
  EXPECT_EQ(installer.installIfNeeded(payload("ormick", "other"), KyrApp::ormick(), std::nullopt, t0).kind,
            Outcome::keptExisting);

  ::chmod(home.kyrInstallRecord().c_str(), 0644);
  try {
    installer.verifyInstalled(KyrApp::nalo());
    FAIL();
  } catch (const KyrInstallError& error) {
    EXPECT_EQ(std::string(error.what()), home.kyrInstallRecord().string() +
                                             " must be a regular file of yours, mode 0600, to vouch for your build");
  }
  ::chmod(home.kyrInstallRecord().c_str(), 0600);

  auto record = *KyrInstallRecord::load(home);
  record.contract = 0;
  record.write(home);
  std::string sentence =
      "Your Kyr build is on contract 0; Nalo needs contract 1. Run kyr update, or kyr uninstall to let Nalo install "
      "its own.";
  EXPECT_EQ(installer.installProblem(KyrApp::nalo()), sentence);
  EXPECT_EQ(installer.installProblem(StackIdentity::stack()), std::nullopt);
  EXPECT_NO_THROW(installer.verifyInstalled(StackIdentity::stack()));

  installer.uninstall();
  EXPECT_FALSE(PrivateFile::exists(home.serverBinary()));
  EXPECT_FALSE(PrivateFile::exists(home.kyrInstallRecord()));
  EXPECT_TRUE(PrivateFile::exists(home.kyrEnvFile()));
}

TEST_F(InstallerTest, KeepsTheEnvironmentFilesValues) {
  auto first = payload("nalo", "program");
  first.publicEnvironment = {{"SUPABASE_URL", "https://first"}};
  installer.installIfNeeded(first, KyrApp::nalo(), std::nullopt, t0);
  auto second = payload("nalo", "program2");
  second.publicEnvironment = {{"SUPABASE_URL", "https://second"}, {"SUPABASE_ANON_KEY", "anon"}};
  installer.installIfNeeded(second, KyrApp::nalo(), std::nullopt, t0);
  auto values = EnvFile::read(home.kyrEnvFile());
  EXPECT_EQ(values.at("SUPABASE_URL"), "https://first");
  EXPECT_EQ(values.at("SUPABASE_ANON_KEY"), "anon");
}

TEST_F(InstallerTest, ASignatureFailureChangesNothing) {
  KyrInstaller checking(home, SignaturePolicy::standard());
  EXPECT_THROW(checking.installIfNeeded(payload("nalo", "unsigned"), KyrApp::nalo(), std::nullopt, t0), SignatureError);
  EXPECT_FALSE(PrivateFile::exists(home.serverBinary()));
  for (const auto& entry : std::filesystem::directory_iterator(home.kyrBinDirectory())) {
    ADD_FAILURE() << "left behind: " << entry.path();
  }
}

TEST_F(InstallerTest, BuildsACheckoutAndReportsItsStatus) {
  auto checkout = directory / "checkout";
  std::filesystem::create_directories(checkout / "Scripts");
  writeFile(checkout / "Scripts" / "build-servers.sh", "echo building $1\necho warning >&2\nexit 2\n");
  std::vector<std::string> lines;
  EXPECT_FALSE(KyrInstaller::build(checkout, "debug", [&](const std::string& line) { lines.push_back(line); }));
  EXPECT_EQ(lines,
            (std::vector<std::string>{"building debug", "warning", "error: build-servers.sh exited with status 2"}));
  EXPECT_FALSE(KyrCheckout::isCheckout(checkout));
  writeFile(checkout / "CMakeLists.txt", "");
  EXPECT_TRUE(KyrCheckout::isCheckout(checkout));
  EXPECT_EQ(KyrCheckout::commit(checkout), "unknown");
}

}  // namespace
}  // namespace kyr
