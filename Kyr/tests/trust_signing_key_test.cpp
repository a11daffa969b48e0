#include "Kyr/home/KyrHome.h"
#include "Kyr/home/PrivateFile.h"
#include "Kyr/testing/TemporaryDirectory.h"
#include "Kyr/trust/KyrSigningKey.h"
#include "Kyr/trust/StackSecret.h"
#include "platform/crypto/P256.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <sys/stat.h>
#include <thread>

namespace kyr {
namespace {

using Store = KyrSigningKey::Store;
using Read = Store::Read;
using Add = Store::Add;
using platform::crypto::P256PrivateKey;
using platform::crypto::P256PublicKey;
using testing::TemporaryDirectory;

std::vector<std::uint8_t> stored(const P256PrivateKey& key) {
  const auto scalar = key.rawScalar();
  std::vector<std::uint8_t> data(1 + scalar.size(), 0x02);
  std::copy(scalar.begin(), scalar.end(), data.begin() + 1);
  return data;
}

std::vector<std::uint8_t> compressed(const P256PrivateKey& key) {
  const auto point = key.publicKey().compressed();
  return {point.begin(), point.end()};
}

// A store answering reads from a script (the last answer repeats) and
// counting every call.
struct ScriptedStore {
  std::vector<Read> reads;
  Add addAnswer{Add::Kind::added};
  int readCalls = 0;
  int addCalls = 0;
  int replaceCalls = 0;

  Store store() {
    return Store(
        [this] { return reads[std::min<std::size_t>(readCalls++, reads.size() - 1)]; },
        [this](std::span<const std::uint8_t>) {
          ++addCalls;
          return addAnswer;
        },
        [this](std::span<const std::uint8_t>) {
          ++replaceCalls;
          return true;
        });
  }
};

class TrustSigningKey : public ::testing::Test {
 protected:
  KyrSigningKey makeKey(ScriptedStore& shared, KyrSigningKey::Fallback fallback = KyrSigningKey::Fallback::none,
                        std::optional<Store> own = std::nullopt) {
    return KyrSigningKey(home, KyrApp::nalo(), fallback, shared.store(), std::move(own));
  }

