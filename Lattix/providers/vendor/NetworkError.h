// The vendor client's failures that are not transport or decoding errors.
#pragma once

#include <optional>
#include <stdexcept>

namespace lattix {

// what() is the case's description, word for word:
//   backend             the vendor's error message (never raised by this client)
//   invalidRequestUrl   "Invalid request URL."
//   invalidResponse     "Invalid response data."
//   unauthorized        "Insufficient rights to perform the request."
//   noMockDataAvailable "No mock data available."
//   missingKey          "No vendor key is set."
class NetworkError : public std::runtime_error {
 public:
  enum class Kind { backend, invalidRequestUrl, invalidResponse, unauthorized, noMockDataAvailable, missingKey };

  // Every kind but `backend`, which carries the vendor's message;
  // `status` is the HTTP status of a refused call (invalidResponse).
  explicit NetworkError(Kind kind, std::optional<int> status = std::nullopt);

  Kind kind() const noexcept { return kind_; }
  std::optional<int> status() const noexcept { return status_; }

 private:
  Kind kind_;
  std::optional<int> status_;
};

}  // namespace lattix
