// The chat service's logger: lines go to the structured logger with the
// service tag ("service": "Quib", "requestID" when known), and every info
// and warning line is in addition printed as one JSON object per line on
// the event stream (standard output unless a test gives
// another): {"ts", "level", "msg", "service", "event", "requestId",
// "ownerId"}, the last three when known. Debug lines are never printed as
// JSON. Cheap to copy; safe from any thread.
#pragma once

#include <cstdio>
#include <memory>
#include <optional>
#include <string>

namespace spdlog {
class logger;
}

namespace quib {

class QuibLogger {
 public:
  // Who an event line is about.
  struct Subject {
    std::optional<std::string> event;
    std::optional<std::string> requestId;
    std::optional<std::string> ownerId;
  };

  explicit QuibLogger(std::shared_ptr<spdlog::logger> base, std::FILE* events = stdout)
      : base_(std::move(base)), events_(events) {}

  const std::shared_ptr<spdlog::logger>& base() const noexcept { return base_; }

  void debug(const std::string& message, const std::optional<std::string>& requestId = std::nullopt) const;
  void info(const std::string& message, const Subject& subject = {}) const;
  void warning(const std::string& message, const Subject& subject = {}) const;
  void error(const std::string& message, const std::optional<std::string>& requestId = std::nullopt) const;

 private:
  void structured(int level, const std::string& message, const std::optional<std::string>& requestId) const;
  void eventLine(const char* level, const std::string& message, const Subject& subject) const;

  std::shared_ptr<spdlog::logger> base_;
  std::FILE* events_;
};

}  // namespace quib
