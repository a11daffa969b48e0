#include "Kyr/client/KyrAnswer.h"

#include "Kyr/home/KyrConfig.h"
#include "Kyr/trust/StackSecret.h"
#include "http/client/Client.h"
#include "platform/json/Json.h"

#include <algorithm>
#include <mutex>
#include <string_view>
#include <thread>
#include <utility>

namespace kyr::KyrAnswer {

namespace json = platform::json;

const std::string_view kCutOff = "Quib's answer ended before it was complete";

namespace {

constexpr std::string_view roleName(Message::Role role) {
  switch (role) {
    case Message::Role::user: return "user";
    case Message::Role::assistant: return "assistant";
    case Message::Role::system: return "system";
  }
  return "user";
}

constexpr std::string_view providerName(Provider provider) {
  switch (provider) {
    case Provider::local: return "local";
    case Provider::mistral: return "mistral";
    case Provider::tinker: return "tinker";
  }
  return "local";
}

// The request body: the keys in the order Quib's peers have always sent them.
struct Body {
  const std::vector<Message>& messages;
  const Options& options;
  const std::string& owner;

  void encode(json::Encoder& out) const {
    auto object = out.object();
    object.field("messages", messages);
    if (options.provider) object.field("provider", std::string(providerName(*options.provider)));
    object.field("stream", true);
    object.field("max_tokens", options.maxTokens);
    object.field("temperature", options.temperature);
    object.field("instructions", options.instructions);
    object.field("persona", options.persona);
    object.field("model", options.model);
    object.member("quib").object().field("owner_id", owner).field("scope", std::string("personal")).field(
        "aggregate", true);
  }
};

struct Choice {
  std::optional<std::string> content;

  static Choice decode(const json::Decoder& in) {
    const auto delta = in.object().find("delta");
    if (!delta || delta->isNull()) return {};
    return {delta->object().optional<std::string>("content")};
  }
};

// One data line's JSON object; every key optional, others ignored.
struct Chunk {
  std::vector<Choice> choices;
  std::vector<Reference> references;
  std::optional<KyrJSONValue> contribution;
  std::optional<bool> autoMemory;
  std::optional<std::string> error;

