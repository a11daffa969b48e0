// P-256 (secp256r1) ECDSA keys over OpenSSL: software signing keys, public
// keys in their compressed 33-byte form, and signatures in the raw 64-byte
// form (r then s, 32 big-endian bytes each) or in DER, as detached-signature
// files carry them.
//
// Signing and verifying always hash with SHA-256; the `Digest` forms take the
// SHA-256 digest already computed (for large inputs hashed in a stream).
// Key objects are immutable once made and may be used from several threads at
// once; they are move-only because they own an OpenSSL key handle.
#pragma once

#include "platform/crypto/Digest.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <vector>

struct evp_pkey_st;

namespace platform::crypto {

using P256Scalar = std::array<std::uint8_t, 32>;
using P256CompressedKey = std::array<std::uint8_t, 33>;
using P256Signature = std::array<std::uint8_t, 64>;

// An OpenSSL operation on a valid key failed (out of memory, broken library).
class CryptoError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

namespace detail {
struct PKeyDeleter {
  void operator()(evp_pkey_st* key) const noexcept;
};
using PKeyHandle = std::unique_ptr<evp_pkey_st, PKeyDeleter>;
}  // namespace detail

// A P-256 public key: verifies signatures.
class P256PublicKey {
 public:
  // The key whose compressed encoding (0x02 or 0x03, then x) or uncompressed
  // encoding (0x04, x, y) is `encoded`; none when it is not a point of the curve.
  static std::optional<P256PublicKey> fromEncoded(std::span<const std::uint8_t> encoded);

  P256CompressedKey compressed() const;

  // Whether `signature` (raw r then s) signs SHA-256 of `message`.
  bool isValidSignature(std::span<const std::uint8_t> signature, std::span<const std::uint8_t> message) const;
  // Whether `signature` (raw r then s) signs the SHA-256 digest `digest`.
  bool isValidSignatureOfDigest(std::span<const std::uint8_t> signature, const Digest256& digest) const;
  // Whether `der` (an X9.62 DER ECDSA signature) signs the SHA-256 digest `digest`.
  bool isValidDerSignatureOfDigest(std::span<const std::uint8_t> der, const Digest256& digest) const;

 private:
  explicit P256PublicKey(detail::PKeyHandle key) : key_(std::move(key)) {}
  detail::PKeyHandle key_;
};

// A P-256 private key held in memory.
class P256PrivateKey {
 public:
  // A new key drawn from the secure random source.
  static P256PrivateKey generate();
  // The key whose private scalar is `scalar` (32 big-endian bytes); none when
  // it is not 32 bytes or not in the range 1 to the group order minus one.
  static std::optional<P256PrivateKey> fromRawScalar(std::span<const std::uint8_t> scalar);

  // The private scalar, 32 big-endian bytes. A secret: never log it.
  P256Scalar rawScalar() const;
  P256PublicKey publicKey() const;

  // ECDSA over SHA-256 of `message`, in the raw 64-byte form. Fails with
  // `CryptoError` only when OpenSSL itself fails.
  P256Signature sign(std::span<const std::uint8_t> message) const;
  // ECDSA over the SHA-256 digest `digest`, in the raw 64-byte form.
  P256Signature signDigest(const Digest256& digest) const;
  // ECDSA over the SHA-256 digest `digest`, as an X9.62 DER signature (the
  // form detached-signature files hold).
  std::vector<std::uint8_t> signDigestDer(const Digest256& digest) const;

 private:
  explicit P256PrivateKey(detail::PKeyHandle key) : key_(std::move(key)) {}
  detail::PKeyHandle key_;
};

}  // namespace platform::crypto
