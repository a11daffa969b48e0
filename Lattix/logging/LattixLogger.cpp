#include "Lattix/logging/LattixLogger.h"

#include "platform/json/Json.h"
#include "platform/time/Timestamp.h"

#include <spdlog/logger.h>

#include <chrono>
#include <utility>
#include <vector>

namespace lattix {
namespace {

// spdlog has no notice level; notices are written as info.
spdlog::level::level_enum spdlogLevel(LattixLogger::LogType level) {
  using L = LattixLogger::LogType;
  switch (level) {
    case L::trace: return spdlog::level::trace;
    case L::debug: return spdlog::level::debug;
    case L::info:
    case L::notice: return spdlog::level::info;
    case L::warning: return spdlog::level::warn;
    case L::error: return spdlog::level::err;
    case L::critical: return spdlog::level::critical;
  }
  return spdlog::level::info;
}

// A flat object of string members, in the order they were added.
struct EventLine {
  std::vector<std::pair<std::string, std::string>> members;

  void set(std::string_view key, std::string value) {
    for (auto& member : members) {
      if (member.first == key) {
        member.second = std::move(value);
        return;
      }
    }
    members.emplace_back(std::string(key), std::move(value));
  }

  void encode(platform::json::Encoder& out) const {
    auto object = out.object();
    for (const auto& [key, value] : members) object.field(key, value);
  }
};

std::string withMetadata(std::string message, const std::optional<LattixLogger::Metadata>& metadata) {
  if (!metadata) return message;
  for (const auto& [key, value] : *metadata) message += " " + key + "=" + value;
  return message;
}

}  // namespace

std::string_view LattixLogger::DatabaseFlow::name() const noexcept {
  if (std::holds_alternative<Embed>(value_)) return "Flow: Embed";
  if (std::holds_alternative<Dralm>(value_)) return "Flow: Dralm";
  return "Flow: Chat";
}

std::optional<std::pair<std::string_view, std::string>> LattixLogger::DatabaseFlow::carriedId() const {
  if (const auto* embed = std::get_if<Embed>(&value_)) return std::pair{std::string_view("documentId"), embed->documentId};
  if (const auto* dralm = std::get_if<Dralm>(&value_)) return std::pair{std::string_view("partitionId"), dralm->partitionId};
  return std::nullopt;
}

LattixLogger::LattixLogger(std::shared_ptr<spdlog::logger> base, std::FILE* events)
    : base_(std::move(base)), events_(events) {}

std::string_view LattixLogger::displayName(ServicesType service) noexcept {
  switch (service) {
    case ServicesType::orlanza: return "Orlanza";
    case ServicesType::database: return "Database";
    case ServicesType::embedding: return "Embedding";
    case ServicesType::parking: return "Parking";
    case ServicesType::gbtTraining: return "GBT Training";
    case ServicesType::startUp: return "Start-up";
  }
  return "Database";
}

std::string_view LattixLogger::levelName(LogType level) noexcept {
  switch (level) {
    case LogType::trace: return "trace";
    case LogType::debug: return "debug";
    case LogType::info: return "info";
    case LogType::notice: return "notice";
    case LogType::warning: return "warning";
    case LogType::error: return "error";
    case LogType::critical: return "critical";
  }
  return "info";
}

void LattixLogger::trace(const std::function<std::string()>& m, const Entry& e) const { log(LogType::trace, m, e); }
void LattixLogger::debug(const std::function<std::string()>& m, const Entry& e) const { log(LogType::debug, m, e); }
void LattixLogger::info(const std::function<std::string()>& m, const Entry& e) const { log(LogType::info, m, e); }
void LattixLogger::notice(const std::function<std::string()>& m, const Entry& e) const { log(LogType::notice, m, e); }
void LattixLogger::warning(const std::function<std::string()>& m, const Entry& e) const { log(LogType::warning, m, e); }
void LattixLogger::error(const std::function<std::string()>& m, const Entry& e) const { log(LogType::error, m, e); }
void LattixLogger::critical(const std::function<std::string()>& m, const Entry& e) const { log(LogType::critical, m, e); }

void LattixLogger::log(LogType level, const std::function<std::string()>& message, const Entry& entry) const {
  if (!entry.externalOnly && base_->should_log(spdlogLevel(level))) {
    std::optional<Metadata> metadata = entry.metadata;
    const std::optional<std::string> requestID = entry.request ? entry.request->requestID : std::nullopt;
    if (entry.service || requestID) {
      if (!metadata) metadata.emplace();
      if (entry.service) (*metadata)["service"] = std::string(displayName(*entry.service));
      if (requestID) (*metadata)["requestID"] = *requestID;
    }
    base_->log(spdlogLevel(level), "{}", withMetadata(message(), metadata));
  }
  if (entry.service && (entry.externalOnly || level > LogType::debug)) {
    externallyLog(entry.event, message(), level, entry.externalOnly, entry.request, entry.service, entry.flow);
  }
  if (entry.then) entry.then();
}

void LattixLogger::externallyLog(const std::optional<std::string>& name, std::string_view message, LogType eventType,
                                 bool externalOnly, const std::optional<RequestTag>& request,
                                 std::optional<ServicesType> service, const std::optional<DatabaseFlow>& flow) const {
  if (!service) return;
  if (!externalOnly && eventType <= LogType::debug) return;

  EventLine line;
  line.set("ts", platform::time::formatISO8601(std::chrono::system_clock::now()));
  line.set("level", std::string(levelName(eventType)));
  line.set("msg", std::string(message));
  line.set("service", std::string(displayName(*service)));
  if (name) line.set("event", *name);
  if (request && request->requestID && !request->requestID->empty()) line.set("requestId", *request->requestID);
  if (request && !request->ownerId.empty()) line.set("ownerId", request->ownerId);

  auto write = [this](const EventLine& object) {
    try {
      std::string text = platform::json::encode(object) + "\n";
      std::fwrite(text.data(), 1, text.size(), events_);
      std::fflush(events_);
    } catch (const std::exception&) {
      // A line that cannot be serialised is dropped; logging goes on.
    }
  };
  write(line);
  if (!flow) return;
  line.set("service", std::string(flow->name()));
  if (auto id = flow->carriedId()) line.set(id->first, std::move(id->second));
  write(line);
}

}  // namespace lattix
