#include "Kyr/supervisor/RelaunchError.h"

namespace kyr {

RelaunchError RelaunchError::noLaunchRecord(std::string path) {
  return RelaunchError(Kind::noLaunchRecord, "nothing says how to start it: no " + path, path);
}

RelaunchError RelaunchError::untrustedRecord(std::string path) {
  return RelaunchError(Kind::untrustedRecord,
                       path + " must be a regular file of yours, mode 0600, to say how to start it", path);
}

RelaunchError RelaunchError::running(std::int32_t pid) {
  return RelaunchError(Kind::running, "it is running (pid " + std::to_string(pid) + ")", std::to_string(pid));
}

RelaunchError RelaunchError::portInUse(std::int64_t port) {
  return RelaunchError(Kind::portInUse, "port " + std::to_string(port) + " is in use", std::to_string(port));
}

RelaunchError RelaunchError::notBuilt(std::string path) {
  return RelaunchError(Kind::notBuilt, "no executable at " + path, path);
}

RelaunchError RelaunchError::signature(std::string text) { return RelaunchError(Kind::signature, text, text); }

RelaunchError RelaunchError::spawnFailed(std::string text) {
  return RelaunchError(Kind::spawnFailed, "couldn't start: " + text, text);
}

RelaunchError RelaunchError::exited(std::string logTail) {
  std::string description = "exited during startup";
  if (!logTail.empty()) description += ":\n" + logTail;
  return RelaunchError(Kind::exited, description, logTail);
}

RelaunchError RelaunchError::busy() {
  return RelaunchError(Kind::busy, "another launcher is starting or stopping it", {});
}

}  // namespace kyr
