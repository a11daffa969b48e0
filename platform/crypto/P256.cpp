#include "platform/crypto/P256.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/obj_mac.h>
#include <openssl/param_build.h>

#include <algorithm>
#include <string>
#include <vector>

namespace platform::crypto {

void detail::PKeyDeleter::operator()(evp_pkey_st* key) const noexcept { EVP_PKEY_free(key); }

namespace {

template <auto Free>
struct Deleter {
  template <typename T>
  void operator()(T* object) const noexcept {
    Free(object);
  }
};
using Group = std::unique_ptr<EC_GROUP, Deleter<EC_GROUP_free>>;
using Point = std::unique_ptr<EC_POINT, Deleter<EC_POINT_free>>;
using Number = std::unique_ptr<BIGNUM, Deleter<BN_free>>;
using SecretNumber = std::unique_ptr<BIGNUM, Deleter<BN_clear_free>>;
using NumberContext = std::unique_ptr<BN_CTX, Deleter<BN_CTX_free>>;
using ParamBuilder = std::unique_ptr<OSSL_PARAM_BLD, Deleter<OSSL_PARAM_BLD_free>>;
using Params = std::unique_ptr<OSSL_PARAM, Deleter<OSSL_PARAM_free>>;
using KeyContext = std::unique_ptr<EVP_PKEY_CTX, Deleter<EVP_PKEY_CTX_free>>;
using Signature = std::unique_ptr<ECDSA_SIG, Deleter<ECDSA_SIG_free>>;

constexpr char curveName[] = "prime256v1";
constexpr std::size_t coordinateSize = 32;
constexpr std::size_t uncompressedSize = 1 + 2 * coordinateSize;

void freeOpenssl(unsigned char* bytes) noexcept { OPENSSL_free(bytes); }

[[noreturn]] void fail(const char* what) { throw CryptoError(std::string("P-256: ") + what + " failed"); }

Group curve() {
  Group group(EC_GROUP_new_by_curve_name(NID_X9_62_prime256v1));
  if (!group) fail("curve setup");
  return group;
}

// An EVP key from an uncompressed public point and, for a key pair, the
// private scalar.
detail::PKeyHandle makeKey(std::span<const std::uint8_t> uncompressedPoint, const BIGNUM* scalar) {
  ParamBuilder builder(OSSL_PARAM_BLD_new());
  if (!builder ||
      OSSL_PARAM_BLD_push_utf8_string(builder.get(), OSSL_PKEY_PARAM_GROUP_NAME, curveName, 0) != 1 ||
      OSSL_PARAM_BLD_push_octet_string(builder.get(), OSSL_PKEY_PARAM_PUB_KEY, uncompressedPoint.data(),
                                       uncompressedPoint.size()) != 1 ||
      (scalar && OSSL_PARAM_BLD_push_BN(builder.get(), OSSL_PKEY_PARAM_PRIV_KEY, scalar) != 1)) {
    fail("key parameters");
  }
  Params params(OSSL_PARAM_BLD_to_param(builder.get()));
  KeyContext context(EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr));
  EVP_PKEY* key = nullptr;
  if (!params || !context || EVP_PKEY_fromdata_init(context.get()) != 1 ||
      EVP_PKEY_fromdata(context.get(), &key, scalar ? EVP_PKEY_KEYPAIR : EVP_PKEY_PUBLIC_KEY, params.get()) != 1) {
    fail("key import");
  }
  return detail::PKeyHandle(key);
}

std::array<std::uint8_t, uncompressedSize> encodeUncompressed(const EC_GROUP* group, const EC_POINT* point) {
  std::array<std::uint8_t, uncompressedSize> encoded{};
  if (EC_POINT_point2oct(group, point, POINT_CONVERSION_UNCOMPRESSED, encoded.data(), encoded.size(), nullptr) !=
      encoded.size()) {
    fail("point encoding");
  }
  return encoded;
}

Signature rawToSignature(std::span<const std::uint8_t> raw) {
  Number r(BN_bin2bn(raw.data(), coordinateSize, nullptr));
  Number s(BN_bin2bn(raw.data() + coordinateSize, coordinateSize, nullptr));
  Signature signature(ECDSA_SIG_new());
  if (!r || !s || !signature || ECDSA_SIG_set0(signature.get(), r.get(), s.get()) != 1) fail("signature import");
  r.release();  // now owned by the signature
  s.release();
  return signature;
}

bool verifyDer(evp_pkey_st* key, std::span<const std::uint8_t> der, const Digest256& digest) {
  KeyContext context(EVP_PKEY_CTX_new(key, nullptr));
  if (!context || EVP_PKEY_verify_init(context.get()) != 1 ||
      EVP_PKEY_CTX_set_signature_md(context.get(), EVP_sha256()) != 1) {
    fail("verification setup");
  }
  return EVP_PKEY_verify(context.get(), der.data(), der.size(), digest.data(), digest.size()) == 1;
}

}  // namespace

std::optional<P256PublicKey> P256PublicKey::fromEncoded(std::span<const std::uint8_t> encoded) {
  if (encoded.size() != 1 + coordinateSize && encoded.size() != uncompressedSize) return std::nullopt;
  const Group group = curve();
  Point point(EC_POINT_new(group.get()));
  if (!point) fail("point allocation");
  // oct2point refuses points off the curve and x coordinates without a root.
  if (EC_POINT_oct2point(group.get(), point.get(), encoded.data(), encoded.size(), nullptr) != 1 ||
      EC_POINT_is_at_infinity(group.get(), point.get())) {
    return std::nullopt;
  }
  const auto uncompressed = encodeUncompressed(group.get(), point.get());
  return P256PublicKey(makeKey(uncompressed, nullptr));
}

