#pragma once

// One HTTP request as the server read it, complete with its body. Handlers
// and middleware receive it read-only; a middleware that wants to change what
// later steps see passes a modified copy to `next`.

#include "http/server/Headers.h"

#include <optional>
#include <string>
#include <string_view>

namespace http::server {

struct Request {
  std::string method;  // as sent: "GET", "POST", ...
  std::string target;  // as sent, query included: "/v1/items/7?full=1"
  std::string path;    // the target up to '?', not percent-decoded
  std::string query;   // the target after '?', empty when there is none
  Headers headers;
  std::string body;
  unsigned version = 11;  // 10 for HTTP/1.0, 11 for HTTP/1.1

  // First value of a query parameter, percent-decoded ('+' reads as a
  // space); nothing when the parameter is absent.
  std::optional<std::string> queryParameter(std::string_view name) const;
  // The Host header as the client sent it (host and optional port).
  std::optional<std::string_view> authority() const { return headers.get("Host"); }
};

// Percent-decodes `text`; with `plusAsSpace` a '+' decodes to a space (form
// and query encoding). Malformed escapes are kept as written.
std::string percentDecode(std::string_view text, bool plusAsSpace = false);

}  // namespace http::server
