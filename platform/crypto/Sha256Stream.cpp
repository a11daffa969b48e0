#include "platform/crypto/Sha256Stream.h"

#include <openssl/evp.h>

#include <cstdlib>

namespace platform::crypto {

void Sha256Stream::ContextDeleter::operator()(evp_md_ctx_st* context) const noexcept { EVP_MD_CTX_free(context); }

// As for the one-shot digest: OpenSSL failing on in-memory input is fatal.
Sha256Stream::Sha256Stream() : context_(EVP_MD_CTX_new()) {
  if (!context_ || EVP_DigestInit_ex(context_.get(), EVP_sha256(), nullptr) != 1) std::abort();
}

Sha256Stream::~Sha256Stream() = default;

void Sha256Stream::update(std::span<const std::uint8_t> data) {
  if (!data.empty() && EVP_DigestUpdate(context_.get(), data.data(), data.size()) != 1) std::abort();
}

Digest256 Sha256Stream::finish() {
  Digest256 digest{};
  unsigned int length = 0;
  if (EVP_DigestFinal_ex(context_.get(), digest.data(), &length) != 1 || length != digest.size()) std::abort();
  return digest;
}

}  // namespace platform::crypto