P256CompressedKey P256PublicKey::compressed() const {
  std::array<std::uint8_t, uncompressedSize> point{};
  std::size_t length = 0;
  if (EVP_PKEY_get_octet_string_param(key_.get(), OSSL_PKEY_PARAM_PUB_KEY, point.data(), point.size(), &length) != 1) {
    fail("public key export");
  }
  P256CompressedKey compressedKey{};
  if (length == uncompressedSize && point[0] == 0x04) {
    compressedKey[0] = static_cast<std::uint8_t>(0x02 | (point[uncompressedSize - 1] & 1));
    std::copy_n(point.begin() + 1, coordinateSize, compressedKey.begin() + 1);
  } else if (length == compressedKey.size()) {
    std::copy_n(point.begin(), compressedKey.size(), compressedKey.begin());
  } else {
    fail("public key export");
  }
  return compressedKey;
}

bool P256PublicKey::isValidSignature(std::span<const std::uint8_t> signature,
                                     std::span<const std::uint8_t> message) const {
  return isValidSignatureOfDigest(signature, sha256(message));
}

bool P256PublicKey::isValidSignatureOfDigest(std::span<const std::uint8_t> signature, const Digest256& digest) const {
  if (signature.size() != std::tuple_size_v<P256Signature>) return false;
  const Signature parsed = rawToSignature(signature);
  unsigned char* der = nullptr;
  const int length = i2d_ECDSA_SIG(parsed.get(), &der);
  if (length <= 0) fail("signature encoding");
  const std::unique_ptr<unsigned char, Deleter<freeOpenssl>> owned(der);
  return verifyDer(key_.get(), {der, static_cast<std::size_t>(length)}, digest);
}

bool P256PublicKey::isValidDerSignatureOfDigest(std::span<const std::uint8_t> der, const Digest256& digest) const {
  if (der.empty()) return false;
  return verifyDer(key_.get(), der, digest);
}

P256PrivateKey P256PrivateKey::generate() {
  EVP_PKEY* key = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256");
  if (!key) fail("key generation");
  return P256PrivateKey(detail::PKeyHandle(key));
}

std::optional<P256PrivateKey> P256PrivateKey::fromRawScalar(std::span<const std::uint8_t> scalar) {
  if (scalar.size() != coordinateSize) return std::nullopt;
  const Group group = curve();
  SecretNumber d(BN_secure_new());
  if (!d || !BN_bin2bn(scalar.data(), static_cast<int>(scalar.size()), d.get())) fail("scalar import");
  if (BN_is_zero(d.get()) || BN_cmp(d.get(), EC_GROUP_get0_order(group.get())) >= 0) return std::nullopt;

  NumberContext numbers(BN_CTX_new());
  Point point(EC_POINT_new(group.get()));
  if (!numbers || !point || EC_POINT_mul(group.get(), point.get(), d.get(), nullptr, nullptr, numbers.get()) != 1) {
    fail("public point");
  }
  const auto uncompressed = encodeUncompressed(group.get(), point.get());
  return P256PrivateKey(makeKey(uncompressed, d.get()));
}

P256Scalar P256PrivateKey::rawScalar() const {
  BIGNUM* exported = nullptr;
  if (EVP_PKEY_get_bn_param(key_.get(), OSSL_PKEY_PARAM_PRIV_KEY, &exported) != 1) fail("scalar export");
  const SecretNumber d(exported);
  P256Scalar scalar{};
  if (BN_bn2binpad(d.get(), scalar.data(), scalar.size()) != static_cast<int>(scalar.size())) fail("scalar export");
  return scalar;
}

P256PublicKey P256PrivateKey::publicKey() const {
  std::array<std::uint8_t, uncompressedSize> point{};
  std::size_t length = 0;
  if (EVP_PKEY_get_octet_string_param(key_.get(), OSSL_PKEY_PARAM_PUB_KEY, point.data(), point.size(), &length) != 1) {
    fail("public key export");
  }
  auto key = P256PublicKey::fromEncoded({point.data(), length});
  if (!key) fail("public key export");
  return std::move(*key);
}

P256Signature P256PrivateKey::sign(std::span<const std::uint8_t> message) const { return signDigest(sha256(message)); }

std::vector<std::uint8_t> P256PrivateKey::signDigestDer(const Digest256& digest) const {
  KeyContext context(EVP_PKEY_CTX_new(key_.get(), nullptr));
  if (!context || EVP_PKEY_sign_init(context.get()) != 1 ||
      EVP_PKEY_CTX_set_signature_md(context.get(), EVP_sha256()) != 1) {
    fail("signing setup");
  }
  std::size_t length = 0;
  if (EVP_PKEY_sign(context.get(), nullptr, &length, digest.data(), digest.size()) != 1) fail("signing");
  std::vector<std::uint8_t> der(length);
  if (EVP_PKEY_sign(context.get(), der.data(), &length, digest.data(), digest.size()) != 1) fail("signing");
  der.resize(length);
  return der;
}

P256Signature P256PrivateKey::signDigest(const Digest256& digest) const {
  const auto der = signDigestDer(digest);
  const unsigned char* cursor = der.data();
  const Signature parsed(d2i_ECDSA_SIG(nullptr, &cursor, static_cast<long>(der.size())));
  if (!parsed) fail("signing");
  P256Signature raw{};
  if (BN_bn2binpad(ECDSA_SIG_get0_r(parsed.get()), raw.data(), coordinateSize) != coordinateSize ||
      BN_bn2binpad(ECDSA_SIG_get0_s(parsed.get()), raw.data() + coordinateSize, coordinateSize) != coordinateSize) {
    fail("signing");
  }
  return raw;
}

}  // namespace platform::crypto
