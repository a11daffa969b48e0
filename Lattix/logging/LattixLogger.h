// The memory service's logger: an spdlog logger plus, for events that
// operators follow (start-up, index writes, searches, embeddings), one JSON
// object per line on standard output.
//
// Every entry may name the service area that logs and the store request it
// belongs to; the ordinary entry then carries "service" and "requestID" as
// metadata (written after the message as ` key=value`), and the event line
// carries "service", "requestId" and "ownerId". An entry with a flow writes
// a second event line whose "service" is the flow's name.
//
// Event lines: compact JSON with string members "ts" (ISO 8601, UTC, whole
// seconds), "level", "msg", "service", and when known "event", "requestId",
// "ownerId", "documentId" / "partitionId"; "/" is written as "\/". Each line
// goes out whole in one write, so lines of concurrent callers never mix.
//
// A LattixLogger is an immutable value; any number of threads may use one.
#pragma once

#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace spdlog {
class logger;
}

namespace lattix {

class LattixLogger {
 public:
  enum class ServicesType { orlanza, database, embedding, parking, gbtTraining, startUp };
  enum class LogType { trace, debug, info, notice, warning, error, critical };

  // The end-to-end flow an event belongs to.
  class DatabaseFlow {
   public:
    static DatabaseFlow embed(std::string documentId) { return DatabaseFlow(Embed{std::move(documentId)}); }
    static DatabaseFlow dralm(std::string partitionId) { return DatabaseFlow(Dralm{std::move(partitionId)}); }
    static DatabaseFlow chat() { return DatabaseFlow(Chat{}); }

    // "Flow: Embed", "Flow: Dralm" or "Flow: Chat".
    std::string_view name() const noexcept;
    // The key and value of the id the flow carries ("documentId",
    // "partitionId"); nothing for the chat flow.
    std::optional<std::pair<std::string_view, std::string>> carriedId() const;

   private:
    struct Embed { std::string documentId; };
    struct Dralm { std::string partitionId; };
    struct Chat {};
    explicit DatabaseFlow(std::variant<Embed, Dralm, Chat> value) : value_(std::move(value)) {}
    std::variant<Embed, Dralm, Chat> value_;
  };

  // What the logger reads of a store request.
  struct RequestTag {
    std::optional<std::string> requestID;
    std::string ownerId;

    // The tag of any request value with `requestID` and `ownerId` members.
    template <class Request>
    static RequestTag of(const Request& request) {
      return RequestTag{request.requestID, request.ownerId};
    }
  };

  using Metadata = std::map<std::string, std::string>;

  // Everything about one entry but its level and message.
  struct Entry {
    std::optional<std::string> event = std::nullopt;
    std::optional<ServicesType> service = std::nullopt;
    std::optional<RequestTag> request = std::nullopt;
    bool externalOnly = false;
    std::optional<DatabaseFlow> flow = std::nullopt;
    std::optional<Metadata> metadata = std::nullopt;
    std::function<void()> then = nullptr;
  };

  // Where event lines go; standard output unless a test gives a file.
  explicit LattixLogger(std::shared_ptr<spdlog::logger> base, std::FILE* events = stdout);

  const std::shared_ptr<spdlog::logger>& base() const noexcept { return base_; }

  // Logs at the level: the ordinary entry unless `externalOnly` (the message
  // is built only when the base logger admits the level), then the event
  // line(s), then `then`. `message` is called at most twice.
  void trace(const std::function<std::string()>& message, const Entry& entry) const;
  void debug(const std::function<std::string()>& message, const Entry& entry) const;
  void info(const std::function<std::string()>& message, const Entry& entry) const;
  void notice(const std::function<std::string()>& message, const Entry& entry) const;
  void warning(const std::function<std::string()>& message, const Entry& entry) const;
  void error(const std::function<std::string()>& message, const Entry& entry) const;
  void critical(const std::function<std::string()>& message, const Entry& entry) const;
  void log(LogType level, const std::function<std::string()>& message, const Entry& entry) const;

  // Writes the event line (and the flow's second line) for a message built
  // already. Nothing without a service, nor for trace and debug unless
  // `externalOnly`. Never fails: a line that cannot be written is dropped.
  void externallyLog(const std::optional<std::string>& name, std::string_view message, LogType eventType,
                     bool externalOnly, const std::optional<RequestTag>& request,
                     std::optional<ServicesType> service, const std::optional<DatabaseFlow>& flow) const;

  // "Orlanza", "Database", "Embedding", "Parking", "GBT Training",
  // "Start-up".
  static std::string_view displayName(ServicesType service) noexcept;
  // "trace" ... "critical".
  static std::string_view levelName(LogType level) noexcept;

 private:
  std::shared_ptr<spdlog::logger> base_;
  std::FILE* events_;
};

}  // namespace lattix
