// The formats of the stack's secrets and the hexadecimal text used
// throughout the stack, the headers that carry secrets, the loopback tests,
// and the keyed proof with which a service answers a health challenge.
//
// A secret is 64 hexadecimal digits; generated ones are the lower-case hex
// of 32 random bytes. A secret is used as text: it is compared byte for byte
// (upper-case digits make another secret) and the health proof is keyed with
// its 64 ASCII bytes, never with the bytes the digits encode. A nonce is 16
// to 128 hex digits; generated ones encode 16 random bytes. Hex text is two
// digits per byte, high nibble first, written with "0123456789abcdef";
// readers accept A-F too. All functions are free of shared state and safe
// from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kyr {

struct StackSecret {
  StackSecret() = delete;

  // HTTP request header carrying the caller's secret.
  static constexpr std::string_view headerName = "X-Morvane-Secret";
  // HTTP request header of a health challenge carrying the nonce.
  static constexpr std::string_view nonceHeaderName = "X-Morvane-Nonce";
  // HTTP request header naming the identity whose proof a challenge asks for.
  static constexpr std::string_view appHeaderName = "X-Kyr-App";
  // gRPC metadata key carrying the caller's secret.
  static constexpr std::string_view metadataKey = "x-morvane-secret";
  // Placed before the nonce in every health-proof message, so a proof can
  // never be mistaken for a MAC made for another purpose with the same secret.
  static constexpr std::string_view proofDomain = "morvane-stack-health-v1:";

  // `bytes` as lower-case hex; empty for no bytes.
  static std::string hex(std::span<const std::uint8_t> bytes);

  // The bytes that hex text stands for; nothing for empty text, an odd
  // length, or any character that is not a hex digit of either case.
  static std::optional<std::vector<std::uint8_t>> hexBytes(std::string_view text);

  // `count` bytes from the system's secure random source, as lower-case hex
  // (2 * count digits).
  static std::string randomHex(std::size_t count);

  // A new secret: the random hex of 32 bytes.
  static std::string generate();

  // A new challenge nonce: the random hex of 16 bytes.
  static std::string nonce();

  // True when `text` is exactly 64 hex digits of either case (no trimming).
  static bool isWellFormedSecret(std::string_view text) noexcept;
  // True when `text` is 16 to 128 hex digits of either case.
  static bool isWellFormedNonce(std::string_view text) noexcept;

  // Whether the presented value equals the known secret, byte for byte. False
  // when either is missing or empty or their lengths differ; otherwise the
  // time taken depends only on the length.
  static bool matches(std::optional<std::string_view> presented, std::optional<std::string_view> secret) noexcept;

  // Whether a host name is a loopback name: "127.0.0.1", "localhost", "::1"
  // or "[::1]", in any case. False for nothing.
  static bool isLoopbackHost(std::optional<std::string_view> host);
  // Whether a request authority ("host" or "host:port", the host possibly in
  // square brackets) names a loopback host: "127.0.0.1", "localhost" or
  // "::1" once brackets and port are removed. False for nothing or empty; an
  // unbracketed IPv6 address never counts.
  static bool isLoopbackAuthority(std::optional<std::string_view> authority);

  // The proof for a health challenge: HMAC-SHA256 keyed with the secret's
  // text over proofDomain followed by the nonce's text, as 64 lower-case hex
  // digits.
  static std::string proof(std::string_view nonce, std::string_view secret);
  // Whether `proof` (hex of either case) is proof(nonce, secret); compared in
  // constant time. False for nothing, for text that is not hex and for any
  // length but 32 bytes.
  static bool isValidProof(std::optional<std::string_view> proof, std::string_view nonce, std::string_view secret);
};

}  // namespace kyr
