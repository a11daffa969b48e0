#include "Kyr/home/KyrHome.h"
#include "Kyr/home/PrivateFile.h"
#include "Kyr/testing/TemporaryDirectory.h"
#include "Kyr/trust/KyrDeviceKey.h"
#include "Kyr/trust/StackSecret.h"
#include "platform/crypto/Digest.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <utime.h>

namespace kyr {
namespace {

using testing::TemporaryDirectory;

class TrustDeviceKey : public ::testing::Test {
 protected:
  TrustDeviceKey() { PrivateFile::ensureDirectory(home.keysDirectory(), 0700); }

  // Writes `key` to `file` as the stack does, dated `modified` seconds after
  // the epoch.
  static void writeKey(const std::filesystem::path& file, const KyrDeviceKey& key, time_t modified = 0) {
    PrivateFile::writeAtomically(StackSecret::hex(key.bytes()) + "\n", file, 0600);
    if (modified != 0) {
      const utimbuf times{modified, modified};
      ::utime(file.c_str(), &times);
    }
  }

  TemporaryDirectory directory;
  KyrHome home{directory / "home"};
};

TEST_F(TrustDeviceKey, AKeyFileOthersMayOpenIsNotRead) {
  const auto key = KyrDeviceKey::random();
  writeKey(home.deviceKeyFile(), key);
  ::chmod(home.deviceKeyFile().c_str(), 0640);
  try {
    KyrDeviceKey::load(home);
    ADD_FAILURE() << "loaded a key file others may read";
  } catch (const PrivateFileError& error) {
    EXPECT_EQ(std::string(error.what()),
              PrivateFile::path(home.deviceKeyFile()) + " is readable or writable by others (mode 640)");
  }
  EXPECT_THROW(KyrDeviceKey::loadOrCreate(home), PrivateFileError);
  ::chmod(home.deviceKeyFile().c_str(), 0600);
  EXPECT_EQ(KyrDeviceKey::load(home), key);
}

TEST_F(TrustDeviceKey, KeyStreamIsTheHmacBlocksEndToEnd) {
  const auto key = *KyrDeviceKey::fromBytes(std::vector<std::uint8_t>(32, 7));
  const auto block = [&](std::uint8_t counter) {
    const std::uint8_t message[] = {0, 0, 0, counter, 't', 'i', 'l', 'e', 's'};
    return platform::crypto::hmacSha256(key.bytes(), message);
  };
  auto stream = key.stream("tiles");
  std::uint64_t expected = 0;
  for (int i = 0; i < 8; ++i) expected = expected << 8 | block(0)[i];
  EXPECT_EQ(stream.nextUInt64(), expected);
  for (int i = 8; i < 32; ++i) EXPECT_EQ(stream.nextByte(), block(0)[i]);
  EXPECT_EQ(stream.nextByte(), block(1)[0]);  // the 33rd byte

  auto again = key.stream("tiles");
  EXPECT_EQ(again.nextUInt64(), expected);
  EXPECT_NE(key.stream("other").nextUInt64(), expected);
  EXPECT_EQ(key.derive("lane"), key.mac("lane", {}));
}

TEST_F(TrustDeviceKey, RegeneratingKeepsTheFormerKeyBesideTheNewOne) {
  EXPECT_EQ(KyrDeviceKey::keepCurrent(home.deviceKeyFile()), std::nullopt);
  EXPECT_TRUE(KyrDeviceKey::kept(home).empty());

  const auto first = KyrDeviceKey::loadOrCreate(home).key;
  const auto regenerated = KyrDeviceKey::regenerate(home.deviceKeyFile());
  EXPECT_NE(regenerated.key, first);
  EXPECT_EQ(KyrDeviceKey::load(home), regenerated.key);
  ASSERT_TRUE(regenerated.kept);
  EXPECT_EQ(PrivateFile::path(*regenerated.kept), PrivateFile::path(home.keptDeviceKeyFile(first.fingerprint())));
  EXPECT_EQ(KyrDeviceKey::load(*regenerated.kept), first);
  EXPECT_EQ(testing::modeOf(*regenerated.kept), 0600u);

  // Keeping a key already kept leaves one kept file and no key file.
  writeKey(home.deviceKeyFile(), first);
  EXPECT_EQ(KyrDeviceKey::keepCurrent(home.deviceKeyFile()), regenerated.kept);
  EXPECT_FALSE(PrivateFile::exists(home.deviceKeyFile()));
  EXPECT_EQ(KyrDeviceKey::kept(home).size(), 1u);
}

TEST_F(TrustDeviceKey, AKeptFileHoldingSomethingElseIsNeverReplaced) {
  const auto current = KyrDeviceKey::random();
  writeKey(home.deviceKeyFile(), current);
  const auto keptName = home.keptDeviceKeyFile(current.fingerprint());
  PrivateFile::writeAtomically("notes\n", keptName, 0600);
  EXPECT_THROW(KyrDeviceKey::keepCurrent(home.deviceKeyFile()), PrivateFileError);
  EXPECT_EQ(testing::readFile(keptName), "notes\n");
  EXPECT_EQ(KyrDeviceKey::load(home), current);
}

TEST_F(TrustDeviceKey, UsingAKeptKeySwapsItWithTheCurrentOne) {
  const auto old = KyrDeviceKey::random();
  const auto current = KyrDeviceKey::random();
  const auto oldFile = home.keptDeviceKeyFile(old.fingerprint());
  writeKey(oldFile, old);
  writeKey(home.deviceKeyFile(), current);

  EXPECT_EQ(KyrDeviceKey::use(oldFile, home.deviceKeyFile()), old);
  EXPECT_EQ(KyrDeviceKey::load(home), old);
  EXPECT_FALSE(PrivateFile::exists(oldFile));
  const auto kept = KyrDeviceKey::kept(home);
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(kept[0].key, current);
  EXPECT_EQ(kept[0].fingerprint(), current.fingerprint());
  EXPECT_EQ(kept[0].id(), PrivateFile::path(home.keptDeviceKeyFile(current.fingerprint())));

  // Using the kept file of the current key changes nothing.
  writeKey(oldFile, old);
  EXPECT_EQ(KyrDeviceKey::use(oldFile, home.deviceKeyFile()), old);
  EXPECT_TRUE(PrivateFile::exists(oldFile));

  EXPECT_THROW(KyrDeviceKey::use(home.keptDeviceKeyFile("00000000"), home.deviceKeyFile()), KyrDeviceKeyError);
}

TEST_F(TrustDeviceKey, KeptKeysAreListedNewestFirst) {
  const auto older = KyrDeviceKey::random();
  const auto newer = KyrDeviceKey::random();
  writeKey(home.keptDeviceKeyFile(older.fingerprint()), older, 1'700'000'000);
  writeKey(home.keptDeviceKeyFile(newer.fingerprint()), newer, 1'800'000'000);
  writeKey(home.deviceKeyFile(), KyrDeviceKey::random());
  PrivateFile::writeAtomically("not a key", home.keysDirectory() / "device-0badf00d.key", 0600);
  writeKey(home.keysDirectory() / ".device-1234abcd.key.1.2.tmp", KyrDeviceKey::random());

  const auto kept = KyrDeviceKey::kept(home);
  ASSERT_EQ(kept.size(), 2u);
  EXPECT_EQ(kept[0].key, newer);
  EXPECT_EQ(kept[1].key, older);
}

}  // namespace
}  // namespace kyr
