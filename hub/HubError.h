// Failures of the hub client other than the transport's own (those arrive as
// http::TransferError, cancellation as http::TransferCancelled).
#pragma once

#include <optional>
#include <stdexcept>
#include <string>

namespace hub {

class HubError : public std::runtime_error {
 public:
  enum class Kind {
    authorizationRequired,  // the hub answered 401 or 403
    notFound,               // the hub answered 404: no such repository, revision or file
    httpStatus,             // any other status outside 2xx
    invalidResponse,        // an answer the client cannot read
    invalidName,            // a repository id or file name that cannot name a local path safely
    integrity,              // a downloaded file whose size or SHA-256 differs from the listing's
    fileSystem,             // writing into the download base or the cache failed
  };

  HubError(Kind kind, const std::string& message, std::optional<int> statusCode = std::nullopt)
      : std::runtime_error(message), kind_(kind), statusCode_(statusCode) {}

  Kind kind() const noexcept { return kind_; }
  // The HTTP status behind authorizationRequired, notFound and httpStatus.
  std::optional<int> statusCode() const noexcept { return statusCode_; }

 private:
  Kind kind_;
  std::optional<int> statusCode_;
};

}  // namespace hub
