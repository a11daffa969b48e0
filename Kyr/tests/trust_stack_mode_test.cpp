#include "Kyr/home/KyrHome.h"
#include "Kyr/home/KyrHomeError.h"
#include "Kyr/home/KyrLabel.h"
#include "Kyr/home/PrivateFile.h"
#include "Kyr/testing/TemporaryDirectory.h"
#include "Kyr/trust/StackMode.h"
#include "Kyr/trust/StackSecret.h"
#include "platform/json/Json.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace kyr {
namespace {

using testing::TemporaryDirectory;

// The text of what `derive` throws; empty when it does not throw.
template <typename Derive>
std::string failureOf(Derive derive) {
  try {
    derive();
  } catch (const std::exception& error) {
    return error.what();
  }
  return "";
}

class TrustStackMode : public ::testing::Test {
 protected:
  StackMode::Environment environmentFor(const std::filesystem::path& root) {
    return {{"KYR_HOME", root.string()}, {"PATH", "/usr/bin"}};
  }

  TemporaryDirectory directory;
};

TEST_F(TrustStackMode, OpenWithoutAHome) {
  for (const auto& environment : {StackMode::Environment{}, StackMode::Environment{{"KYR_HOME", " \n\t"}}}) {
    const auto mode = StackMode::quib(environment);
    EXPECT_FALSE(mode.isLocal());
    EXPECT_FALSE(mode.keyring());
    EXPECT_FALSE(mode.grpcResolver());
    EXPECT_EQ(mode.summary(), "open (no stack secret)");
    EXPECT_EQ(mode.admit("example.com:80", std::nullopt, "203.0.113.9"), StackAdmission::admitted(std::nullopt));
    EXPECT_EQ(mode.healthAnswer(StackSecret::nonce(), "kyr"), (StackHealthAnswer{.stack = "open", .contract = 1}));
  }
}

TEST_F(TrustStackMode, RefusesAHomeThatIsNotThereOrNotPrivate) {
  EXPECT_EQ(failureOf([] { StackMode::lattix({{"KYR_HOME", " relative/dir "}}); }),
            "KYR_HOME must be an absolute path, got \"relative/dir\"");

  const auto absent = directory / "absent";
  EXPECT_EQ(failureOf([&] { StackMode::lattix(environmentFor(absent)); }),
            PrivateFile::path(absent) + " does not exist \u2014 a Dov app provisions it on first launch");

  const auto open = directory / "open";
  std::filesystem::create_directory(open);
  ::chmod(open.c_str(), 0755);
  EXPECT_EQ(failureOf([&] { StackMode::quib(environmentFor(open)); }),
            PrivateFile::path(open) + " is readable or writable by others (mode 755)");

  // A link is judged itself, not by its private target.
  const auto target = directory / "private";
  PrivateFile::ensureDirectory(target, 0700);
  const auto link = directory / "link";
  std::filesystem::create_directory_symlink(target, link);
  EXPECT_EQ(failureOf([&] { StackMode::quib(environmentFor(link)); }),
            PrivateFile::path(link) + " is readable or writable by others (mode 777)");
}

TEST_F(TrustStackMode, AnEmptyHomeAdmitsNobody) {
  const auto root = directory / "home";
  PrivateFile::ensureDirectory(root, 0700);
  const auto mode = StackMode::quib(environmentFor(root));
  EXPECT_TRUE(mode.isLocal());
  EXPECT_EQ(mode.summary(), "shared, one secret per identity (none provisioned yet)");
  EXPECT_EQ(mode.admit("127.0.0.1:8080", StackSecret::generate(), "127.0.0.1"), StackAdmission::badSecret());
  EXPECT_EQ(mode.admit("example.com", StackSecret::generate(), "127.0.0.1"), StackAdmission::notLoopback());
}

class TrustProvisionedStack : public TrustStackMode {
 protected:
  TrustProvisionedStack() : secrets(KyrHome(directory / "home").provision(std::chrono::system_clock::now())) {}

  StackMode mode() { return StackMode::quib(environmentFor(directory / "home")); }
  const std::string& secretOf(const StackIdentity& identity) { return secrets.at(identity); }

