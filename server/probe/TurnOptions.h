// The turn options of the chat and compare subcommands, and request bodies.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace CLI {
class App;
}

namespace server::probe {

// The options that shape a chat turn: backend, model, retrieval groups,
// owner, token limit, temperature and the Orlanza steering settings. Values
// are sent as typed; Quib decides what they mean.
class TurnOptions {
 public:
  // One message of a conversation: an object of text members ("role",
  // "content").
  using Message = nlohmann::ordered_json;

  // Adds the nine options to `command`, in their order. A --group value
  // without an id (only colons) is refused as a usage error.
  void addOptions(CLI::App& command);

  // {"mode", "trace", "seed"}, each only when its option was given.
  nlohmann::ordered_json orlanzaOptions() const;

  // The chat-completions request body as compact UTF-8 JSON. The owner of
  // the turn is --owner-id, else `owner`. Every body carries a fresh
  // "request_id". Throws when the body cannot be serialised (text that is
  // not UTF-8).
  std::string body(const std::vector<Message>& messages, const std::optional<std::string>& owner,
                   const std::optional<nlohmann::ordered_json>& orlanza, bool stream) const;

  std::string provider = "local";
  std::optional<std::string> model;
  std::vector<std::string> group;
  std::optional<std::string> ownerId;
  std::int64_t maxTokens = 400;
  std::optional<float> temperature;
  std::optional<std::string> mode;
  std::optional<std::string> trace;
  std::optional<std::uint64_t> seed;
};

// A --group value split into its id and label: leading colons are skipped,
// the id runs to the next colon, the label is everything after it (further
// colons included) or the id when nothing follows. Nothing when the value
// holds no id.
struct RetrievalGroup {
  std::string id;
  std::string label;
  static std::optional<RetrievalGroup> parse(const std::string& value);
};

}  // namespace server::probe
