// One question put to the chat service, its answer streamed back as it is
// generated.
//
// stream() sends a single POST to Quib's /v1/chat/completions on
// 127.0.0.1 (the port from kyr/config.json, read anew for every question;
// 47080 without one), authenticated by the app's stack secret (read anew;
// a missing secret sends no secret header), asking for server-sent events.
// Each "data:" line of the answer carries one complete JSON chunk and is
// turned into events as it arrives: the documents that ground the answer,
// pieces of answer text, the turn's contribution record, and a closing
// event once the answer's "[DONE]" marker arrives. A refused request (any
// status but 200), an error reported inside the stream, a malformed chunk, a
// broken connection or a body that ends without the marker (kCutOff) ends
// the stream with an error after the events delivered before it.
//
// The exchange runs on a thread of its own from the moment stream() returns;
// events wait in an unbounded buffer for the one consumer. Dropping the
// stream abandons the exchange: nothing is delivered afterwards.
#pragma once

#include "Kyr/home/KyrApp.h"
#include "Kyr/home/KyrHome.h"
#include "Kyr/home/KyrJSONValue.h"
#include "Kyr/supervisor/BlockingStream.h"
#include "http/client/Request.h"
#include "platform/json/Decoder.h"
#include "platform/json/Encoder.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

namespace kyr::KyrAnswer {

struct Message {
  enum class Role { user, assistant, system };
  Role role = Role::user;
  std::string content;

  void encode(platform::json::Encoder& out) const;
  // Both keys are required; a role other than the three fails.
  static Message decode(const platform::json::Decoder& in);
  friend bool operator==(const Message&, const Message&) = default;
};

struct Persona {
  std::optional<std::string> name;
  std::optional<std::string> voice;
  std::optional<std::string> userName;  // "user_name"

  void encode(platform::json::Encoder& out) const;
  static Persona decode(const platform::json::Decoder& in);
  friend bool operator==(const Persona&, const Persona&) = default;
};

// Where Quib should run the turn: "local", "mistral" or "tinker".
enum class Provider { local, mistral, tinker };

struct Options {
  std::vector<Message> history;  // earlier turns, oldest first
  std::int64_t maxTokens = 0;
  std::optional<double> temperature;
  std::optional<std::string> instructions;
  std::optional<Persona> persona;
  std::optional<std::string> model;
  std::optional<Provider> provider;
};

// A document that grounds the answer.
struct Reference {
  std::string id;
  std::optional<std::string> partitionID;  // "partition_id"
  std::optional<std::string> ownerID;      // "owner_id"

  void encode(platform::json::Encoder& out) const;
  static Reference decode(const platform::json::Decoder& in);
  friend bool operator==(const Reference&, const Reference&) = default;
};

struct References {
  std::vector<Reference> references;
  friend bool operator==(const References&, const References&) = default;
};
struct Token {
  std::string text;
  friend bool operator==(const Token&, const Token&) = default;
};
// The turn's contribution record as Quib sent it; never JSON null.
struct Contribution {
  KyrJSONValue value;
  friend bool operator==(const Contribution&, const Contribution&) = default;
};
// The last event of an answer that ended normally.
struct Finished {
  bool autoMemory = false;
  friend bool operator==(const Finished&, const Finished&) = default;
};
using Event = std::variant<References, Token, Contribution, Finished>;

// A refused question (with the HTTP status) or an error Quib reported in the
// stream (without). what(): "Quib answered <status>: <message>", or the
// message alone.
class Failure : public std::runtime_error {
 public:
  Failure(std::optional<int> status, std::string message);
  const std::optional<int>& status() const noexcept { return status_; }
  const std::string& message() const noexcept { return message_; }
  friend bool operator==(const Failure& a, const Failure& b) {
    return a.status_ == b.status_ && a.message_ == b.message_;
  }

 private:
  std::optional<int> status_;
  std::string message_;
};

// The message of an answer whose body ended without its end marker.
extern const std::string_view kCutOff;

// How answers are fetched: straight to loopback, nothing cached or kept, no
// cookies; a request may wait this long for more data.
struct Session {
  std::chrono::seconds requestTimeout{300};
};
Session makeSession();

using EventStream = BlockingStream<Event>;

// The HTTP request of a question (60 s time-out). Throws the home's error
// when the app's secret cannot be read, platform::json::EncodeError for a
// temperature that is not finite.
http::Request request(const std::string& question, const Options& options, const KyrApp& app,
                      const std::string& owner, const KyrHome& home);

// Starts the exchange and returns its events at once. The stream ends with
// Finished, or with the error of the failing stage (the request's own
// errors, http::TransferError, Failure, platform::json::DecodeError).
std::shared_ptr<EventStream> stream(const std::string& question, const Options& options, const KyrApp& app,
                                    const std::string& owner, const KyrHome& home, const Session& session);

}  // namespace kyr::KyrAnswer
