// One outbound HTTP request as the client sends it.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace http {

// Header fields in the order they are sent. Names are sent as given; a name
// may appear more than once.
using HeaderFields = std::vector<std::pair<std::string, std::string>>;

struct Request {
  std::string method = "GET";
  // An absolute http or https URL.
  std::string url;
  // Sent in this order. The client adds only what the protocol needs (Host,
  // Content-Length) and the library's Accept and User-Agent defaults; it never
  // adds a Content-Type or an Expect field of its own.
  HeaderFields headers;
  // The body, when the request has one. An absent body on a POST, PUT or
  // PATCH is sent as an empty body with "Content-Length: 0".
  std::optional<std::string> body;
  // The longest the exchange may stay silent: connecting, waiting for the
  // reply head, or waiting for more of the body. Reaching it fails the
  // transfer with TransferError.
  std::chrono::milliseconds timeout = std::chrono::seconds(60);
};

}  // namespace http
