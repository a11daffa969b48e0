#include "Kyr/trust/StackIdentity.h"
#include "Kyr/trust/StackSecret.h"
#include "platform/crypto/Digest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>

namespace kyr {
namespace {

TEST(TrustStackSecret, NoncesAndTheirFormat) {
  const auto nonce = StackSecret::nonce();
  EXPECT_EQ(nonce.size(), 32u);
  EXPECT_TRUE(StackSecret::isWellFormedNonce(nonce));
  EXPECT_NE(nonce, StackSecret::nonce());

  const struct {
    std::string text;
    bool wellFormed;
  } cases[] = {
      {std::string(15, 'a'), false}, {std::string(16, 'a'), true},   {std::string(128, 'F'), true},
      {std::string(129, 'a'), false}, {std::string(130, 'a'), false}, {std::string(15, 'a') + "g", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(StackSecret::isWellFormedNonce(c.text), c.wellFormed) << c.text;
}

TEST(TrustStackSecret, MatchesComparesBytesExactly) {
  const std::string secret = StackSecret::generate();
  std::string lastByteDiffers = secret;
  lastByteDiffers.back() = lastByteDiffers.back() == '0' ? '1' : '0';
  std::string upper = secret;
  std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return std::toupper(c); });

  EXPECT_TRUE(StackSecret::matches(secret, secret));
  EXPECT_FALSE(StackSecret::matches(lastByteDiffers, secret));
  EXPECT_FALSE(StackSecret::matches(upper, secret));
  EXPECT_FALSE(StackSecret::matches(secret.substr(1), secret));
  EXPECT_FALSE(StackSecret::matches(std::nullopt, secret));
  EXPECT_FALSE(StackSecret::matches(secret, std::nullopt));
  EXPECT_FALSE(StackSecret::matches("", ""));
}

TEST(TrustStackSecret, LoopbackHosts) {
  const struct {
    std::optional<std::string_view> host;
    bool loopback;
  } cases[] = {
      {"127.0.0.1", true},  {"LOCALHOST", true},         {"[::1]", true},      {"::1", true},
      {"127.0.0.2", false}, {"::ffff:127.0.0.1", false}, {"example.com", false}, {std::nullopt, false},
  };
  for (const auto& c : cases) EXPECT_EQ(StackSecret::isLoopbackHost(c.host), c.loopback) << c.host.value_or("none");
}

TEST(TrustStackSecret, LoopbackAuthorities) {
  const struct {
    std::optional<std::string_view> authority;
    bool loopback;
  } cases[] = {
      {"127.0.0.1:8080", true}, {"localhost", true},   {"LocalHost:1", true}, {"[::1]:9000", true},
      {"[::1]", true},          {"[::1", true},        {"::1", false},        {"::1:9000", false},
      {":8080", false},         {"[]", false},         {"[]:80", false},      {"0.0.0.0:8080", false},
      {"", false},              {std::nullopt, false}, {"127.0.0.2", false},  {"evil.example:80", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(StackSecret::isLoopbackAuthority(c.authority), c.loopback) << c.authority.value_or("none");
  }
}

TEST(TrustStackSecret, ProofIsKeyedWithTheSecretTextOverDomainAndNonce) {
  const std::string secret = StackSecret::generate();
  const std::string nonce = StackSecret::nonce();
  const std::string proof = StackSecret::proof(nonce, secret);

  // Keyed with the 64 ASCII characters, not the 32 bytes they encode.
  using platform::crypto::bytesOf;
  const auto expected = platform::crypto::hmacSha256(bytesOf(secret), bytesOf(std::string(StackSecret::proofDomain) + nonce));
  EXPECT_EQ(proof, StackSecret::hex(expected));
  EXPECT_EQ(proof.size(), 64u);

  std::string upper = proof;
  std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return std::toupper(c); });
  EXPECT_TRUE(StackSecret::isValidProof(proof, nonce, secret));
  EXPECT_TRUE(StackSecret::isValidProof(upper, nonce, secret));
  EXPECT_FALSE(StackSecret::isValidProof(proof, StackSecret::nonce(), secret));
  EXPECT_FALSE(StackSecret::isValidProof(proof, nonce, StackSecret::generate()));
  EXPECT_FALSE(StackSecret::isValidProof(proof.substr(0, 62), nonce, secret));
  EXPECT_FALSE(StackSecret::isValidProof(proof + "00", nonce, secret));
  EXPECT_FALSE(StackSecret::isValidProof("zz" + proof.substr(2), nonce, secret));
  EXPECT_FALSE(StackSecret::isValidProof(std::nullopt, nonce, secret));
}

}  // namespace
}  // namespace kyr
