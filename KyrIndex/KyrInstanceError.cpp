#include "KyrIndex/KyrInstanceError.h"

#include <utility>

namespace kyr {

KyrInstanceError::KyrInstanceError(Kind kind, const std::string& text, std::string detail, std::string message)
    : std::runtime_error(text), kind_(kind), detail_(std::move(detail)), message_(std::move(message)) {}

KyrInstanceError KyrInstanceError::notReady(std::string detail) {
  const std::string text = "the index isn't ready yet: " + detail;
  return KyrInstanceError(Kind::notReady, text, std::move(detail), {});
}

KyrInstanceError KyrInstanceError::refused(std::string code, std::string message) {
  const std::string text = "the index refused the call (" + code + "): " + message;
  return KyrInstanceError(Kind::refused, text, std::move(code), std::move(message));
}

KyrInstanceError KyrInstanceError::notJoined() {
  return KyrInstanceError(Kind::notJoined, "join the index first: try await kyr.join()", {}, {});
}

}  // namespace kyr
