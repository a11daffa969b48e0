#include "Kyr/home/KyrHome.h"
#include "Kyr/home/PrivateFile.h"
#include "Kyr/trust/KyrDeviceKey.h"
#include "Kyr/trust/ProviderKeyStore.h"
#include "Kyr/trust/StackSecret.h"
#include "Kyr/testing/ForkedProcesses.h"
#include "Kyr/testing/TemporaryDirectory.h"
#include "platform/crypto/Digest.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace kyr {
namespace {

using testing::modeOf;
using testing::readFile;
using testing::TemporaryDirectory;

// Key files are written private, as the stack writes them.
void writeKeyFile(const std::filesystem::path& path, const std::string& content) {
  PrivateFile::writeAtomically(content, path, 0600);
}

const std::string sampleHex = "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f";

TEST(KyrDeviceKey, LoadOrCreateMakesAPrivateKeyFileOnceAndLoadsItAfterwards) {
  TemporaryDirectory temp;
  const KyrHome home(temp / "home");
  const mode_t previousMask = ::umask(0);  // modes must not depend on it
  const auto first = KyrDeviceKey::loadOrCreate(home);
  ::umask(previousMask);
  EXPECT_TRUE(first.created);
  EXPECT_EQ(modeOf(home.keysDirectory()), 0700u);
  EXPECT_EQ(modeOf(home.deviceKeyFile()), 0600u);
  EXPECT_EQ(readFile(home.deviceKeyFile()), StackSecret::hex(first.key.bytes()) + "\n");

  const auto second = KyrDeviceKey::loadOrCreate(home);
  EXPECT_FALSE(second.created);
  EXPECT_EQ(second.key, first.key);
}

TEST(KyrDeviceKey, ReadsAnyCaseAndSurroundingWhitespace) {
  TemporaryDirectory temp;
  for (const std::string& content : {sampleHex, " \n" + sampleHex + "\r\n\t"}) {
    writeKeyFile(temp / "device.key", content);
    EXPECT_EQ(StackSecret::hex(KyrDeviceKey::load(temp / "device.key")->bytes()), sampleHex);
  }
  std::string upper = sampleHex;
  for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  writeKeyFile(temp / "device.key", upper);
  EXPECT_EQ(StackSecret::hex(KyrDeviceKey::load(temp / "device.key")->bytes()), sampleHex);
  EXPECT_FALSE(KyrDeviceKey::load(temp / "absent.key"));
}

TEST(KyrDeviceKey, RefusesFilesThatAreNoKeyAndNeverReplacesThem) {
  TemporaryDirectory temp;
  const auto keyFile = temp / "device.key";
  for (const std::string& content : {sampleHex.substr(1), sampleHex + "0", sampleHex.substr(2) + "zz"}) {
    writeKeyFile(keyFile, content);
    try {
      KyrDeviceKey::loadOrCreate(keyFile);
      ADD_FAILURE() << content;
    } catch (const KyrDeviceKeyError& error) {
      EXPECT_EQ(error.kind(), KyrDeviceKeyError::Kind::notAKey);
      EXPECT_EQ(error.what(), keyFile.string() + " is not a device key (expected 64 hex digits)");
    }
    EXPECT_EQ(readFile(keyFile), content);
  }
  std::filesystem::create_directory(temp / "folder.key");
  try {
    KyrDeviceKey::load(temp / "folder.key");
    ADD_FAILURE();
  } catch (const KyrDeviceKeyError& error) {
    EXPECT_EQ(error.kind(), KyrDeviceKeyError::Kind::unreadable);
    EXPECT_EQ(error.what(), "could not read the key at " + (temp / "folder.key").string());
  }
}

TEST(KyrDeviceKey, ProcessesCreatingAtOnceEndWithOneKey) {
  TemporaryDirectory temp;
  const auto keyFile = temp / "keys" / "device.key";
  const auto statuses = testing::runInProcesses(12, [&](int) {
    return KyrDeviceKey::loadOrCreate(keyFile).created ? 1 : 0;
  });
  EXPECT_EQ(std::count(statuses.begin(), statuses.end(), 1), 1);
  EXPECT_EQ(std::count(statuses.begin(), statuses.end(), 0), 11);
  EXPECT_TRUE(KyrDeviceKey::load(keyFile));
}

TEST(KyrDeviceKey, MacFingerprintAndDescription) {
  const auto zero = *KyrDeviceKey::fromBytes(std::vector<std::uint8_t>(32, 0));
  const auto expected = platform::crypto::hmacSha256(zero.bytes(), platform::crypto::bytesOf("nalo.key.fingerprint"));
  EXPECT_EQ(zero.fingerprint(), StackSecret::hex(std::span(expected).first(4)));
  EXPECT_EQ(zero.fingerprint().size(), 8u);
  EXPECT_EQ(zero.description(), "KyrDeviceKey(" + zero.fingerprint() + ")");

  const std::uint8_t message[] = {'n', 'a', 'l', 'o'};
  EXPECT_EQ(zero.mac("dov-lane-v1:", message),
            platform::crypto::hmacSha256(zero.bytes(), platform::crypto::bytesOf("dov-lane-v1:nalo")));
  EXPECT_FALSE(KyrDeviceKey::fromBytes(std::vector<std::uint8_t>(31, 0)));
}

TEST(ProviderKeyStore, SharedKeyNames) {
  EXPECT_EQ(ProviderKeyStore::sharedKeyNames(), (std::set<std::string>{"MISTRAL_API_KEY", "TINKER_API_KEY"}));
}

}  // namespace
}  // namespace kyr