  TemporaryDirectory directory;
  KyrHome home{directory / "home"};
};

TEST_F(TrustSigningKey, CreatesTheSharedKeyOnceAndSignsWithIt) {
  ScriptedStore shared{{{Read::Kind::notFound}}};
  auto key = makeKey(shared);
  const auto identity = key.identity();
  ASSERT_TRUE(identity);
  EXPECT_EQ(identity->scope, KyrSigningKey::Scope::mac);
  EXPECT_EQ(identity->protection, KyrSigningKey::Protection::keychain);
  EXPECT_EQ(KyrSigningKey::rawValue(identity->protection), "kc");
  EXPECT_EQ(identity->publicKey.size(), 33u);
  EXPECT_EQ(identity->keyID, KyrSigningKey::keyID(identity->publicKey));
  EXPECT_EQ(identity->keyID.size(), 16u);
  EXPECT_EQ(key.identity(), identity);
  EXPECT_EQ(shared.readCalls, 1);
  EXPECT_EQ(shared.addCalls, 1);

  const std::uint8_t record[] = {'s', 'e', 'a', 'l'};
  const auto signature = key.signature(record);
  EXPECT_TRUE(P256PublicKey::fromEncoded(identity->publicKey)->isValidSignature(signature, record));
}

TEST_F(TrustSigningKey, OutcomesOfEachStoreAnswer) {
  const auto existing = P256PrivateKey::generate();
  const auto winner = P256PrivateKey::generate();
  const std::vector<std::uint8_t> undecodable[] = {{}, {0x03, 1, 2}, {0x01, 9, 9, 9}, {0x02, 1}};

  // A key found is used as it is.
  ScriptedStore found{{{Read::Kind::found, stored(existing)}}};
  EXPECT_EQ(makeKey(found).identity()->publicKey, compressed(existing));

  // A racing app added first: its key is read back and used.
  ScriptedStore raced{{{Read::Kind::notFound}, {Read::Kind::found, stored(winner)}}, {Add::Kind::duplicate}};
  EXPECT_EQ(makeKey(raced).identity()->publicKey, compressed(winner));

  // Data that does not decode is never replaced; there is no key.
  for (const auto& data : undecodable) {
    ScriptedStore broken{{{Read::Kind::found, data}}};
    auto key = makeKey(broken);
    EXPECT_FALSE(key.identity());
    EXPECT_EQ(broken.replaceCalls + broken.addCalls, 0);
  }

  // A refusal is final for the instance.
  ScriptedStore refused{{{Read::Kind::refused, {}, -25308}, {Read::Kind::found, stored(existing)}}};
  auto refusedKey = makeKey(refused);
  EXPECT_FALSE(refusedKey.identity());
  EXPECT_FALSE(refusedKey.identity());
  EXPECT_EQ(refused.readCalls, 1);
  const std::uint8_t record[] = {1};
  EXPECT_THROW(refusedKey.signature(record), KyrSigningKey::Problem);

  ScriptedStore addRefused{{{Read::Kind::notFound}}, {Add::Kind::refused, 5}};
  EXPECT_FALSE(makeKey(addRefused).identity());
}

TEST_F(TrustSigningKey, FallsBackToTheAppsOwnStoreOnlyWhenAllowed) {
  const auto own = P256PrivateKey::generate();
  ScriptedStore shared{{{Read::Kind::missingEntitlement}}};
  ScriptedStore ownStore{{{Read::Kind::found, stored(own)}}};

  auto withFallback = makeKey(shared, KyrSigningKey::Fallback::appKeychain, ownStore.store());
  const auto identity = withFallback.identity();
  ASSERT_TRUE(identity);
  EXPECT_EQ(identity->scope, KyrSigningKey::Scope::app);
  EXPECT_EQ(identity->publicKey, compressed(own));

  auto withoutFallback = makeKey(shared, KyrSigningKey::Fallback::none, ownStore.store());
  EXPECT_FALSE(withoutFallback.identity());
  const std::uint8_t record[] = {1};
  EXPECT_THROW(withoutFallback.signature(record), KyrSigningKey::Problem);
}

TEST_F(TrustSigningKey, AppsOfTheHomeShareOneKeyFile) {
  std::vector<std::optional<KyrSigningKey::Identity>> identities(8);
  std::vector<std::thread> apps;
  for (auto& identity : identities) {
    apps.emplace_back([&] { identity = KyrSigningKey(home, KyrApp::nalo(), KyrSigningKey::Fallback::none).identity(); });
  }
  for (auto& app : apps) app.join();
  ASSERT_TRUE(identities[0]);
  for (const auto& identity : identities) EXPECT_EQ(identity, identities[0]);

  const auto file = home.keysDirectory() / "install-key-1.key";
  EXPECT_EQ(testing::modeOf(file), 0600u);
  EXPECT_EQ(testing::modeOf(home.keysDirectory()), 0700u);
  const std::string text = testing::readFile(file);
  EXPECT_EQ(text.size(), 67u);
  EXPECT_EQ(text.substr(0, 2), "02");
  const auto scalar = StackSecret::hexBytes(text.substr(2, 64));
  EXPECT_EQ(compressed(*P256PrivateKey::fromRawScalar(*scalar)), identities[0]->publicKey);
  EXPECT_EQ(KyrSigningKey(home, KyrApp::ormick(), KyrSigningKey::Fallback::none).identity(), identities[0]);
}

TEST_F(TrustSigningKey, AKeyFileThatIsNotPrivateOrDoesNotDecodeIsLeftAlone) {
  const auto file = home.keysDirectory() / "install-key-1.key";
  PrivateFile::ensureDirectory(home.keysDirectory(), 0700);
  for (const std::string& contents : {std::string("not hex\n"), "03" + std::string(64, '1') + "\n"}) {
    PrivateFile::writeAtomically(contents, file, 0600);
    EXPECT_FALSE(KyrSigningKey(home, KyrApp::nalo(), KyrSigningKey::Fallback::none).identity());
    EXPECT_EQ(testing::readFile(file), contents);
  }
  const auto key = P256PrivateKey::generate();
  PrivateFile::writeAtomically(StackSecret::hex(stored(key)) + "\n", file, 0600);
  ::chmod(file.c_str(), 0644);
  EXPECT_FALSE(KyrSigningKey(home, KyrApp::nalo(), KyrSigningKey::Fallback::none).identity());
  ::chmod(file.c_str(), 0600);
  EXPECT_EQ(KyrSigningKey(home, KyrApp::nalo(), KyrSigningKey::Fallback::none).identity()->publicKey, compressed(key));
}

TEST_F(TrustSigningKey, TheAppsOwnKeyHasAFileOfItsOwn) {
  auto key = KyrSigningKey(home, KyrApp::nalo(), KyrSigningKey::Fallback::appKeychain,
                           Store([] { return Read{Read::Kind::missingEntitlement}; },
                                 [](std::span<const std::uint8_t>) { return Add{Add::Kind::missingEntitlement}; },
                                 [](std::span<const std::uint8_t>) { return false; }));
  ASSERT_TRUE(key.identity());
  EXPECT_EQ(key.identity()->scope, KyrSigningKey::Scope::app);
  EXPECT_TRUE(PrivateFile::exists(home.keysDirectory() / "install-key-1.nalo.key"));
  EXPECT_FALSE(PrivateFile::exists(home.keysDirectory() / "install-key-1.key"));
}

}  // namespace
}  // namespace kyr
