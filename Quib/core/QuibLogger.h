// The chat service's logger: lines go to the structured logger with the
// service tag ("service": "Quib" unless the subject names another, such
// as "Embedding"; "requestID" when known), and every info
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

// Who a log line is about.
struct LogSubject {
  std::string service = "Quib";
  std::optional<std::string> event = std::nullopt;
  std::optional<std::string> requestId = std::nullopt;
  std::optional<std::string> ownerId = std::nullopt;
};

class QuibLogger {
 public:
  explicit QuibLogger(std::shared_ptr<spdlog::logger> base, std::FILE* events = stdout)
      : base_(std::move(base)), events_(events) {}

  const std::shared_ptr<spdlog::logger>& base() const noexcept { return base_; }

  void debug(const std::string& message, const std::optional<std::string>& requestId = std::nullopt) const;
  void info(const std::string& message, const LogSubject& subject = {}) const;
  void warning(const std::string& message, const LogSubject& subject = {}) const;
  void error(const std::string& message, const std::optional<std::string>& requestId = std::nullopt) const;

 private:
  void structured(int level, const std::string& message, const std::string& service,
                  const std::optional<std::string>& requestId) const;
  void eventLine(const char* level, const std::string& message, const LogSubject& subject) const;

  std::shared_ptr<spdlog::logger> base_;
  std::FILE* events_;
};

}  // namespace quib
