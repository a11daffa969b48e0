#include "Kyr/trust/StackSecret.h"

#include "platform/crypto/Digest.h"
#include "platform/crypto/Hex.h"
#include "platform/crypto/SecureRandom.h"

#include "Kyr/home/Text.h"

#include <algorithm>

namespace kyr {
namespace {

bool isLoopbackName(std::string_view lowercasedHost) noexcept {
  return lowercasedHost == "127.0.0.1" || lowercasedHost == "localhost" || lowercasedHost == "::1";
}

platform::crypto::Digest256 proofCode(std::string_view nonce, std::string_view secret) {
  static_assert(StackSecret::proofDomain.size() == 24);
  using platform::crypto::bytesOf;
  return platform::crypto::hmacSha256(bytesOf(secret), {bytesOf(StackSecret::proofDomain), bytesOf(nonce)});
}

// The first non-empty segment of `text` split at `separator`; empty when there
// is none.
std::string_view firstSegment(std::string_view text, char separator) noexcept {
  const auto start = text.find_first_not_of(separator);
  if (start == std::string_view::npos) return {};
  const auto end = text.find(separator, start);
  return text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
}

}  // namespace

std::string StackSecret::hex(std::span<const std::uint8_t> bytes) { return platform::crypto::hexEncode(bytes); }

std::optional<std::vector<std::uint8_t>> StackSecret::hexBytes(std::string_view text) {
  if (text.empty()) return std::nullopt;
  return platform::crypto::hexDecode(text);
}

std::string StackSecret::randomHex(std::size_t count) { return hex(platform::crypto::secureRandomBytes(count)); }

std::string StackSecret::generate() { return randomHex(32); }

std::string StackSecret::nonce() { return randomHex(16); }

bool StackSecret::isWellFormedSecret(std::string_view text) noexcept { return text.size() == 64 && platform::crypto::isHexText(text); }

bool StackSecret::isWellFormedNonce(std::string_view text) noexcept {
  return text.size() >= 16 && text.size() <= 128 && platform::crypto::isHexText(text);
}

bool StackSecret::matches(std::optional<std::string_view> presented, std::optional<std::string_view> secret) noexcept {
  if (!presented || !secret || presented->empty() || presented->size() != secret->size()) return false;
  unsigned char difference = 0;
  for (std::size_t i = 0; i < presented->size(); ++i) {
    difference |= static_cast<unsigned char>((*presented)[i] ^ (*secret)[i]);
  }
  return difference == 0;
}

bool StackSecret::isLoopbackHost(std::optional<std::string_view> host) {
  if (!host) return false;
  const std::string name = text::lowercased(*host);
  return isLoopbackName(name) || name == "[::1]";
}

bool StackSecret::isLoopbackAuthority(std::optional<std::string_view> authority) {
  if (!authority || authority->empty()) return false;
  std::string_view host;
  if (authority->front() == '[') {
    host = firstSegment(*authority, ']');
    if (host.starts_with('[')) host.remove_prefix(1);
  } else {
    host = firstSegment(*authority, ':');
  }
  return isLoopbackName(text::lowercased(host));
}

std::string StackSecret::proof(std::string_view nonce, std::string_view secret) {
  return hex(proofCode(nonce, secret));
}

bool StackSecret::isValidProof(std::optional<std::string_view> proof, std::string_view nonce,
                               std::string_view secret) {
  if (!proof) return false;
  const auto presented = hexBytes(*proof);
  if (!presented) return false;
  return platform::crypto::constantTimeEqual(*presented, proofCode(nonce, secret));
}

}  // namespace kyr
