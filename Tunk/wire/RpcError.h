// A failed gRPC call as an error value.
#pragma once

#include <grpcpp/support/status.h>

#include <stdexcept>
#include <string>
#include <string_view>

namespace tunk::wire {

// The status a call ended with, thrown by the blocking client forms when the
// call did not succeed and by server operations to end a call with a status of
// their choice. what() is the status message, unchanged. Immutable value.
class RpcError : public std::runtime_error {
 public:
  explicit RpcError(grpc::Status status);
  RpcError(grpc::StatusCode code, const std::string& message);

  const grpc::Status& status() const noexcept { return status_; }
  grpc::StatusCode code() const noexcept { return status_.error_code(); }

 private:
  grpc::Status status_;
};

// The runtime's name of a status code: "UNAVAILABLE", "PERMISSION_DENIED", ...
std::string_view statusCodeName(grpc::StatusCode code);

}  // namespace tunk::wire
