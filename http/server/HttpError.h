#pragma once

// An error a handler or middleware throws to refuse a request with a given
// status. The server answers it with that status and the JSON body
// {"error":{"message":<what()>}}; any other exception is answered 500.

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
