#pragma once

// An error a handler or middleware throws to refuse a request with a given
// status. The server answers it with that status and the JSON body
// {"error":{"message":<what()>}}. A platform::json::DecodeError thrown while
// reading a body is answered the same way with status 400; any other
// exception with 500.

#include <stdexcept>
#include <string>

namespace http::server {

class HttpError : public std::runtime_error {
 public:
  HttpError(unsigned status, const std::string& message) : std::runtime_error(message), status_(status) {}
  unsigned status() const noexcept { return status_; }

 private:
  unsigned status_;
};

}  // namespace http::server