  static Chunk decode(const json::Decoder& in) {
    const auto object = in.object();
    Chunk chunk;
    chunk.choices = object.optional<std::vector<Choice>>("choices").value_or(std::vector<Choice>{});
    chunk.references = object.optional<std::vector<Reference>>("references").value_or(std::vector<Reference>{});
    chunk.contribution = object.optional<KyrJSONValue>("contribution");
    chunk.autoMemory = object.optional<bool>("auto_memory");
    if (const auto error = object.find("error"); error && !error->isNull()) {
      chunk.error = error->object().required<std::string>("message");
    }
    return chunk;
  }
};

std::size_t characterCount(std::string_view text) {
  return static_cast<std::size_t>(
      std::count_if(text.begin(), text.end(), [](char byte) { return (static_cast<unsigned char>(byte) & 0xC0) != 0x80; }));
}

std::string_view trimmed(std::string_view text) {
  const auto blank = [](char c) { return c == ' ' || c == '\t'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

// One exchange: the events for the consumer, and the transfer a consumer
// that gives up cancels.
class Exchange {
 public:
  EventStream events;

  // Registers the live reply so that abandon() can cancel it; false when the
  // consumer has already gone.
  bool attach(http::Response* response) {
    std::lock_guard guard(lock_);
    response_ = response;
    return !abandoned_;
  }
  void detach() {
    std::lock_guard guard(lock_);
    response_ = nullptr;
  }
  bool abandoned() {
    std::lock_guard guard(lock_);
    return abandoned_;
  }
  void abandon() {
    std::lock_guard guard(lock_);
    abandoned_ = true;
    if (response_) response_->cancel();
  }

 private:
  std::mutex lock_;
  http::Response* response_ = nullptr;
  bool abandoned_ = false;
};

// Reads the event lines of a 200 answer into the exchange's events.
void readEvents(http::Response& response, Exchange& exchange) {
  bool autoMemory = false;
  bool complete = false;
  while (const auto line = response.readLine()) {
    if (exchange.abandoned()) return;
    if (!line->starts_with("data:")) continue;
    const std::string_view payload = trimmed(std::string_view(*line).substr(5));
    if (payload == "[DONE]") {
      complete = true;
      break;
    }
    const Chunk chunk = json::decode<Chunk>(payload);
    if (chunk.error) throw Failure(std::nullopt, *chunk.error);
    if (!chunk.references.empty()) exchange.events.push(References{chunk.references});
    for (const Choice& choice : chunk.choices) {
      if (choice.content && !choice.content->empty()) exchange.events.push(Token{*choice.content});
    }
    if (chunk.contribution && !chunk.contribution->isNull()) exchange.events.push(Contribution{*chunk.contribution});
    if (chunk.autoMemory == true) autoMemory = true;
  }
  // A body that ends without the end marker was cut off: what came is not
  // the whole answer.
  if (!complete) throw Failure(std::nullopt, std::string(kCutOff));
  exchange.events.push(Finished{autoMemory});
  exchange.events.finish();
}

// The text of a refused request: whole lines, run together, until about
// 300 characters are kept; the rest of the body is read and dropped.
std::string refusalText(http::Response& response) {
  std::string kept;
  while (const auto line = response.readLine()) {
    if (characterCount(kept) < 300) kept += *line;
  }
  return kept;
}

void run(const std::shared_ptr<Exchange>& exchange, http::Request request) {
  try {
    http::Response response = http::Client::send(request);
    if (!exchange->attach(&response)) return;
    struct Detach {
      Exchange& exchange;
      ~Detach() { exchange.detach(); }
    } detach{*exchange};
    if (response.status() != 200) {
      const int status = response.status();
      throw Failure(status, refusalText(response));
    }
    readEvents(response, *exchange);
  } catch (...) {
    exchange->events.fail(std::current_exception());
  }
}

}  // namespace

void Message::encode(json::Encoder& out) const {
  out.object().field("role", std::string(roleName(role))).field("content", content);
}

Message Message::decode(const json::Decoder& in) {
  const auto object = in.object();
  const json::Decoder roleValue = object.member("role");
  const std::string name = roleValue.string();
  Message message;
  if (name == "user") {
    message.role = Role::user;
  } else if (name == "assistant") {
    message.role = Role::assistant;
  } else if (name == "system") {
    message.role = Role::system;
  } else {
    throw json::DecodeError::dataCorrupted(roleValue.codingPath(), "Cannot initialize Role from invalid String value " + name);
  }
  message.content = object.required<std::string>("content");
  return message;
}

void Persona::encode(json::Encoder& out) const {
  out.object().field("name", name).field("voice", voice).field("user_name", userName);
}

Persona Persona::decode(const json::Decoder& in) {
  const auto object = in.object();
  return {object.optional<std::string>("name"), object.optional<std::string>("voice"),
          object.optional<std::string>("user_name")};
}

void Reference::encode(json::Encoder& out) const {
  out.object().field("id", id).field("partition_id", partitionID).field("owner_id", ownerID);
}

Reference Reference::decode(const json::Decoder& in) {
  const auto object = in.object();
  return {object.required<std::string>("id"), object.optional<std::string>("partition_id"),
          object.optional<std::string>("owner_id")};
}

Failure::Failure(std::optional<int> status, std::string message)
    : std::runtime_error(status ? "Quib answered " + std::to_string(*status) + ": " + message : message),
      status_(status),
      message_(std::move(message)) {}

Session makeSession() { return Session{}; }

http::Request request(const std::string& question, const Options& options, const KyrApp& app,
                      const std::string& owner, const KyrHome& home) {
  const std::int64_t port = KyrConfig::load(home).quibPorts().http;
  http::Request request;
  request.method = "POST";
  request.url = "http://127.0.0.1:" + std::to_string(port) + "/v1/chat/completions";
  request.timeout = std::chrono::seconds(60);
  request.headers = {{"Content-Type", "application/json"}, {"Accept", "text/event-stream"}};
  if (const auto secret = home.readSecret(StackIdentity(app))) {
    request.headers.emplace_back(std::string(StackSecret::headerName), *secret);
  }
  std::vector<Message> messages = options.history;
  messages.push_back({Message::Role::user, question});
  request.body = json::encode(Body{messages, options, owner});
  return request;
}

std::shared_ptr<EventStream> stream(const std::string& question, const Options& options, const KyrApp& app,
                                    const std::string& owner, const KyrHome& home, const Session& session) {
  auto exchange = std::make_shared<Exchange>();
  // The consumer's handle: when its last copy goes, the exchange is
  // abandoned; the exchange's thread keeps its own reference.
  std::shared_ptr<EventStream> consumer(&exchange->events, [exchange](EventStream*) { exchange->abandon(); });
  std::optional<http::Request> built;
  try {
    built = request(question, options, app, owner, home);
    built->timeout = std::min<std::chrono::milliseconds>(built->timeout, session.requestTimeout);
  } catch (...) {
    exchange->events.fail(std::current_exception());
    return consumer;
  }
  std::thread(run, exchange, std::move(*built)).detach();
  return consumer;
}

}  // namespace kyr::KyrAnswer
