#include "Kyr/client/KyrClientError.h"

namespace kyr {

KyrClientError KyrClientError::notLoopback(std::string host) {
  return KyrClientError(Kind::notLoopback, host + " is not this machine; the stack is only ever asked on loopback",
                        host);
}

KyrClientError KyrClientError::http(int status, std::optional<std::string> message) {
  std::string description = "the stack answered " + std::to_string(status);
  if (message) description += ": " + *message;
  return KyrClientError(Kind::http, description, std::move(message), status);
}

KyrClientError KyrClientError::transport(std::string text) { return KyrClientError(Kind::transport, text, text); }

KyrClientError KyrClientError::decoding(std::string detail) {
  return KyrClientError(Kind::decoding, "unexpected answer from the stack: " + detail, detail);
}

KyrClientError KyrClientError::unauthorized() {
  return KyrClientError(Kind::unauthorized, "the stack refused the secret presented (401)", std::nullopt);
}

}  // namespace kyr
