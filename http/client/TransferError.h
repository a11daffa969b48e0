// Failures of the HTTP client's transport, as opposed to HTTP statuses.
#pragma once

#include <stdexcept>
#include <string>

namespace http {

// The exchange could not be completed: nothing listening, a time-out, the
// connection lost, a malformed reply. what() is the transport's own
// description, naming the cause.
class TransferError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The transfer was cancelled by its owner (Response::cancel) before it ended.
class TransferCancelled : public TransferError {
 public:
  TransferCancelled() : TransferError("The transfer was cancelled.") {}
};

}  // namespace http
