#include "Kyr/trust/SignatureError.h"

namespace kyr {

SignatureError SignatureError::unreadable(std::string text, std::int32_t status) {
  const std::string description = "can't read the signature of " + text + " (" + std::to_string(status) + ")";
  return SignatureError(Kind::unreadable, std::move(text), status, description);
}

SignatureError SignatureError::rejected(std::string path, std::int32_t status) {
  const std::string description = path + " is not signed by Dov (" + std::to_string(status) + ")";
  return SignatureError(Kind::rejected, std::move(path), status, description);
}

}  // namespace kyr
