#include "platform/crypto/Digest.h"
#include "platform/crypto/Hex.h"
#include "platform/crypto/SecureRandom.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace {

using namespace platform::crypto;

std::string hexOf(std::span<const std::uint8_t> bytes) { return hexEncode(bytes); }

TEST(CryptoDigest, Sha256KnownVectors) {
  EXPECT_EQ(hexOf(sha256(bytesOf(""))),
            "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(hexOf(sha256(bytesOf("abc"))),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(CryptoDigest, HmacSha256KnownVectors) {
  // RFC 4231, test cases 2 and 6 (a key longer than the block size).
  EXPECT_EQ(hexOf(hmacSha256(bytesOf("Jefe"), bytesOf("what do ya want for nothing?"))),
            "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
  const std::vector<std::uint8_t> longKey(131, 0xaa);
  EXPECT_EQ(hexOf(hmacSha256(longKey, bytesOf("Test Using Larger Than Block-Size Key - Hash Key First"))),
            "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54");
}

TEST(CryptoDigest, HmacOverPartsEqualsHmacOverTheirConcatenation) {
  const auto key = bytesOf("device key bytes");
  EXPECT_EQ(hmacSha256(key, {bytesOf("label:"), bytesOf("nalo")}), hmacSha256(key, bytesOf("label:nalo")));
  EXPECT_EQ(hmacSha256(bytesOf(""), {}), hmacSha256(bytesOf(""), bytesOf("")));
}

TEST(CryptoDigest, ConstantTimeEqual) {
  struct Case {
    std::string a, b;
    bool equal;
  };
  const Case cases[] = {
      {"", "", true},
      {"abc", "abc", true},
      {"abc", "abd", false},
      {"abc", "abcd", false},
      {"", "a", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(constantTimeEqual(bytesOf(c.a), bytesOf(c.b)), c.equal) << c.a << " vs " << c.b;
  }
}

TEST(CryptoRandom, GivesTheAskedCountAndDiffersBetweenCalls) {
  EXPECT_TRUE(secureRandomBytes(0).empty());
  const auto first = secureRandomBytes(32);
  const auto second = secureRandomBytes(32);
  EXPECT_EQ(first.size(), 32u);
  EXPECT_NE(first, second);
  std::set<std::uint32_t> numbers;
  for (int i = 0; i < 16; ++i) numbers.insert(secureRandomUInt32());
  EXPECT_GT(numbers.size(), 1u);
}

}  // namespace
