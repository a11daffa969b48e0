// The failures of the hosted JSON client that are neither transport nor
// decoding failures: a request URL that cannot be formed, and an answer
// that cannot be used (a status outside 200-299, or no JSON object where a
// structured answer needs one).
#pragma once

#include <stdexcept>

namespace quib {

class NetworkError : public std::runtime_error {
 public:
  enum class Kind { invalidRequestUrl, invalidResponse };

  // "Invalid request URL."
  static NetworkError invalidRequestUrl() { return {Kind::invalidRequestUrl, "Invalid request URL."}; }
  // "Invalid response data."
  static NetworkError invalidResponse() { return {Kind::invalidResponse, "Invalid response data."}; }

  Kind kind() const noexcept { return kind_; }

 private:
  NetworkError(Kind kind, const char* description) : std::runtime_error(description), kind_(kind) {}

  Kind kind_;
};

}  // namespace quib
