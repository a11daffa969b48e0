#include "server/probe/ProbeError.h"

#include <utility>

namespace server::probe {

ProbeError::ProbeError(int status, std::string path, std::string body)
    : std::runtime_error("HTTP " + std::to_string(status) + " from /" + path + ": " + body),
      status_(status),
      path_(std::move(path)),
      body_(std::move(body)) {}

ProbeError ProbeError::http(int status, const std::string& path, const std::string& body) {
  return ProbeError(status, path, body);
}

}  // namespace server::probe
