// Why a service could not be started again from its launch record.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace kyr {

class RelaunchError : public std::runtime_error {
 public:
  enum class Kind {
    noLaunchRecord,
    untrustedRecord,
    running,
    portInUse,
    notBuilt,
    signature,
    spawnFailed,
    exited,
    busy
  };

  // "nothing says how to start it: no <path>"
  static RelaunchError noLaunchRecord(std::string path);
  // "<path> must be a regular file of yours, mode 0600, to say how to start it"
  static RelaunchError untrustedRecord(std::string path);
  // "it is running (pid <pid>)"
  static RelaunchError running(std::int32_t pid);
  // "port <port> is in use"
  static RelaunchError portInUse(std::int64_t port);
  // "no executable at <path>"
  static RelaunchError notBuilt(std::string path);
  // The program check's own text.
  static RelaunchError signature(std::string text);
  // "couldn't start: <text>"
  static RelaunchError spawnFailed(std::string text);
  // "exited during startup", then ":\n" and the log tail when there is one
  static RelaunchError exited(std::string logTail);
  // "another launcher is starting or stopping it"
  static RelaunchError busy();

  Kind kind() const noexcept { return kind_; }
  const std::string& text() const noexcept { return text_; }

 private:
  RelaunchError(Kind kind, const std::string& description, std::string text)
      : std::runtime_error(description), kind_(kind), text_(std::move(text)) {}

  Kind kind_;
  std::string text_;
};

}  // namespace kyr
