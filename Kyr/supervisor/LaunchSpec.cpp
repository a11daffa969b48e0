#include "Kyr/supervisor/LaunchSpec.h"

#include "Kyr/home/PrivateFile.h"

namespace kyr {

std::string LaunchSpec::baseURL() const { return "http://127.0.0.1:" + std::to_string(ports.http); }

std::string LaunchSpec::healthURL() const { return baseURL() + "/health"; }

std::filesystem::path LaunchSpec::startLock() const {
  return std::filesystem::path(PrivateFile::path(runRecord)).parent_path() / "start.lock";
}

}  // namespace kyr
