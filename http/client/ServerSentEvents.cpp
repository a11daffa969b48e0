#include "http/client/ServerSentEvents.h"

namespace http {

std::optional<ServerSentEvent> ServerSentEventParser::feed(std::string_view line) {
  if (line.empty()) {
    if (!hasData_) {
      pending_ = ServerSentEvent{};
      return std::nullopt;
    }
    ServerSentEvent event = std::move(pending_);
    event.lastEventId = lastEventId_;
    pending_ = ServerSentEvent{};
    hasData_ = false;
    return event;
  }
  if (line.front() == ':') return std::nullopt;
  std::string_view field = line;
  std::string_view value;
  if (const auto colon = line.find(':'); colon != std::string_view::npos) {
    field = line.substr(0, colon);
    value = line.substr(colon + 1);
    if (!value.empty() && value.front() == ' ') value.remove_prefix(1);
  }
  if (field == "data") {
    if (hasData_) pending_.data += '\n';
    pending_.data += value;
    hasData_ = true;
  } else if (field == "event") {
    pending_.type = value.empty() ? "message" : std::string(value);
  } else if (field == "id") {
    if (value.find('\0') == std::string_view::npos) lastEventId_ = value;
  }
  return std::nullopt;
}

std::optional<ServerSentEvent> readEvent(Response& response, ServerSentEventParser& parser) {
  while (auto line = response.readLine()) {
    if (auto event = parser.feed(*line)) return event;
  }
  return std::nullopt;
}

}  // namespace http
