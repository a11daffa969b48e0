#include "platform/crypto/Digest.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/params.h>

#include <cstdlib>
#include <memory>

namespace platform::crypto {
namespace {

// A digest or MAC failing on in-memory input means OpenSSL itself is broken;
// carrying on would hand out wrong keys and proofs.
[[noreturn]] void opensslFailed() { std::abort(); }

struct MacDeleter {
  void operator()(EVP_MAC* mac) const noexcept { EVP_MAC_free(mac); }
};
struct MacContextDeleter {
  void operator()(EVP_MAC_CTX* context) const noexcept { EVP_MAC_CTX_free(context); }
};

}  // namespace

Digest256 sha256(std::span<const std::uint8_t> data) {
  Digest256 digest{};
  unsigned int length = 0;
  if (EVP_Digest(data.data(), data.size(), digest.data(), &length, EVP_sha256(), nullptr) != 1 ||
      length != digest.size()) {
    opensslFailed();
  }
  return digest;
}

Digest256 hmacSha256(std::span<const std::uint8_t> key, std::span<const std::uint8_t> message) {
  return hmacSha256(key, {message});
}

Digest256 hmacSha256(std::span<const std::uint8_t> key,
                     std::initializer_list<std::span<const std::uint8_t>> parts) {
  std::unique_ptr<EVP_MAC, MacDeleter> mac(EVP_MAC_fetch(nullptr, "HMAC", nullptr));
  if (!mac) opensslFailed();
  std::unique_ptr<EVP_MAC_CTX, MacContextDeleter> context(EVP_MAC_CTX_new(mac.get()));
  if (!context) opensslFailed();

  char digestName[] = "SHA256";
  const OSSL_PARAM params[] = {
      OSSL_PARAM_construct_utf8_string("digest", digestName, 0),
      OSSL_PARAM_construct_end(),
  };
  // An empty key is legal for HMAC; OpenSSL wants a non-null pointer for it.
  static const std::uint8_t emptyKey = 0;
  const std::uint8_t* keyData = key.empty() ? &emptyKey : key.data();
  if (EVP_MAC_init(context.get(), keyData, key.size(), params) != 1) opensslFailed();
  for (const auto& part : parts) {
    if (!part.empty() && EVP_MAC_update(context.get(), part.data(), part.size()) != 1) {
      opensslFailed();
    }
  }
  Digest256 code{};
  std::size_t length = 0;
  if (EVP_MAC_final(context.get(), code.data(), &length, code.size()) != 1 || length != code.size()) {
    opensslFailed();
  }
  return code;
}

bool constantTimeEqual(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) noexcept {
  if (a.size() != b.size()) return false;
  if (a.empty()) return true;
  return CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace platform::crypto