  KyrHome::Secrets secrets;
};

TEST_F(TrustProvisionedStack, AdmitsOnlyLoopbackCallersWithAKnownSecret) {
  const auto mode = this->mode();
  const std::string stack = secretOf(StackIdentity::stack());
  const std::string nalo = secretOf(KyrApp::nalo());
  const std::string unknown = StackSecret::generate();
  const struct {
    const char* what;
    std::optional<std::string_view> authority;
    std::optional<std::string_view> presented;
    std::optional<std::string_view> peer;
    StackAdmission admission;
  } cases[] = {
      {"the stack", "127.0.0.1:7000", stack, "127.0.0.1", StackAdmission::admitted(StackIdentity::stack())},
      {"an app over IPv6", "[::1]:7000", nalo, "::1", StackAdmission::admitted(KyrApp::nalo())},
      {"a mapped loopback peer", "localhost", nalo, "::ffff:127.0.0.1", StackAdmission::admitted(KyrApp::nalo())},
      {"another loopback address", "localhost", nalo, "127.3.2.1", StackAdmission::admitted(KyrApp::nalo())},
      {"a foreign authority", "example.com:7000", nalo, "127.0.0.1", StackAdmission::notLoopback()},
      {"the any address", "0.0.0.0:7000", nalo, "127.0.0.1", StackAdmission::notLoopback()},
      {"no authority", std::nullopt, nalo, "127.0.0.1", StackAdmission::notLoopback()},
      {"a remote peer naming localhost", "localhost:7000", nalo, "192.0.2.7", StackAdmission::notLoopback()},
      {"a remote mapped peer", "localhost:7000", nalo, "::ffff:192.0.2.7", StackAdmission::notLoopback()},
      {"no peer", "localhost:7000", nalo, std::nullopt, StackAdmission::notLoopback()},
      {"a peer that is a name", "localhost:7000", nalo, "localhost", StackAdmission::notLoopback()},
      {"no secret", "localhost:7000", std::nullopt, "127.0.0.1", StackAdmission::badSecret()},
      {"an empty secret", "localhost:7000", "", "127.0.0.1", StackAdmission::badSecret()},
      {"an unknown secret", "localhost:7000", unknown, "127.0.0.1", StackAdmission::badSecret()},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(mode.admit(c.authority, c.presented, c.peer), c.admission) << c.what;
  }
  EXPECT_TRUE(mode.admit("localhost", stack, "127.0.0.1").isStack());
  EXPECT_EQ(mode.admit("localhost", nalo, "127.0.0.1").app(), KyrApp::nalo());
  EXPECT_FALSE(mode.admit("localhost", nalo, "127.0.0.1").isStack());
}

TEST_F(TrustProvisionedStack, SummaryAndResolverNameTheIdentities) {
  const auto mode = this->mode();
  // Provisioning made the device key too, so the companion holds a secret.
  EXPECT_EQ(mode.summary(), "shared, one secret per identity (kyr, morvane, nalo, ormick, tamber)");

  const auto resolve = *mode.grpcResolver();
  EXPECT_EQ(resolve(secretOf(StackIdentity::stack())), "kyr");
  EXPECT_EQ(resolve(secretOf(KyrApp::nalo())), "nalo");
  EXPECT_EQ(resolve(""), std::nullopt);
  EXPECT_EQ(resolve(StackSecret::generate()), std::nullopt);
}

TEST_F(TrustProvisionedStack, HealthAnswersProveTheRequestedSecret) {
  const auto mode = this->mode();
  const auto nonce = StackSecret::nonce();
  const auto judge = [&](const StackHealthAnswer& answer, const StackIdentity& identity) {
    const std::string body = platform::json::encode(answer);
    return StackChallenge::verdict(200, body, nonce, secretOf(identity), identity);
  };

  EXPECT_FALSE(mode.healthAnswer(nonce, "nalo").label);
  KyrLabel::write("Studio Mac", KyrHome(directory / "home"), std::chrono::system_clock::now());
  const auto forNalo = mode.healthAnswer(nonce, "nalo");
  EXPECT_EQ(forNalo.label, "Studio Mac");
  EXPECT_EQ(forNalo.stack, "proof");
  EXPECT_EQ(forNalo.app, StackIdentity(KyrApp::nalo()));
  EXPECT_EQ(forNalo.proof, StackSecret::proof(nonce, secretOf(KyrApp::nalo())));
  EXPECT_EQ(judge(forNalo, KyrApp::nalo()), StackVerdict::ours(1));
  // The same answer does not prove another identity's secret.
  EXPECT_EQ(judge(forNalo, StackIdentity::stack()), StackVerdict::stale());

  const auto forStack = mode.healthAnswer(nonce, " KYR \n");
  EXPECT_EQ(forStack.app, StackIdentity::stack());
  EXPECT_EQ(judge(forStack, StackIdentity::stack()), StackVerdict::ours(1));

  const struct {
    const char* what;
    std::optional<std::string_view> nonce;
    std::optional<std::string_view> app;
  } unproved[] = {
      {"no app header", nonce, std::nullopt},
      {"no nonce", std::nullopt, "nalo"},
      {"a 15-digit nonce", "0123456789abcde", "nalo"},
      {"a nonce that is not hex", "0123456789abcdeg", "nalo"},
      {"an app without a secret", nonce, "nobody"},
      {"a name that is no identity", nonce, "Not An App!"},
  };
  for (const auto& c : unproved) {
    const auto answer = mode.healthAnswer(c.nonce, c.app);
    EXPECT_EQ(answer.stack, "proof") << c.what;
    EXPECT_FALSE(answer.proof) << c.what;
    EXPECT_FALSE(answer.app) << c.what;
    EXPECT_EQ(answer.contract, 1) << c.what;
    EXPECT_EQ(platform::json::encode(answer).find("\"proof\":"), std::string::npos) << c.what;
  }
}

TEST(TrustLoopbackPeer, AddressesOfThisMachineOnly) {
  const struct {
    std::optional<std::string_view> address;
    bool loopback;
  } cases[] = {
      {"127.0.0.1", true},        {"127.255.0.9", true},        {"::1", true},
      {"::ffff:127.0.0.1", true}, {"0:0:0:0:0:0:0:1", true},    {"128.0.0.1", false},
      {"10.0.0.1", false},        {"::ffff:10.0.0.1", false},   {"::", false},
      {"::2", false},             {"localhost", false},         {"[::1]", false},
      {"127.0.0.1:80", false},    {"", false},                  {std::nullopt, false},
  };
  for (const auto& c : cases) EXPECT_EQ(StackMode::isLoopbackPeer(c.address), c.loopback) << c.address.value_or("none");
}

}  // namespace
}  // namespace kyr
