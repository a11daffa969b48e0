// The probe's own failure: Quib answered with a status outside 2xx.
#pragma once

#include <stdexcept>
#include <string>

namespace server::probe {

// what() is "HTTP <status> from /<path>: <body>", the text the user sees
// after "Error: ".
class ProbeError : public std::runtime_error {
 public:
  // `path` as the operation was given it (no leading slash); `body` is the
  // reply body as text.
  static ProbeError http(int status, const std::string& path, const std::string& body);

  int status() const { return status_; }
  const std::string& path() const { return path_; }
  const std::string& body() const { return body_; }

 private:
  ProbeError(int status, std::string path, std::string body);
  int status_;
  std::string path_;
  std::string body_;
};

}  // namespace server::probe
