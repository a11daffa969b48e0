#include "platform/crypto/P256.h"
#include "platform/crypto/Sha256Stream.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace platform::crypto;

std::vector<std::uint8_t> fromHex(std::string_view hex) {
  std::vector<std::uint8_t> bytes;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    bytes.push_back(static_cast<std::uint8_t>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
  }
  return bytes;
}

TEST(CryptoP256, SignatureIsRawAndVerifiesOnlyForItsMessageAndKey) {
  const auto key = P256PrivateKey::generate();
  const auto other = P256PrivateKey::generate();
  const auto signature = key.sign(bytesOf("verified record"));
  static_assert(sizeof(signature) == 64);

  const auto publicKey = key.publicKey();
  EXPECT_TRUE(publicKey.isValidSignature(signature, bytesOf("verified record")));
  EXPECT_FALSE(publicKey.isValidSignature(signature, bytesOf("verified recorD")));
  EXPECT_FALSE(other.publicKey().isValidSignature(signature, bytesOf("verified record")));
  EXPECT_TRUE(publicKey.isValidSignatureOfDigest(signature, sha256(bytesOf("verified record"))));

  auto flipped = signature;
  flipped[63] ^= 1;
  EXPECT_FALSE(publicKey.isValidSignature(flipped, bytesOf("verified record")));
  EXPECT_FALSE(publicKey.isValidSignature(std::span(signature).first(63), bytesOf("verified record")));
}

TEST(CryptoP256, DerSignaturesOfADigest) {
  const auto key = P256PrivateKey::generate();
  const auto digest = sha256(bytesOf("program bytes"));
  const auto der = key.signDigestDer(digest);
  ASSERT_GE(der.size(), 8u);
  EXPECT_EQ(der[0], 0x30);  // a DER sequence
  EXPECT_TRUE(key.publicKey().isValidDerSignatureOfDigest(der, digest));
  EXPECT_FALSE(key.publicKey().isValidDerSignatureOfDigest(der, sha256(bytesOf("other bytes"))));
  EXPECT_FALSE(P256PrivateKey::generate().publicKey().isValidDerSignatureOfDigest(der, digest));
  EXPECT_FALSE(key.publicKey().isValidDerSignatureOfDigest({}, digest));
  const auto raw = key.signDigest(digest);
  EXPECT_FALSE(key.publicKey().isValidDerSignatureOfDigest(raw, digest));
}

TEST(CryptoP256, RawScalarRoundTripsAndGivesTheKnownPublicKey) {
  // d = 1 gives the generator point, whose compressed form is fixed.
  std::vector<std::uint8_t> one(32, 0);
  one[31] = 1;
  const auto key = P256PrivateKey::fromRawScalar(one);
  ASSERT_TRUE(key);
  const auto generator = fromHex("036b17d1f2e12c4247f8bce6e563a440f277037d812deb33a0f4a13945d898c296");
  const auto compressed = key->publicKey().compressed();
  EXPECT_EQ(std::vector<std::uint8_t>(compressed.begin(), compressed.end()), generator);
  const auto scalar = key->rawScalar();
  EXPECT_EQ(std::vector<std::uint8_t>(scalar.begin(), scalar.end()), one);

  const auto fresh = P256PrivateKey::generate();
  const auto copy = P256PrivateKey::fromRawScalar(fresh.rawScalar());
  ASSERT_TRUE(copy);
  EXPECT_EQ(copy->publicKey().compressed(), fresh.publicKey().compressed());
}

TEST(CryptoP256, RefusesScalarsOutsideTheGroup) {
  const std::vector<std::vector<std::uint8_t>> refused = {
      std::vector<std::uint8_t>(32, 0),                                                          // zero
      fromHex("ffffffff00000000ffffffffffffffffbce6faada7179e84f3b9cac2fc632551"),  // the order
      std::vector<std::uint8_t>(32, 0xff),                                                       // above it
      std::vector<std::uint8_t>(31, 1),                                                          // short
  };
  for (const auto& scalar : refused) EXPECT_FALSE(P256PrivateKey::fromRawScalar(scalar));
}

TEST(CryptoP256, PublicKeyDecodingRefusesWhatIsNotAPoint) {
  const auto compressed = P256PrivateKey::generate().publicKey().compressed();
  ASSERT_TRUE(P256PublicKey::fromEncoded(compressed));
  EXPECT_EQ(P256PublicKey::fromEncoded(compressed)->compressed(), compressed);

  auto badPrefix = compressed;
  badPrefix[0] = 0x05;
  EXPECT_FALSE(P256PublicKey::fromEncoded(badPrefix));
  EXPECT_FALSE(P256PublicKey::fromEncoded(std::span(compressed).first(32)));
  // x = 1 has no point on the curve with either parity.
  auto offCurve = fromHex("020000000000000000000000000000000000000000000000000000000000000001");
  EXPECT_FALSE(P256PublicKey::fromEncoded(offCurve));
  offCurve[0] = 0x03;
  EXPECT_FALSE(P256PublicKey::fromEncoded(offCurve));
}

TEST(CryptoSha256Stream, ChunksGiveTheDigestOfTheWhole) {
  Sha256Stream stream;
  stream.update(bytesOf("a"));
  stream.update(bytesOf(""));
  stream.update(bytesOf("bc"));
  EXPECT_EQ(stream.finish(), sha256(bytesOf("abc")));
}

}  // namespace
