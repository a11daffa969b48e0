#include "Quib/core/QuibLogger.h"

#include "platform/json/Json.h"
#include "platform/time/Timestamp.h"

#include <spdlog/logger.h>

#include <chrono>

namespace quib {
namespace {

struct EventLine {
  std::string ts;
  std::string level;
  std::string msg;
  std::string service;
  std::optional<std::string> event;
  std::optional<std::string> requestId;
  std::optional<std::string> ownerId;

  void encode(platform::json::Encoder& out) const {
    out.object()
        .field("ts", ts)
        .field("level", level)
        .field("msg", msg)
        .field("service", service)
        .field("event", event)
        .field("requestId", requestId)
        .field("ownerId", ownerId);
  }
};

std::optional<std::string> nonEmpty(const std::optional<std::string>& text) {
  if (text && !text->empty()) return text;
  return std::nullopt;
}

}  // namespace

void QuibLogger::structured(int level, const std::string& message, const std::string& service,
                            const std::optional<std::string>& requestId) const {
  if (!base_) return;
  const auto spdLevel = static_cast<spdlog::level::level_enum>(level);
  if (!base_->should_log(spdLevel)) return;
  std::string tagged = message + " [service=" + service;
  if (requestId && !requestId->empty()) tagged += " requestID=" + *requestId;
  tagged += "]";
  base_->log(spdLevel, "{}", tagged);
}

void QuibLogger::eventLine(const char* level, const std::string& message, const LogSubject& subject) const {
  if (!events_) return;
  EventLine line{platform::time::formatISO8601(std::chrono::system_clock::now()),
                 level,
                 message,
                 subject.service,
                 subject.event,
                 nonEmpty(subject.requestId),
                 nonEmpty(subject.ownerId)};
  try {
    std::string text = platform::json::encode(line) + "\n";
    std::fwrite(text.data(), 1, text.size(), events_);
    std::fflush(events_);
  } catch (const std::exception&) {
    // A line that cannot be serialised is dropped; logging goes on.
  }
}

void QuibLogger::debug(const std::string& message, const std::optional<std::string>& requestId) const {
  structured(spdlog::level::debug, message, "Quib", requestId);
}

void QuibLogger::info(const std::string& message, const LogSubject& subject) const {
  structured(spdlog::level::info, message, subject.service, subject.requestId);
  eventLine("info", message, subject);
}

void QuibLogger::warning(const std::string& message, const LogSubject& subject) const {
  structured(spdlog::level::warn, message, subject.service, subject.requestId);
  eventLine("warning", message, subject);
}

void QuibLogger::error(const std::string& message, const std::optional<std::string>& requestId) const {
  structured(spdlog::level::err, message, "Quib", requestId);
}

}  // namespace quib
